// The file dialogs: answers from the responder, the rules of their flags, and the dialog's window
// as a person works it, by clicks and keys routed by the window system.
#include <afxdlgs.h>
#include <commctrl.h>

#include <testing/tempdir.h>
#include <testing/ui.h>
#include <user/input.h>

#include <gtest/gtest.h>

#include <fstream>

namespace filedialog_test {
namespace {

// Control IDs passed to GetDlgItem. They have to equal the IDs the dialog gives its list, name
// field and filter box; otherwise the lookup yields null and the clicks and reads below reach no
// control.
constexpr int kList = 1120, kNameField = 1152, kTypes = 1136;

// The responder's answers are used up in order within one DoModal. "layout" becomes layout.xml,
// which exists, so the replace question comes; No sends the dialog round again, and the second
// answer, fresh.cfg, ends it. That makes three questions in total.
TEST(FileDialog, SaveAddsTheDefaultExtensionAndAsksBeforeReplacing) {
    zt::testing::TempDir dir;
    std::ofstream(dir / "layout.xml") << "old";
    const CString folder = CString(dir.path().c_str()) + L"/defaults";
    std::filesystem::create_directories(dir / "defaults");
    // A layout.xml lies in both the root and defaults, so the path in the replace question shows
    // which folder the bare name was joined to.
    std::ofstream(dir / "defaults" / "layout.xml") << "old";

    zt::testing::ScriptedResponder responder;
    responder.Answer(L"FileSave", IDOK, L"layout");    // exists once .xml is added
    responder.Answer(L"MessageBox", IDNO);             // do not replace it
    responder.Answer(L"FileSave", IDOK, L"fresh.cfg"); // has an extension already
    // FALSE makes this a save dialog. The filter string holds pairs of label and pattern split by
    // single bars and closed by a double one.
    CFileDialog dlg(FALSE, L"xml", nullptr, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, L"XML (*.xml)|*.xml||");
    // The structure keeps a bare pointer into the CString's buffer, so folder has to stay alive
    // and unchanged until DoModal has returned.
    dlg.m_ofn.lpstrInitialDir = folder;
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName(), folder + L"/fresh.cfg");
    EXPECT_EQ(dlg.GetFileName(), L"fresh.cfg");
    // The extension comes without its dot, and it is the typed cfg: the default xml is added just
    // to a name that has no extension.
    EXPECT_EQ(dlg.GetFileExt(), L"cfg");
    EXPECT_EQ(dlg.GetFileTitle(), L"fresh");
    EXPECT_EQ(dlg.GetFolderPath(), folder);
    const auto asked = responder.Asked();
    // A fatal check, because the lines below index into the vector.
    ASSERT_EQ(asked.size(), 3u);
    // For a file dialog the responder records the start folder as the text; for a message box it
    // records the message.
    EXPECT_EQ(asked[0].text, folder.GetString());
    EXPECT_EQ(asked[1].text,
              (folder + L"/layout.xml already exists.\nDo you want to replace it?").GetString());
}

// The first name fails the existence check, the message is acknowledged and the dialog is asked
// again. The second name, "a", passes because the default extension is added before the check:
// a.xml exists, a plain "a" does not.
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
    EXPECT_EQ(open.GetPathName(), folder + L"/a.xml");

    responder.Answer(L"FileOpen", IDCANCEL);
    // A cancelled dialog has to report an empty path, not its start folder or a leftover from an
    // earlier dialog.
    CFileDialog cancelled(TRUE);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.GetPathName(), L"");

    // The picker is asked for under its own name, "Folder". Its relative answer is joined to the
    // start folder, and no folder "sub" was created here, so the scripted answer is taken without
    // an existence check.
    responder.Answer(L"Folder", IDOK, L"sub");
    CFolderPickerDialog picker(folder);
    ASSERT_EQ(picker.DoModal(), IDOK);
    EXPECT_EQ(picker.GetPathName(), folder + L"/sub");
}

