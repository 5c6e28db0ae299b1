// CView's print path: pages into PNG files, the destination from the responder.
#include "afx/frame.h"

#include <gdi/image.h>
#include <user/responder.h>

namespace {

// A4 at 96 dots per inch.
constexpr int kPageWidth = 794;
// From 297 mm: 297 / 25.4 * 96 is 1122.5, rounded up. The width comes from 210 mm in the same way,
// 793.7.
constexpr int kPageHeight = 1123;

CString ProposedOutput(const CView* view) {
    wchar_t temp[MAX_PATH + 1];
    // The result is 0 on failure and larger than MAX_PATH when the buffer is too small; the name
    // then goes without a folder.
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    CString title = view->GetDocument() != nullptr ? view->GetDocument()->GetTitle() : CString();
    if (title.IsEmpty()) title = L"print";
    // The title names a file in the temporary folder, never another folder.
    for (wchar_t bad : {L'\\', L'/', L':'})
        title.Replace(bad, L'_');
    return CString(n > 0 && n <= MAX_PATH ? temp : L"") + title + L".png";
}

CString PageFile(const CString& first, UINT page, UINT firstPage) {
    // With "out.png" and first page 3, page 3 keeps that name and page 4 becomes "out-2.png".
    if (page == firstPage) return first;
    CString stem = first;
    const int dot = stem.ReverseFind(L'.');
    const int slash = std::max(stem.ReverseFind(L'\\'), stem.ReverseFind(L'/'));
    // A dot before the last slash belongs to a folder name and must not cut the path.
    if (dot > slash) stem = stem.Left(dot);
    CString name;
    name.Format(L"%s-%u.png", stem.GetString(), page - firstPage + 1);
    return name;
}

} // namespace

BOOL CView::DoPreparePrinting(CPrintInfo* info) {
    if (info == nullptr) return FALSE;
    zt::user::Question q;
    q.kind = L"Print";
    q.owner = m_hWnd;
    q.caption = L"Print";
    q.text = ProposedOutput(this).GetString();
    q.flags = info->m_bDirect ? 1u : 0u;
    q.choices = {{IDOK, L"Print"}, {IDCANCEL, L"Cancel"}};
    q.defaultAnswer = IDOK;
    q.cancelAnswer = IDCANCEL;
    const zt::user::Answer answer = zt::user::Ask(q, nullptr);
    if (answer.result != IDOK) return FALSE;
    // An empty answer falls back to the proposed path.
    info->m_strOutput = answer.text.empty() ? CString(q.text.c_str()) : CString(answer.text.c_str());
    return TRUE;
}

void CView::OnFilePrint() {
    CPrintInfo info;
    if (!OnPreparePrinting(&info) || info.m_strOutput.IsEmpty()) return;
    CImage page;
    // The negative height asks for a top-down bitmap.
    if (!page.Create(kPageWidth, -kPageHeight, 24)) return;
    CDC dc;
    dc.Attach(page.GetDC());
    OnBeginPrinting(&dc, &info);
    const UINT first = info.GetMinPage();
    for (info.m_nCurPage = first; info.m_nCurPage <= info.GetMaxPage() && info.m_bContinuePrinting;
         ++info.m_nCurPage) {
        // With an unknown page count one page is printed.
        if (info.GetMaxPage() == 0xFFFF && info.m_nCurPage > first) break;
        // All pages share one bitmap, so each starts by painting over the last.
        info.m_rectDraw.SetRect(0, 0, kPageWidth, kPageHeight);
        dc.FillSolidRect(&info.m_rectDraw, RGB(255, 255, 255));
        OnPrepareDC(&dc, &info);
        // OnPrepareDC can end the job here, before the page is drawn or saved.
        if (!info.m_bContinuePrinting) break;
        OnPrint(&dc, &info);
        if (FAILED(page.Save(PageFile(info.m_strOutput, info.m_nCurPage, first), Gdiplus::ImageFormatPNG)))
            break;
    }
    OnEndPrinting(&dc, &info);
    // The image owns the device context: dc must let go of it before ReleaseDC, or its destructor
    // would delete it.
    dc.Detach();
    page.ReleaseDC();
}
