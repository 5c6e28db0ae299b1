// A modal dialog as a person uses it: keys and clicks routed by the window system reach the
// dialog's controls as its dialog manager moves them; what stands behind it keeps running.
#include <afxdialogex.h>

#include <testing/ui.h>
#include <user/input.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace dialog_input_test {
namespace {

constexpr UINT IDD_FORM = 310, IDC_FIRST = 1010, IDC_SECOND = 1011, IDC_ONE = 1012, IDC_TWO = 1013;

// Labels before each field, two fields, a group of two radio buttons and OK: no Cancel button.
zt::mfc::DialogTemplate FormTemplate() {
    zt::mfc::DialogTemplate t;
    t.caption = L"Form";
    t.size = CSize(240, 150);
    t.items = {
        {L"Static", L"Name:", 1020, SS_LEFT, CRect(10, 10, 60, 30)},
        {L"Edit", L"", IDC_FIRST, WS_TABSTOP, CRect(70, 10, 230, 30)},
        {L"Static", L"Again:", 1021, SS_LEFT, CRect(10, 40, 60, 60)},
        {L"Edit", L"", IDC_SECOND, WS_TABSTOP, CRect(70, 40, 230, 60)},
        {L"Button", L"One", IDC_ONE, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, CRect(10, 70, 100, 90)},
        {L"Button", L"Two", IDC_TWO, BS_AUTORADIOBUTTON, CRect(110, 70, 200, 90)},
        {L"Button", L"OK", IDOK, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, CRect(150, 110, 230, 140)}};
    return t;
}

class FormDlg : public CDialog {
public:
    explicit FormDlg(CWnd* parent = nullptr) : CDialog(IDD_FORM, parent) {}
    CString first, second;
    bool okEnabled = true;

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        GetDlgItem(IDOK)->EnableWindow(okEnabled ? TRUE : FALSE);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Text(dx, IDC_FIRST, first);
        DDX_Text(dx, IDC_SECOND, second);
    }
};

void Key(int vk) {
    zt::user::InjectKey(vk, true);
    zt::user::InjectKey(vk, false);
}

void Type(const char* text) {
    for (const char* c = text; *c != 0; ++c)
        Key(std::toupper(static_cast<unsigned char>(*c)));
}

void ShiftTab() {
    zt::user::InjectKey(VK_SHIFT, true);
    Key(VK_TAB);
    zt::user::InjectKey(VK_SHIFT, false);
}

int FocusId() {
    return ::GetDlgCtrlID(::GetFocus());
}

class DialogInput : public ::testing::Test {
protected:
    void SetUp() override {
        AfxRegisterDialogTemplate(IDD_FORM, FormTemplate());
        zt::user::SetResponder(person_);
    }
    void TearDown() override { zt::user::SetResponder(nullptr); }

    std::shared_ptr<zt::testing::PersonAtDialog> person_ = std::make_shared<zt::testing::PersonAtDialog>();
};

TEST_F(DialogInput, TabArrowsEnterAndEscapeMoveAndPressAsTheDialogManagerDoes) {
    person_->steps = {
        [](HWND) {
            // The first control with a tab stop has the focus, not the label before it.
            EXPECT_EQ(FocusId(), int(IDC_FIRST));
            Type("ab");
            Key(VK_TAB);
        },
        [](HWND) {
            EXPECT_EQ(FocusId(), int(IDC_SECOND)) << "Tab did not pass the label to the next field";
            Type("c");
            ShiftTab();
        },
        [](HWND) {
            EXPECT_EQ(FocusId(), int(IDC_FIRST));
            Key(VK_TAB);
            Key(VK_TAB);
        },
        [](HWND) {
            EXPECT_EQ(FocusId(), int(IDC_ONE));
            Key(VK_DOWN);
        },
        [](HWND dialog) {
            // The arrows move within the group and choose the radio button reached.
            EXPECT_EQ(FocusId(), int(IDC_TWO));
            EXPECT_EQ(::SendMessage(::GetDlgItem(dialog, IDC_TWO), BM_GETCHECK, 0, 0), BST_CHECKED);
            Key(VK_TAB);
        },
        [](HWND) {
            EXPECT_EQ(FocusId(), int(IDOK));
            Key(VK_TAB); // round to the first field
        },
        [](HWND) {
            EXPECT_EQ(FocusId(), int(IDC_FIRST));
            Key(VK_RETURN); // the default button, wherever the focus is
        }};
    FormDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(person_->taken, person_->steps.size());
    EXPECT_EQ(dlg.first, L"ab");
    EXPECT_EQ(dlg.second, L"c");

    // Escape cancels a dialog without a Cancel button; Enter does nothing while OK is disabled.
    person_->steps = {[](HWND) { Key(VK_RETURN); },
                      [](HWND dialog) {
                          EXPECT_TRUE(::IsWindow(dialog));
                          Key(VK_ESCAPE);
                      }};
    FormDlg disabled;
    disabled.okEnabled = false;
    EXPECT_EQ(disabled.DoModal(), IDCANCEL);
    EXPECT_EQ(person_->taken, 2u) << "Escape did not close the dialog";
}