// The dialog's window as a person works it.
class FileDialogByHand : public ::testing::Test {
protected:
    // Folders come first because A_dir/deep.xml cannot be created before A_dir. The names mix
    // upper and lower case so that the order of the list shows whether case is ignored, and
    // .hidden must not turn up in any list.
    void SetUp() override {
        std::filesystem::create_directories(dir / "b_dir");
        std::filesystem::create_directories(dir / "A_dir" / "inner");
        std::filesystem::create_directories(dir / ".hidden");
        for (const char* name : {"z.xml", "a.xml", "notes.txt", "B.XML", "A_dir/deep.xml"})
            std::ofstream(dir / name) << "x";
    }
    // The names the list shows, in its order.
    static std::vector<std::wstring> Listed(HWND dialog) {
        // The list is read through list-view messages, so the tests see what the control holds and
        // not what the dialog's own data says.
        HWND list = ::GetDlgItem(dialog, kList);
        std::vector<std::wstring> names;
        const int count = static_cast<int>(::SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            wchar_t text[260] = {};
            // The members are filled by position: mask, item, subitem, state, state mask, text,
            // text size, then image, lParam and indent. The 260 has to match the length of the
            // buffer above.
            LVITEMW item{LVIF_TEXT, i, 0, 0, 0, text, 260, 0, 0, 0};
            ::SendMessage(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            names.emplace_back(text);
        }
        return names;
    }
    // A row of the list in its client coordinates: below the header, rows of 18.
    static POINT RowPoint(int row) { return POINT{40, 20 + row * 18 + 9}; }
    // Gives the screen position that DoubleClick expects, while Click takes client coordinates.
    // Row 0 is "..", so row 1 is the first real entry, at client y = 20 + 18 + 9 = 47.
    static POINT Row(HWND dialog, int row) {
        POINT p = RowPoint(row);
        ::ClientToScreen(::GetDlgItem(dialog, kList), &p);
        return p;
    }
    // A click at a point of a window, queued for the dialog's loop.
    static void Click(HWND window, POINT client) {
        ::ClientToScreen(window, &client);
        // Forgetting the previous press keeps two quick clicks near the same spot from being taken
        // as a double click.
        zt::user::ForgetLastPress();
        zt::user::InjectMouse(WM_LBUTTONDOWN, client);
        zt::user::InjectMouse(WM_LBUTTONUP, client);
    }
    // The last press is forgotten once, before the loop, so the second press pairs with the first
    // one here but not with a click from an earlier step.
    static void DoubleClick(POINT screen) {
        zt::user::ForgetLastPress();
        for (int i = 0; i < 2; ++i) {
            zt::user::InjectMouse(WM_LBUTTONDOWN, screen);
            zt::user::InjectMouse(WM_LBUTTONUP, screen);
        }
    }
    // Letters and digits have virtual-key codes equal to their upper-case ASCII codes, so toupper
    // is enough for them. The dot needs its own case because its ASCII code, 0x2E, is VK_DELETE as
    // a virtual key. No Shift is sent, so the text arrives in lower case; further punctuation
    // would need a case of its own.
    static void Type(const char* keys) {
        for (const char* c = keys; *c != 0; ++c) {
            const int vk = *c == '\n'     ? VK_RETURN
                           : *c == '\x1b' ? VK_ESCAPE
                           : *c == '.'    ? VK_OEM_PERIOD
                                          : std::toupper(*c);
            zt::user::InjectKey(vk, true);
            zt::user::InjectKey(vk, false);
        }
    }
    // Reads the name field as it stands now, so a step has to call it before sending the key that
    // closes the dialog.
    static std::wstring Field(HWND dialog) {
        wchar_t text[260] = {};
        ::GetWindowTextW(::GetDlgItem(dialog, kNameField), text, 260);
        return text;
    }

    // Declared before the responder and so destroyed after it; the folder outlives the responder.
    zt::testing::TempDir dir;
    zt::testing::ScriptedResponder responder;
};

// The steps run in turn, and the input one step queues shows its effect in the next. That is why a
// step ends after a click whose result has to be read: the list is read once under the first
// filter and again after the second has been chosen.
TEST_F(FileDialogByHand, StartsInAFolderGivenAsTheNameListsFoldersFirstThroughTheFilter) {
    std::vector<std::wstring> listed, all;
    responder.AnswerByInput(L"FileSave", {[&](HWND dialog) {
                                              listed = Listed(dialog);
                                              Click(::GetDlgItem(dialog, kTypes), POINT{50, 12});
                                          },
                                          // The second filter in the list dropped below the field.
                                          [&](HWND dialog) {
                                              // The point is relative to the filter box but lies
                                              // below it, over the dropped list. Because the click
                                              // is turned into screen coordinates, it goes to
                                              // whichever window is there.
                                              Click(::GetDlgItem(dialog, kTypes), POINT{50, 60});
                                          },
                                          [&](HWND dialog) {
                                              all = Listed(dialog);
                                              // Row 5 is notes.txt under the second filter: "..",
                                              // A_dir, b_dir, a.xml, B.XML, notes.txt. Under the
                                              // first filter the same row would be z.xml, so the
                                              // result also proves that the filter changed.
                                              Click(::GetDlgItem(dialog, kList), RowPoint(5)); // notes.txt
                                          },
                                          [&](HWND dialog) {
                                              Click(::GetDlgItem(dialog, IDOK), POINT{45, 13});
                                          }});
    // Queued before DoModal, since the question comes up while the dialog is still running.
    responder.Answer(L"MessageBox", IDYES); // replace notes.txt
    // The folder given as the name, with the platform's separator, as the program gives it.
    const CString folder = CString(dir.path().c_str()) + L"\\";
    CFileDialog dlg(FALSE, L"xml", folder, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                    L"XML files (*.xml)|*.xml|All files (*.*)|*.*||");
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName(), CString((dir / "notes.txt").c_str()));
    // The folder passed as the name became the start folder, recorded without the trailing
    // backslash.
    EXPECT_EQ(responder.Asked().at(0).text, dir.path().wstring());
    // Folders are listed whatever the filter says, B.XML matches *.xml in spite of its case, and
    // the order ignores case: by character code B.XML would come before a.xml.
    EXPECT_EQ(listed, (std::vector<std::wstring>{L"..", L"A_dir", L"b_dir", L"a.xml", L"B.XML", L"z.xml"}));
    EXPECT_EQ(all, (std::vector<std::wstring>{L"..", L"A_dir", L"b_dir", L"a.xml", L"B.XML", L"notes.txt",
                                              L"z.xml"}));
    // Filters count from 1, so 2 is "All files". The dialog writes the user's choice back into the
    // structure.
    EXPECT_EQ(dlg.m_ofn.nFilterIndex, 2u);
}

