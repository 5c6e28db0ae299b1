// The property grid: a child control that shows named values in rows, grouped under
// collapsible group rows or sorted in one list, with a description area below and in-place
// editors (an edit box, a combo box for option lists, a button cell) in the value column.
// When the user changes a value, the grid's owner receives AFX_WM_PROPERTY_CHANGED
// (wParam: the grid's control id, lParam: the property).
// Thread rule: the grid and its properties live on the grid window's thread.
#pragma once

#include "afxwin.h"
#include "afxdlgs.h"
#include "afx/olevariant.h"

#include <vector>

class CMFCPropertyGridCtrl;

// The registered message a grid sends its owner after the user changed a value.
extern AFX_EXT_DATA const UINT AFX_WM_PROPERTY_CHANGED;

// One row: a group (a caption with sub-items), or a value with optional options and sub-items.
// A property owns its sub-items and deletes them with itself.
class AFX_EXT_CLASS CMFCPropertyGridProperty : public CObject {
    DECLARE_DYNAMIC(CMFCPropertyGridProperty)
    friend class CMFCPropertyGridCtrl;

public:
    // A group row; with isValueList the row is a value whose text joins its sub-items'.
    explicit CMFCPropertyGridProperty(const CString& groupName, DWORD_PTR data = 0, BOOL isValueList = FALSE);
    // A value row. VT_BOOL values edit as a choice of the grid's two switch texts.
    CMFCPropertyGridProperty(const CString& name, const COleVariant& value, LPCTSTR description = nullptr,
                             DWORD_PTR data = 0);
    ~CMFCPropertyGridProperty() override;
    CMFCPropertyGridProperty(const CMFCPropertyGridProperty&) = delete;
    CMFCPropertyGridProperty& operator=(const CMFCPropertyGridProperty&) = delete;

    // Sub-items: the property takes ownership. FALSE for NULL, for a sub-item already placed
    // elsewhere, and for adding to a plain value row.
    BOOL AddSubItem(CMFCPropertyGridProperty* subItem);
    int GetSubItemsCount() const { return static_cast<int>(m_lstSubItems.size()); }
    CMFCPropertyGridProperty* GetSubItem(int index) const;
    CMFCPropertyGridProperty* GetParent() const { return m_pParent; }

    // Options: the values the row offers in its drop-down list.
    BOOL AddOption(LPCTSTR option, BOOL insertUnique = TRUE);
    int GetOptionCount() const { return static_cast<int>(m_lstOptions.size()); }
    // Whether text may be typed (with options: whether the list accepts text that is not an option).
    void AllowEdit(BOOL allow = TRUE) { m_bAllowEdit = allow; }

    void SetName(LPCTSTR name, BOOL redraw = TRUE);
    LPCTSTR GetName() const { return m_strName; }
    void SetDescription(const CString& description) { m_strDescr = description; }
    const CString& GetDescription() const { return m_strDescr; }
    void SetData(DWORD_PTR data) { m_dwData = data; }
    DWORD_PTR GetData() const { return m_dwData; }

    virtual const COleVariant& GetValue() const { return m_varValue; }
    // Takes the value (converted to the row's type when the types differ and it converts); an
    // open editor keeps its text.
    virtual void SetValue(const COleVariant& value);
    const COleVariant& GetOriginalValue() const { return m_varValueOrig; }
    // Whether the user changed the value away from the original value (values set by code
    // do not count).
    BOOL IsModified() const { return m_bIsModified; }

