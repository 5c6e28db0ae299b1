// CFiltersDlg: the compressor chooser. Lists "Uncompressed (RGB)" and the system's video
// compressors, offers the chosen compressor's configuration, and stores each selection as the
// group's "encoder" when it is made.
// Thread rule: modal on the capture window's thread.
#pragma once

#include "com/ptr.h"

#include <afxcmn.h>
#include <afxwin.h>
#include <dshow.h>

#include <vector>

class CAMCapWndBase;

constexpr UINT IDD_FILTERS = 9000;
constexpr UINT IDC_FILTERS_CONFIGURE = 9000;
constexpr UINT IDC_FILTERS_LIST = 9001;

class CFiltersDlg : public CDialog {
public:
    CFiltersDlg(CAMCapWndBase* window, CWnd* parent);

    CString titleCaption = L"Filters";
    CString okCaption = L"&Ok";
    CString cancelCaption = L"&Cancel";
    CString configureCaption = L"Configure...";
    std::vector<CString> compressorNames; // sorted
    CAMCapWndBase* window = nullptr;
    zt::com::ComPtr<IMoniker> compressorMoniker; // the selected compressor, unless item 0
    zt::com::ComPtr<IBaseFilter> compressorFilter;
    CButton configureButton;
    CListCtrl list;
    CButton okButton;

    static void RegisterTemplate();

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void OnSelectionChanged();
    void OnConfigure();
    void OnClose(int result);
    void EnableConfigure();
};