TEST_F(FileDialogByHand, ReturnTakesATypedNameAndAMissingFileIsRefusedInTheDialog) {
    std::wstring kept;
    // Typing "nothing" and Return makes the dialog look for nothing.xml. The message box is
    // answered by the responder, and the next step finds the dialog open again.
    responder.AnswerByInput(L"FileOpen", {[&](HWND) { Type("nothing\n"); },
                                          [&](HWND dialog) {
                                              // Still open, the name kept and selected: typing
                                              // replaces it.
                                              kept = Field(dialog);
                                              // If the old name were not selected, the field would
                                              // now read "nothinga" and the dialog would refuse it
                                              // again.
                                              Type("a\n");
                                          }});
    responder.Answer(L"MessageBox", IDOK);
    CFileDialog dlg(TRUE, L"xml", nullptr, OFN_FILEMUSTEXIST, L"XML (*.xml)|*.xml||");
    const CString folder(dir.path().c_str());
    dlg.m_ofn.lpstrInitialDir = folder;
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName(), folder + L"/a.xml");
    EXPECT_EQ(kept, L"nothing");
    const auto asked = responder.Asked();
    // Two questions although two names were entered: the refusal keeps the same window open. A
    // scripted answer that is refused, as in the open test above, needs a new FileOpen answer
    // instead.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].text,
              (folder + L"/nothing.xml\nFile not found.\nCheck the file name and try again.").GetString());
}