    BOOL IsGroup() const { return m_bGroup && !m_bIsValueList; }
    BOOL IsValueList() const { return m_bIsValueList; }
    void Expand(BOOL expand = TRUE);
    BOOL IsExpanded() const { return m_bExpanded; }
    // Whether the row has sub-items to show or hide.
    BOOL IsExpandable() const { return !m_lstSubItems.empty() || IsGroup(); }
    void Show(BOOL show = TRUE, BOOL adjustLayout = TRUE);
    BOOL IsVisible() const { return m_bIsVisible; }
    BOOL Enable(BOOL enable = TRUE);
    BOOL IsEnabled() const { return m_bEnabled; }
    BOOL IsSelected() const;
    BOOL IsInPlaceEditing() const { return m_bInPlaceEdit; }
    // The row's place in the grid's client area (empty while not shown).
    CRect GetRect() const { return m_Rect; }
    CMFCPropertyGridCtrl* GetOwnerList() const { return m_pWndList; }
    void Redraw();

    // Drawing of the name and value cells, the button cell and the description area.
    virtual void OnDrawName(CDC* dc, CRect rect);
    virtual void OnDrawValue(CDC* dc, CRect rect);
    virtual void OnDrawButton(CDC* dc, CRect rect);
    virtual void OnDrawExpandBox(CDC* dc, CRect rect, BOOL opened);
    virtual void OnDrawDescription(CDC* dc, CRect rect);
    // The value's text as the row shows it.
    virtual CString FormatProperty();
    // Whether the value cell has a button at its right.
    virtual BOOL HasButton() const;
    // The user's actions on the row (points in the grid's client coordinates). OnClickValue
    // comes before any editor opens: TRUE means the row took the click and no editor opens.
    // OnDblClk: TRUE when the row acted on the double click.
    virtual void OnClickButton(CPoint point);
    virtual BOOL OnClickValue(UINT message, CPoint point);
    virtual BOOL OnDblClk(CPoint point);
    virtual void OnClickName(CPoint point);
    // Editing: OnEdit opens the in-place editor; OnUpdateValue takes its text into the value
    // (FALSE refuses a text that does not fit the value's type, and the editor stays);
    // OnEndEdit closes the editor.
    virtual BOOL OnEdit(LPPOINT point);
    virtual BOOL OnUpdateValue();
    virtual BOOL OnEndEdit();
    // The drop-down list's selection changed.
    virtual void OnSelectCombo();
    // Reads text into the value as the value's type; FALSE when it does not parse.
    virtual BOOL TextToVar(const CString& text);

    CWnd* GetInPlaceWnd() const { return m_pWndInPlace; }
    CComboBox* GetComboWnd() const { return m_pWndCombo; }

protected:
    virtual CWnd* CreateInPlaceEdit(CRect rect, BOOL& defaultFormat);
    virtual CComboBox* CreateCombo(CWnd* parent, CRect rect);
    // The options a drop-down offers: the switch texts for VT_BOOL, else the option list.
    std::vector<CString> EditOptions() const;
    // The value cell's text area (without the button).
    CRect ValueRect() const;
    void SetOwnerList(CMFCPropertyGridCtrl* grid);
    void UpdateModified();

    CString m_strName;
    CString m_strDescr;
    COleVariant m_varValue;
    COleVariant m_varValueOrig;
    DWORD_PTR m_dwData = 0;
    std::vector<CMFCPropertyGridProperty*> m_lstSubItems; // owned
    std::vector<CString> m_lstOptions;
    CMFCPropertyGridProperty* m_pParent = nullptr; // the owning row; cleared when removed
    CMFCPropertyGridCtrl* m_pWndList = nullptr;    // the grid; set when added, cleared with it
    CWnd* m_pWndInPlace = nullptr;                 // the open editor, owned while editing
    CComboBox* m_pWndCombo = nullptr;              // the editor when it is a drop-down list
    CRect m_Rect;                                  // set by the grid's layout
    BOOL m_bGroup = FALSE;
    BOOL m_bIsValueList = FALSE;
    BOOL m_bExpanded = TRUE;
    BOOL m_bEnabled = TRUE;
    BOOL m_bAllowEdit = TRUE;
    BOOL m_bIsVisible = TRUE;
    BOOL m_bInPlaceEdit = FALSE;
    BOOL m_bIsModified = FALSE;
    int m_nDepth = 0; // set by the grid's layout
};

