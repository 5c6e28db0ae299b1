// The library's application object.
#include <afxwin.h>

namespace {

class CZtStaticHistApp : public CWinApp {
public:
    BOOL InitInstance() override { return CWinApp::InitInstance(); }
};

CZtStaticHistApp theApp;

} // namespace
