// The program's icon, bitmaps and images as drawing targets, printing into PNG files, and the
// map entries of the button and edit notifications.
#include "testing/build_paths.h"
#include <afxdisp.h>
#include <afxwin.h>
#include <atlimage.h>

#include <testing/png_read.h>
#include <testing/program_folder.h>
#include <testing/tempdir.h>
#include <testing/ui.h>

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace window_services_test {
namespace {

// A 32 x 32 icon file of one 32-bit entry, every pixel opaque `rgb` (0xRRGGBB).
void WriteIcon(const std::filesystem::path& file, DWORD rgb) {
    // The result is an .ico file: a 22-byte directory, then a 40-byte bitmap header, the colour
    // rows and the mask.
    const int size = 32;
    // Behind the header come 32 * 32 * 4 = 4096 colour bytes and a one-bit mask of 32 rows at 4
    // bytes, 128 in all. The mask stays zero, so it hides no pixel.
    std::vector<BYTE> entry(40 + size * size * 4 + size * 4);
    // Writes the low `bytes` bytes of v, lowest first, as the icon format wants whatever the
    // host's byte order. The caller keeps at + bytes within the vector.
    auto put = [](std::vector<BYTE>& b, size_t at, DWORD v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[at + size_t(i)] = BYTE(v >> (8 * i));
    };
    put(entry, 0, 40, 4);
    put(entry, 4, size, 4);
    // An icon's bitmap header counts the colour rows and the mask rows together, so the height is
    // 64 for a 32-pixel icon.
    put(entry, 8, size * 2, 4);
    put(entry, 12, 1, 2);
    put(entry, 14, 32, 2);
    for (int i = 0; i < size * size; ++i)
        put(entry, 40 + size_t(i) * 4, 0xFF000000u | rgb, 4);
    std::vector<BYTE> head(6 + 16);
    put(head, 2, 1, 2);
    put(head, 4, 1, 2);
    head[6] = size;
    head[7] = size;
    put(head, 6 + 4, 1, 2);
    put(head, 6 + 6, 32, 2);
    put(head, 6 + 8, DWORD(entry.size()), 4);
    // The image starts right behind the directory, at offset 22, so the two writes below must keep
    // this order.
    put(head, 6 + 12, DWORD(head.size()), 4);
    // The stream closes when the function returns, so a LoadIcon that follows finds the whole
    // file.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    out.write(reinterpret_cast<const char*>(entry.data()), std::streamsize(entry.size()));
}

// RGB pixels of a PNG read with libpng; empty when it cannot be read.
struct Png {
    int width = 0, height = 0;
    std::vector<BYTE> rgb;
    // Does no bounds check, so tests assert the image size before they ask for pixels. With a
    // width of 794, pixel (10, 20) starts at byte (20 * 794 + 10) * 3 = 47670.
    DWORD At(int x, int y) const {
        const BYTE* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return RGB(p[0], p[1], p[2]);
    }
};
Png ReadPng(const std::string& file) {
    auto read = zt::testing::ReadPngFile(file, PNG_FORMAT_RGB);
    // A failed read gives width and height 0, which a size check then reports.
    if (!read) return {};
    return Png{read->width, read->height, std::move(read->bytes)};
}

TEST(ProgramIcon, LoadsTheIconFileBesideTheProgramAndDrawsIntoAnImage) {
    zt::testing::ProgramFolder folder("ZentrigoEx");
    CWinApp theApp(L"IconTest");
    CWinApp* app = AfxGetApp();
    ASSERT_EQ(app, &theApp);
    // The same number must succeed further down, so a failed load must not be remembered.
    EXPECT_EQ(app->LoadIcon(128), nullptr);         // no icon file yet
    WriteIcon(folder / "ZentrigoEx.ico", 0xFF0000); // red
    const HICON icon = app->LoadIcon(128);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(app->LoadIcon(128), icon); // loaded once
    // The icon file answers for number 128 and not for any number asked.
    EXPECT_EQ(app->LoadIcon(129), nullptr);

    // A window keeps its small and big icons apart.
    CWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"w", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr));
    EXPECT_EQ(wnd.SetIcon(icon, FALSE), nullptr);
    EXPECT_EQ(::SendMessage(wnd.m_hWnd, WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(icon));
    EXPECT_EQ(::SendMessage(wnd.m_hWnd, WM_GETICON, ICON_BIG, 0), 0);
    // Setting a null icon clears the small one and hands back the icon it replaces.
    EXPECT_EQ(::SendMessage(wnd.m_hWnd, WM_SETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(icon));
    wnd.DestroyWindow();

    // A CImage's DC draws into its pixels; nested GetDC calls share one DC.
    CImage image;
    // The negative height makes the rows run top-down, so that pixel() below can count rows from
    // GetBits with a positive pitch.
    ASSERT_TRUE(image.Create(40, -40, 24));
    HDC dc = image.GetDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(image.GetDC(), dc);
    // Gives back the nested GetDC. The first one is still outstanding, so dc stays usable for the
    // drawing below.
    image.ReleaseDC();
    CDC* cdc = CDC::FromHandle(dc);
    cdc->FillSolidRect(0, 0, 40, 40, RGB(0, 0, 255));
    // Zero sizes with DI_DEFAULTSIZE mean the system's icon size. At 32 pixels from (4, 4) the
    // icon covers 4 to 35 both ways, so (35, 35) is its last pixel and (1, 1) still shows the blue
    // fill.
    ASSERT_TRUE(::DrawIconEx(dc, 4, 4, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE));
    image.ReleaseDC();
    const auto* top = static_cast<const BYTE*>(image.GetBits());
    const auto pixel = [&](int x, int y) {
        const BYTE* p = top + y * image.GetPitch() + x * 3;
        // A 24-bit DIB stores blue, green, red, so the bytes are swapped to compare with RGB().
        return RGB(p[2], p[1], p[0]);
    };
    EXPECT_EQ(pixel(1, 1), RGB(0, 0, 255));
    EXPECT_EQ(pixel(10, 10), RGB(255, 0, 0));
    EXPECT_EQ(pixel(35, 35), RGB(255, 0, 0));
    EXPECT_EQ(image.Save(CString(
                  (zt::testing::BuildPath("TEST_BINARY_DIR").string() + "/program_icon.png").c_str())),
              S_OK);
}

TEST(Bitmap, AttachedForeignHandleReportsItsSize) {
    CImage image;
    ASSERT_TRUE(image.Create(33, 17, 24));
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.Attach(static_cast<HBITMAP>(image)));
    BITMAP info{};
    ASSERT_NE(bitmap.GetBitmap(&info), 0);
    EXPECT_EQ(info.bmWidth, 33);
    EXPECT_EQ(info.bmHeight, 17);
    EXPECT_EQ(info.bmBitsPixel, 24);
    bitmap.Detach(); // the image still owns it
    CBitmap notBitmap;
    // A valid GDI handle of another kind can be attached, but asking it for bitmap data has to
    // fail.
    notBitmap.Attach(::GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(notBitmap.GetBitmap(&info), 0);
    // Detached before the destructor runs, since that deletes a handle the object still holds.
    notBitmap.Detach();
}

// Notes the number of each page the framework asks for, then lets CView::OnPrint go on to OnDraw,
// so `printed` shows both which pages were made and their order.
class PrintingView : public CView {
public:
    // The value a print job has when nobody set a last page. OnPreparePrinting passes it on, so a
    // test changes the page count by assigning this field before OnFilePrint.
    UINT pages = 0xFFFF;
    std::vector<UINT> printed;
    BOOL OnPreparePrinting(CPrintInfo* info) override {
        info->SetMaxPage(pages);
        return DoPreparePrinting(info);
    }
    void OnPrint(CDC* dc, CPrintInfo* info) override {
        printed.push_back(info->m_nCurPage);
        CView::OnPrint(dc, info);
    }
    // Covers x 10 to 39 and y 20 to 59. The print test probes the first and last of these pixels
    // and the ones just outside.
    void OnDraw(CDC* dc) override { dc->FillSolidRect(10, 20, 30, 40, RGB(0, 128, 0)); }
};

TEST(Print, PagesBecomePngFilesWhereTheResponderSays) {
    zt::testing::TempDir dir;
    zt::testing::ScriptedResponder responder;
    // The first page lands in the test's output folder, to be looked at.
    const std::string first = zt::testing::BuildPath("TEST_BINARY_DIR").string() + "/print_page.png";
    // The answer has to be in place before OnFilePrint, which asks for it and prints before it
    // returns.
    responder.Answer(L"Print", IDOK, CString(first.c_str()).GetString());
    PrintingView view;
    view.OnFilePrint();
    EXPECT_EQ(view.printed, std::vector<UINT>{1}); // unknown page count: one page
    Png png = ReadPng(first);
    // Asserted rather than expected, because At would index an empty vector if the file could not
    // be read.
    ASSERT_EQ(png.width, 794);
    ASSERT_EQ(png.height, 1123);
    EXPECT_EQ(png.At(5, 5), RGB(255, 255, 255));
    EXPECT_EQ(png.At(10, 20), RGB(0, 128, 0));
    EXPECT_EQ(png.At(39, 59), RGB(0, 128, 0));
    EXPECT_EQ(png.At(40, 60), RGB(255, 255, 255));

    // With several pages the first keeps the chosen name and the later ones get their number
    // before the extension: multi.png, multi-2.png, multi-3.png.
    view.pages = 3;
    view.printed.clear();
    responder.Answer(L"Print", IDOK, CString((dir / "multi.png").c_str()).GetString());
    view.OnFilePrint();
    EXPECT_EQ(view.printed, (std::vector<UINT>{1, 2, 3}));
    EXPECT_TRUE(std::filesystem::exists(dir / "multi.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "multi-2.png"));
    EXPECT_EQ(ReadPng((dir / "multi-3.png").string()).width, 794);

    view.printed.clear();
    // The cancelled answer still carries a path, so the missing file proves that IDCANCEL itself
    // stopped the job.
    responder.Answer(L"Print", IDCANCEL, CString((dir / "none.png").c_str()).GetString());
    view.OnFilePrint();
    EXPECT_TRUE(view.printed.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "none.png"));
    const auto asked = responder.Asked();
    // One question for each OnFilePrint, not for each page: three calls, though four pages were
    // printed.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].defaultAnswer, IDOK);
    EXPECT_NE(asked[0].text.find(L"print.png"), std::wstring::npos); // no document: "print"
}

constexpr UINT IDD_NOTIFY = 310, IDC_NAME = 1006, IDC_APPLY = 1007, IDC_LOGO = 1008;

// Logs the notifications in the order they arrive. The test puts its own steps into onInit, which
// runs inside DoModal while the controls exist.
class NotifyDlg : public CDialog {
public:
    NotifyDlg() : CDialog(IDD_NOTIFY) {}
    std::vector<std::wstring> log;
    std::function<void(NotifyDlg&)> onInit;

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (onInit) onInit(*this);
        return TRUE;
    }
    afx_msg void OnNameChange() {
        CString text;
        // Reads the control at the time of the notification, so the log also proves that the new
        // text is already in place when the handler runs.
        GetDlgItemText(IDC_NAME, text);
        log.push_back(L"change " + std::wstring(text.GetString()));
    }
    afx_msg void OnApply() { log.push_back(L"apply"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(NotifyDlg, CDialog)
ON_EN_CHANGE(IDC_NAME, OnNameChange)
ON_BN_CLICKED(IDC_APPLY, OnApply)
END_MESSAGE_MAP()

TEST(Notifications, EditChangesAndClicksReachTheirHandlersAndTheLogoShowsTheProgramIcon) {
    zt::testing::ProgramFolder folder("ZentrigoEx");
    WriteIcon(folder / "ZentrigoEx.ico", 0x00FF00);
    CWinApp theApp(L"NotifyTest");
    zt::mfc::DialogTemplate t;
    t.caption = L"Notify";
    // The text "#128" makes the SS_ICON control look up icon number 128, which the file written
    // above supplies.
    t.items = {
        {L"Edit", L"", IDC_NAME, WS_TABSTOP, CRect(10, 10, 190, 30)},
        {L"Button", L"Apply", IDC_APPLY, BS_PUSHBUTTON | BS_CENTER | BS_VCENTER, CRect(10, 40, 90, 60)},
        {L"Static", L"#128", IDC_LOGO, SS_ICON, CRect(200, 10, 232, 42)},
        {L"Button", L"OK", IDOK, BS_DEFPUSHBUTTON, CRect(10, 70, 90, 90)}};
    AfxRegisterDialogTemplate(IDD_NOTIFY, t);
    zt::testing::ScriptedResponder responder;
    // Control 1006 is IDC_NAME: the scripted user types "abc" there and then leaves with IDOK.
    responder.Answer(L"Dialog", IDOK, L"1006=abc");
    NotifyDlg dlg;
    HICON logo = nullptr;
    DWORD applyStyle = 0;
    // The icon and the style are read here because the dialog's windows are gone once DoModal
    // returns.
    dlg.onInit = [&](NotifyDlg& d) {
        d.SetDlgItemText(IDC_NAME, L"x");
        ::SendMessage(::GetDlgItem(d.m_hWnd, IDC_APPLY), BM_CLICK, 0, 0);
        logo = reinterpret_cast<HICON>(::SendMessage(::GetDlgItem(d.m_hWnd, IDC_LOGO), STM_GETICON, 0, 0));
        applyStyle = static_cast<DWORD>(::GetWindowLongW(::GetDlgItem(d.m_hWnd, IDC_APPLY), GWL_STYLE));
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // The first two entries come from onInit and the last from the scripted answer, which is
    // played after initialisation.
    EXPECT_EQ(dlg.log, (std::vector<std::wstring>{L"change x", L"apply", L"change abc"}));
    EXPECT_NE(logo, nullptr);
    EXPECT_EQ(logo, AfxGetApp()->LoadIcon(128));
    // Both alignment bits given in the template must arrive in the window's style.
    EXPECT_EQ(applyStyle & (BS_CENTER | BS_VCENTER), BS_CENTER | BS_VCENTER);
}

TEST(OleException, CarriesItsCodeThroughTheFrameworkCatch) {
    SCODE caught = 0;
    TCHAR message[64] = {};
    try {
        AfxThrowOleException(E_OUTOFMEMORY);
    } catch (CException* e) {
        // The framework throws a pointer to the base class's family, so the code is reached by a
        // cast to the derived type.
        auto* ole = dynamic_cast<COleException*>(e);
        ASSERT_NE(ole, nullptr);
        caught = ole->m_sc;
        e->GetErrorMessage(message, 64);
        // Framework exceptions are released through Delete. The code and message were copied out
        // first, as the checks below run after the object is gone.
        e->Delete();
    }
    EXPECT_EQ(caught, E_OUTOFMEMORY);
    EXPECT_STREQ(message, L"OLE error 0x8007000E.");
}

} // namespace
} // namespace window_services_test