// A row whose value is a file or folder path, with a button that asks for one through the
// open/save file dialog or the folder picker.
class AFX_EXT_CLASS CMFCPropertyGridFileProperty : public CMFCPropertyGridProperty {
    DECLARE_DYNAMIC(CMFCPropertyGridFileProperty)
public:
    CMFCPropertyGridFileProperty(const CString& name, BOOL openFileDialog, const CString& fileName,
                                 LPCTSTR defaultExt = nullptr,
                                 DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                                 LPCTSTR filter = nullptr, LPCTSTR description = nullptr, DWORD_PTR data = 0);
    CMFCPropertyGridFileProperty(const CString& name, const CString& folderName, DWORD_PTR data = 0,
                                 LPCTSTR description = nullptr);

    BOOL HasButton() const override { return TRUE; }
    void OnClickButton(CPoint point) override;

protected:
    BOOL m_bIsFolder;
    BOOL m_bOpenFileDialog;
    DWORD m_dwFileOpenFlags;
    CString m_strDefExt;
    CString m_strFilter;
};

class AFX_EXT_CLASS CMFCPropertyGridCtrl : public CWnd {
    DECLARE_DYNAMIC(CMFCPropertyGridCtrl)
    friend class CMFCPropertyGridProperty;

public:
    CMFCPropertyGridCtrl();
    ~CMFCPropertyGridCtrl() override;

    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // Top-level rows; the grid owns them. The index, or -1 (NULL, or already in a grid).
    int AddProperty(CMFCPropertyGridProperty* property, BOOL redraw = TRUE, BOOL adjustLayout = TRUE);
    void RemoveAll();
    int GetPropertyCount() const { return static_cast<int>(m_lstProps.size()); }
    CMFCPropertyGridProperty* GetProperty(int index) const;
    // The row shown at the point (client coordinates), or NULL.
    CMFCPropertyGridProperty* HitTest(CPoint point) const;

    // Display switches.
    void EnableHeaderCtrl(BOOL enable = TRUE, LPCTSTR leftColumn = L"Property",
                          LPCTSTR rightColumn = L"Value");
    void EnableDescriptionArea(BOOL enable = TRUE);
    BOOL IsDescriptionArea() const { return m_bDescriptionArea; }
    void SetVSDotNetLook(BOOL set = TRUE);
    BOOL IsVSDotNetLook() const { return m_bVSDotNetLook; }
    void MarkModifiedProperties(BOOL mark = TRUE, BOOL redraw = TRUE);
    BOOL IsMarkModifiedProperties() const { return m_bMarkModifiedProperties; }
    void SetBoolLabels(LPCTSTR trueLabel, LPCTSTR falseLabel);
    LPCTSTR GetTrueLabel() const { return m_strTrue; }
    LPCTSTR GetFalseLabel() const { return m_strFalse; }
    // Sorted display: every value row in one list, ordered by CompareProperties.
    void SetAlphabeticMode(BOOL set = TRUE);
    BOOL IsAlphabeticMode() const { return m_bAlphabeticMode; }
    void ExpandAll(BOOL expand = TRUE);
    // Recomputes the rows' places (and the sorted order) and redraws.
    virtual void AdjustLayout();

    CMFCPropertyGridProperty* GetCurSel() const { return m_pSel; }
    // Selects a row (ending an edit first; refused while an edit cannot end).
    void SetCurSel(CMFCPropertyGridProperty* property, BOOL redraw = TRUE);
    void EnsureVisible(CMFCPropertyGridProperty* property, BOOL expandParents = FALSE);
    int GetLeftColumnWidth() const { return m_nLeftColumnWidth; }
    int GetRowHeight() const { return m_nRowHeight; }
    CFont& GetBoldFont() { return m_fontBold; }
    HFONT GetRegularFont() const;

