// Application objects of libraries: each library's code sees its own object, the program's
// code the program's, and a library's object is started once.
#include <afxwin.h>

#include <gtest/gtest.h>

extern "C" CWinApp* ZtPluginApp();
extern "C" CWinApp* ZtPluginSeesApp();
extern "C" int ZtPluginInitCount();

namespace module_app_test {
namespace {

TEST(ModuleApp, EachModuleSeesItsOwnApplicationObject) {
    CWinApp program(L"Program");
    EXPECT_EQ(AfxGetApp(), &program);
    EXPECT_EQ(ZtPluginSeesApp(), ZtPluginApp());
    EXPECT_STREQ(ZtPluginApp()->m_pszAppName, L"Plugin");
    // The library's object was started when the framework first met it, and only then.
    EXPECT_EQ(ZtPluginInitCount(), 1);
    AfxGetApp();
    EXPECT_EQ(ZtPluginInitCount(), 1);
    EXPECT_NE(ZtPluginApp()->m_hInstance, nullptr);
}

} // namespace
} // namespace module_app_test