// Escape has to reach the dialog whichever control holds the focus. The first round leaves the
// focus where the dialog put it; the second moves it to the list with a click.
TEST_F(FileDialogByHand, EscapeCancelsFromTheNameFieldAndFromTheList) {
    for (bool fromList : {false, true}) {
        std::wstring picked;
        // The steps hold references to fromList and picked, which live for one round of the loop;
        // DoModal returns within that round.
        responder.AnswerByInput(L"FileOpen", {[&](HWND dialog) {
                                                  if (fromList)
                                                      Click(::GetDlgItem(dialog, kList), RowPoint(3));
                                              },
                                              [&](HWND dialog) {
                                                  // Read before Escape is sent, because the name field
                                                  // goes away with the dialog.
                                                  picked = Field(dialog);
                                                  Type("\x1b");
                                              }});
        CFileDialog dlg(TRUE, L"xml", nullptr, 0, L"XML (*.xml)|*.xml||");
        const CString folder(dir.path().c_str());
        dlg.m_ofn.lpstrInitialDir = folder;
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        // The path stays empty even in the round where a click had already put a.xml in the field.
        EXPECT_EQ(dlg.GetPathName(), L"");
        // A click on a file puts its name in the field.
        EXPECT_EQ(picked, fromList ? L"a.xml" : L"");
    }
}

// Row 1 of the start folder is A_dir. Once it is open the rows are "..", inner and deep.xml, so
// row 2 is the file, and a double click on it ends the dialog without the OK button.
TEST_F(FileDialogByHand, ADoubleClickOpensAFolderAndPicksAFile) {
    std::vector<std::wstring> inside;
    responder.AnswerByInput(L"FileOpen", {[&](HWND dialog) { DoubleClick(Row(dialog, 1)); },
                                          [&](HWND dialog) {
                                              inside = Listed(dialog);
                                              // The row is worked out anew for the folder now
                                              // shown; the same row in the start folder was b_dir.
                                              DoubleClick(Row(dialog, 2));
                                          }});
    CFileDialog dlg(TRUE, L"xml", nullptr, OFN_FILEMUSTEXIST, L"XML (*.xml)|*.xml||");
    const CString folder(dir.path().c_str());
    dlg.m_ofn.lpstrInitialDir = folder;
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(inside, (std::vector<std::wstring>{L"..", L"inner", L"deep.xml"}));
    EXPECT_EQ(dlg.GetPathName(), CString((dir / "A_dir" / "deep.xml").c_str()));
}

// The list holds folders alone, so row 1 is A_dir. Return with nothing further selected accepts
// the folder the dialog has moved into, not the one it started from.
TEST_F(FileDialogByHand, TheFolderPickerOpensFoldersAndReturnTakesTheOneShown) {
    std::vector<std::wstring> listed;
    responder.AnswerByInput(L"Folder", {[&](HWND dialog) {
                                            listed = Listed(dialog);
                                            DoubleClick(Row(dialog, 1));
                                        },
                                        [&](HWND) { Type("\n"); }});
    CFolderPickerDialog picker(CString(dir.path().c_str()));
    ASSERT_EQ(picker.DoModal(), IDOK);
    EXPECT_EQ(listed, (std::vector<std::wstring>{L"..", L"A_dir", L"b_dir"}));
    EXPECT_EQ(picker.GetPathName(), CString((dir / "A_dir").c_str()));
}

} // namespace
} // namespace filedialog_test