    // Hooks. EditItem ends any edit through EndEditItem(TRUE) and starts one only when that
    // succeeded; EndEditItem(TRUE) fails, keeping the editor, while its text is refused.
    virtual void OnChangeSelection(CMFCPropertyGridProperty* newSel, CMFCPropertyGridProperty* oldSel);
    virtual BOOL EditItem(CMFCPropertyGridProperty* property, LPPOINT point = nullptr);
    virtual BOOL EndEditItem(BOOL updateData = TRUE);
    // Sends AFX_WM_PROPERTY_CHANGED to the owner; a change taken while the user ends an edit is
    // sent when the end of the edit (with any override of EndEditItem) is complete.
    virtual void OnPropertyChanged(CMFCPropertyGridProperty* property) const;
    // Draws one row and returns its count of drawn rows.
    virtual int OnDrawProperty(CDC* dc, CMFCPropertyGridProperty* property) const;
    // The sorted order: negative when p1 comes first. By name, ignoring case.
    virtual int CompareProperties(const CMFCPropertyGridProperty* p1,
                                  const CMFCPropertyGridProperty* p2) const;

    // Colours of the grid's parts.
    COLORREF GetBackgroundColor() const;
    COLORREF GetGroupBackgroundColor() const;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnDestroy();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnSettingChange(UINT flags, LPCTSTR section);
    afx_msg LRESULT OnSetFont(WPARAM font, LPARAM redraw);
    afx_msg LRESULT OnGetFont(WPARAM, LPARAM);
    afx_msg LRESULT OnCheckEditorFocus(WPARAM, LPARAM);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    DECLARE_MESSAGE_MAP()

    virtual void OnDrawList(CDC* dc);
    virtual void OnDrawDescription(CDC* dc, CRect rect);
    virtual void OnDrawHeader(CDC* dc, CRect rect);

private:
    struct Row {
        CMFCPropertyGridProperty* prop;
        int depth;
    };
    void BuildRows();
    void AddRows(CMFCPropertyGridProperty* prop, int depth);
    void CollectValues(CMFCPropertyGridProperty* prop, std::vector<CMFCPropertyGridProperty*>& out) const;
    void SortValues(std::vector<CMFCPropertyGridProperty*>& props) const;
    void UpdateFonts();
    void ForgetProperty(CMFCPropertyGridProperty* prop);
    // Whether the row is one of the grid's (compares pointers only).
    bool Holds(const CMFCPropertyGridProperty* prop) const;
    void MoveSelection(int delta);
    // Tab and Shift+Tab: the edit ends and the next (previous) row is selected.
    void TabTo(bool back);
    int RowIndex(const CMFCPropertyGridProperty* prop) const;
    void ToggleExpand(CMFCPropertyGridProperty* prop);
    // Ends the edit through EndEditItem, then tells the owner of the changes it took.
    BOOL EndEditAndNotify(BOOL updateData);
    CRect ListRect() const;
    int VisibleRowCount() const;

    std::vector<CMFCPropertyGridProperty*> m_lstProps; // owned top-level rows
    std::vector<Row> m_rows;                           // the rows shown, in order
    CMFCPropertyGridProperty* m_pSel = nullptr;        // the selected row; cleared when removed
    CString m_strTrue = L"True", m_strFalse = L"False";
    CString m_strHeaderLeft = L"Property", m_strHeaderRight = L"Value";
    BOOL m_bHeaderCtrl = TRUE;
    BOOL m_bDescriptionArea = FALSE;
    BOOL m_bVSDotNetLook = FALSE;
    BOOL m_bMarkModifiedProperties = FALSE;
    BOOL m_bAlphabeticMode = FALSE;
    HFONT m_hFont = nullptr; // WM_SETFONT's font; not owned
    CFont m_fontBold;
    int m_nRowHeight = 18;
    int m_nLeftColumnWidth = 0;
    int m_nFirstRow = 0; // the first row shown (vertical scrolling)
    int m_nDescrRows = 3;
    int m_nEndingEdit = 0;                                           // nested EndEditAndNotify calls
    mutable std::vector<CMFCPropertyGridProperty*> m_pendingChanges; // changes to tell after them
};
