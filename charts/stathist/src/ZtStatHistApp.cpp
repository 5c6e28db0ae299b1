// The library's application object.
#include <afxwin.h>

namespace {

class CZtStatHistApp : public CWinApp {
public:
    BOOL InitInstance() override { return CWinApp::InitInstance(); }
};

CZtStatHistApp theApp;

} // namespace
