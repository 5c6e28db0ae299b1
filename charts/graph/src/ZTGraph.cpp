// The library's application object.
#include <afxwin.h>

class CZTGraphApp : public CWinApp {
public:
    BOOL InitInstance() override {
        CWinApp::InitInstance();
        return TRUE;
    }
};

CZTGraphApp theApp;
