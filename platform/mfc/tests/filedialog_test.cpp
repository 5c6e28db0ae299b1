// The file dialogs: answers from the responder, and the rules of their flags.
#include <afxdlgs.h>

#include <testing/tempdir.h>
#include <testing/ui.h>

#include <gtest/gtest.h>

#include <fstream>

namespace filedialog_test {
namespace {

TEST(FileDialog, SaveAddsTheDefaultExtensionAndAsksBeforeReplacing) {
    zt::testing::TempDir dir;
    std::ofstream(dir / "layout.xml") << "old";
    const CString folder = CString(dir.path().c_str()) + L"/defaults";
    std::filesystem::create_directories(dir / "defaults");
    std::ofstream(dir / "defaults" / "layout.xml") << "old";

    zt::testing::ScriptedResponder responder;
    responder.Answer(L"FileSave", IDOK, L"layout");    // exists once .xml is added
    responder.Answer(L"MessageBox", IDNO);             // do not replace it
    responder.Answer(L"FileSave", IDOK, L"fresh.cfg"); // has an extension already
    CFileDialog dlg(FALSE, L"xml", nullptr, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, L"XML (*.xml)|*.xml||");
    dlg.m_ofn.lpstrInitialDir = folder;
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName(), folder + L"\\fresh.cfg");
    EXPECT_EQ(dlg.GetFileName(), L"fresh.cfg");
    EXPECT_EQ(dlg.GetFileExt(), L"cfg");
    EXPECT_EQ(dlg.GetFileTitle(), L"fresh");
    EXPECT_EQ(dlg.GetFolderPath(), folder);
    const auto asked = responder.Asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].text, folder.GetString());
    EXPECT_EQ(asked[1].text,
              (folder + L"\\layout.xml already exists.\nDo you want to replace it?").GetString());
}

TEST(FileDialog, OpenInsistsOnAnExistingFileAndCancelGivesNoPath) {
    zt::testing::TempDir dir;
    std::ofstream(dir / "a.xml") << "x";
    const CString folder(dir.path().c_str());
    zt::testing::ScriptedResponder responder;
    responder.Answer(L"FileOpen", IDOK, L"missing.xml");
    responder.Answer(L"MessageBox", IDOK);
    responder.Answer(L"FileOpen", IDOK, L"a");
    CFileDialog open(TRUE, L"xml", nullptr, OFN_FILEMUSTEXIST);
    open.m_ofn.lpstrInitialDir = folder;
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathName(), folder + L"\\a.xml");

    responder.Answer(L"FileOpen", IDCANCEL);
    CFileDialog cancelled(TRUE);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.GetPathName(), L"");

    responder.Answer(L"Folder", IDOK, L"sub");
    CFolderPickerDialog picker(folder);
    ASSERT_EQ(picker.DoModal(), IDOK);
    EXPECT_EQ(picker.GetPathName(), folder + L"\\sub");
}

} // namespace
} // namespace filedialog_test
