/*
 * Runs the modal list in which the user picks a video compressor and opens its settings. Row 0
 * stands for no compression and the names supplied by the caller follow it, so compressorNames
 * must be filled before the dialog opens. Each change of selection arrives through OnNotify, is
 * written to the profile at once, and binds the compressor's filter for the Configure button. The
 * moniker and filter are either both set or both empty between events, and closing the dialog
 * releases them.
 */
#include "FiltersDlg.h"

#include "AMCapWndBase.h"
#include "ProfileStore.h"

#include <com/property_pages.h>
#include <dshow/device_controls.h>

#include <mutex>

namespace {

// Serves both as the text of row 0 and as the name stored when that row is chosen.
constexpr wchar_t kUncompressed[] = L"Uncompressed (RGB)";

} // namespace

void CFiltersDlg::RegisterTemplate() {
    // The template belongs to the process, not to one dialog, so later constructions skip the
    // registration.
    static std::once_flag once;
    std::call_once(once, [] {
        zt::mfc::DialogTemplate t;
        t.caption = L"Filters ...";
        t.size = CSize(300, 260);
        t.items = {
            zt::mfc::DialogItem{WC_LISTVIEWW, L"", IDC_FILTERS_LIST,
                                WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                                CRect(8, 8, 292, 210)},
            zt::mfc::DialogItem{L"Button", L"Configure", IDC_FILTERS_CONFIGURE, WS_TABSTOP,
                                CRect(8, 222, 120, 248)},
            zt::mfc::DialogItem{L"Button", L"OK", IDOK, WS_TABSTOP | BS_DEFPUSHBUTTON,
                                CRect(200, 222, 292, 248)}};
        AfxRegisterDialogTemplate(IDD_FILTERS, t);
    });
}

CFiltersDlg::CFiltersDlg(CAMCapWndBase* owner, CWnd* parent) : CDialog(IDD_FILTERS, parent), window(owner) {
    RegisterTemplate();
}

void CFiltersDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDOK, okButton);
    DDX_Control(dx, IDC_FILTERS_CONFIGURE, configureButton);
    DDX_Control(dx, IDC_FILTERS_LIST, list);
}

BOOL CFiltersDlg::OnInitDialog() {
    // The base call runs DoDataExchange, which attaches the button and list members; using them
    // earlier would act on controls without a window.
    CDialog::OnInitDialog();
    SetWindowText(titleCaption);
    okButton.SetWindowText(okCaption);
    configureButton.SetWindowText(configureCaption);
    CRect client;
    list.GetClientRect(&client);
    // Report view shows rows only through a column, so one untitled column spans the list.
    list.InsertColumn(0, L"", LVCFMT_LEFT, client.Width());
    list.InsertItem(0, kUncompressed);
    for (size_t i = 0; i < compressorNames.size(); ++i)
        list.InsertItem(static_cast<int>(i) + 1, compressorNames[i]);
    // An encoder name that matches no row leaves the list without a selection.
    const CString current = window->ReadEncoderName(false);
    for (int i = 0; i < list.GetItemCount(); ++i) {
        if (list.GetItemText(i, 0) != current) continue;
        // This raises the same change notification as a click, so OnSelectionChanged already runs
        // here and binds the stored compressor's filter.
        list.SetItemState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        if (i != 0) list.EnsureVisible(i, FALSE);
        break;
    }
    list.SetColumnWidth(0, client.Width());
    // Still needed when no row matched: no notification came then, and the button has to be
    // disabled.
    EnableConfigure();
    return TRUE;
}

void CFiltersDlg::EnableConfigure() {
    const int selected = list.GetNextItem(-1, LVNI_SELECTED);
    // Above 0 excludes both -1, no selection, and row 0, which has nothing to configure.
    configureButton.EnableWindow(selected > 0 && compressorMoniker && compressorFilter);
}

void CFiltersDlg::OnSelectionChanged() {
    // Dropped first, so a lost selection, row 0 or a failed bind leaves nothing of the previous
    // compressor. Moving between rows can call this once for the row left and once for the row
    // entered.
    compressorFilter.Reset();
    compressorMoniker.Reset();
    const int selected = list.GetNextItem(-1, LVNI_SELECTED);
    if (selected >= 0) {
        const CString chosen = list.GetItemText(selected, 0);
        // The choice counts at once; closing the dialog, by OK or not, keeps it.
        WriteProfileText(window->group, L"encoder", chosen);
        zt::com::ComPtr<IMoniker> moniker;
        // The moniker is kept only after the filter was created from it, which keeps the two
        // members in step.
        if (selected != 0 && window->FindCompressorMoniker(chosen, moniker.Put()) &&
            SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, compressorFilter.PutVoid())))
            compressorMoniker = moniker;
        if (!compressorMoniker) compressorFilter.Reset();
    }
    EnableConfigure();
}

void CFiltersDlg::OnConfigure() {
    if (!compressorFilter) return;
    CWnd* parent = GetParent();
    HWND owner = parent ? parent->GetSafeHwnd() : nullptr;
    zt::com::ComPtr<ISpecifyPropertyPages> pages;
    zt::com::ComPtr<IAMVfwCompressDialogs> dialogs;
    // Property pages are preferred; the older Video for Windows dialog serves only filters that do
    // not offer them.
    if (SUCCEEDED(compressorFilter.As(IID_ISpecifyPropertyPages, &pages))) {
        CAUUID list{};
        if (SUCCEEDED(pages->GetPages(&list))) {
            FILTER_INFO info{};
            compressorFilter->QueryFilterInfo(&info);
            // QueryFilterInfo adds a reference to the graph it returns. Only the name is used
            // here, so that reference is given back at once.
            if (info.pGraph) info.pGraph->Release();
            IUnknown* object = compressorFilter.Get();
            OleCreatePropertyFrame(owner, 30, 30, info.achName, 1, &object, list.cElems, list.pElems, 0, 0,
                                   nullptr);
            // GetPages allocated the page array, and the caller has to free it.
            CoTaskMemFree(list.pElems);
        }
    } else if (SUCCEEDED(compressorFilter.As(IID_IAMVfwCompressDialogs, &dialogs))) {
        dialogs->ShowDialog(VfwCompressDialog_Config, owner ? owner : ::GetDesktopWindow());
    }
}

void CFiltersDlg::OnClose(int result) {
    list.DeleteAllItems();
    compressorFilter.Reset();
    compressorMoniker.Reset();
    EndDialog(result);
}

BOOL CFiltersDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDOK:
    case IDCANCEL:
        // Both buttons close through OnClose, so the filter is released before the dialog ends;
        // only the result code differs.
        OnClose(LOWORD(wParam));
        return TRUE;
    case IDC_FILTERS_CONFIGURE:
        OnConfigure();
        return TRUE;
    default:
        return CDialog::OnCommand(wParam, lParam);
    }
}

BOOL CFiltersDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == IDC_FILTERS_LIST && header->code == static_cast<UINT>(LVN_ITEMCHANGED)) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
        // The exclusive or keeps the bits that changed. With focused as 1 and selected as 2, going
        // from 0 to 1 is ignored, while 0 to 3 counts as a selection change.
        if ((change->uChanged & LVIF_STATE) && ((change->uOldState ^ change->uNewState) & LVIS_SELECTED))
            OnSelectionChanged();
        if (result) *result = 0;
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}