// An owner window with an edit that has the focus, counting its paints and timers.
class Owner : public CWnd {
public:
    Owner() {
        CreateEx(0, AfxRegisterWndClass(0), L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                 nullptr, nullptr);
        edit.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(10, 10, 200, 30), this, 50);
        edit.SetFocus();
    }
    ~Owner() override { DestroyWindow(); }
    CEdit edit;
    int paints = 0, timers = 0, clicks = 0;

protected:
    afx_msg void OnPaint() {
        CPaintDC dc(this);
        ++paints;
    }
    afx_msg void OnTimer(UINT_PTR) { ++timers; }
    afx_msg void OnLButtonDown(UINT, CPoint) { ++clicks; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Owner, CWnd)
ON_WM_PAINT()
ON_WM_TIMER()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

TEST_F(DialogInput, AClickFocusesAFieldAndClosingGivesFocusAndActivationBack) {
    Owner owner;
    ASSERT_EQ(::GetFocus(), owner.edit.m_hWnd);
    person_->steps = {[](HWND dialog) {
                          CRect second;
                          ::GetWindowRect(::GetDlgItem(dialog, IDC_SECOND), &second);
                          zt::user::InjectMouse(WM_LBUTTONDOWN, second.CenterPoint());
                          zt::user::InjectMouse(WM_LBUTTONUP, second.CenterPoint());
                      },
                      [](HWND) {
                          EXPECT_EQ(FocusId(), int(IDC_SECOND)) << "the click did not focus the field";
                          Type("x");
                          Key(VK_ESCAPE);
                      }};
    FormDlg dlg(&owner);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(::GetActiveWindow(), owner.m_hWnd);
    EXPECT_EQ(::GetFocus(), owner.edit.m_hWnd);
}

TEST_F(DialogInput, ADialogCentredOnAFieldAtTheScreensEdgeOpensWhollyOnTheScreen) {
    Owner owner;
    CRect work;
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    CRect placed;
    person_->steps = {[&](HWND dialog) {
        ::GetWindowRect(dialog, &placed);
        Key(VK_ESCAPE);
    }};
    FormDlg dlg(&owner.edit);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_GE(placed.left, work.left);
    EXPECT_GE(placed.top, work.top);
    EXPECT_LE(placed.right, work.right);
    EXPECT_LE(placed.bottom, work.bottom);
}

TEST_F(DialogInput, WindowsBehindAModalDialogKeepPaintingAndTheirTimersRunButTakeNoInput) {
    Owner owner;
    zt::testing::PumpUntilIdle();
    owner.SetTimer(1, 20, nullptr);
    const auto start = std::chrono::steady_clock::now();
    // The dialog stays until the owner has painted and had its timer twice (or long enough to
    // tell it will not).
    FormDlg dlg(&owner);
    zt::testing::ScriptedResponder waiting;
    bool asked = false;
    waiting.AnswerWhen(
        L"Dialog",
        [&] {
            if (!asked) {
                asked = true;
                // The dialog's own timer wakes its loop, so that a loop that serves the owner
                // nothing still ends here.
                ::SetTimer(dlg.m_hWnd, 9, 100, nullptr);
                owner.paints = owner.timers = 0;
                owner.Invalidate();
                // A click on the owner, which the dialog disabled.
                CRect r;
                owner.GetWindowRect(&r);
                zt::user::InjectMouse(WM_LBUTTONDOWN, CPoint(r.left + 300, r.top + 200));
                zt::user::InjectMouse(WM_LBUTTONUP, CPoint(r.left + 300, r.top + 200));
            }
            return (owner.paints > 0 && owner.timers >= 2) ||
                   std::chrono::steady_clock::now() - start > std::chrono::seconds(3);
        },
        IDOK);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_GT(owner.paints, 0) << "the owner did not paint behind the dialog";
    EXPECT_GE(owner.timers, 2) << "the owner's timer did not run behind the dialog";
    zt::testing::PumpUntilIdle();
    EXPECT_EQ(owner.clicks, 0) << "the click on the disabled owner was kept for later";
}

} // namespace
} // namespace dialog_input_test
