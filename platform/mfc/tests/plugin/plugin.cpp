// A library with an application object of its own, as the system's libraries have.
#include <afxwin.h>

namespace {

int initCount = 0;

class PluginApp : public CWinApp {
public:
    PluginApp() : CWinApp(L"Plugin") {}
    BOOL InitInstance() override {
        ++initCount;
        return CWinApp::InitInstance();
    }
};

PluginApp thePluginApp;

} // namespace

extern "C" AFX_EXT_API CWinApp* ZtPluginApp() {
    return &thePluginApp;
}
extern "C" AFX_EXT_API CWinApp* ZtPluginSeesApp() {
    return AfxGetApp();
}
extern "C" AFX_EXT_API int ZtPluginInitCount() {
    return initCount;
}
