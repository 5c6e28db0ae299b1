// Documents, views and the document templates.
#include "afx/frame.h"
#include "afx/winapp.h"
#include "app_internal.h"

#include <algorithm>

// Ties documents to their views, and both to the templates that create them. OpenDocumentFile
// makes a document, then a frame that receives a CCreateContext; a view created with that context
// adds itself to the document. The document lists its views and each listed view points back, so
// both ends are changed together. Lifetime follows the windows: a view is deleted with its window
// and leaves its document, and the last one to leave closes an auto-delete document. Commands a
// view does not handle go on to its document, then to the template.
IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)
IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)

// CDocument

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
END_MESSAGE_MAP()

CDocument::CDocument() = default;

CDocument::~CDocument() {
    // Views still attached lose their document.
    for (CView* view : m_viewList)
        view->m_pDocument = nullptr;
    // The template has to forget the document, or CSingleDocTemplate would keep a pointer to a
    // deleted object.
    if (m_pDocTemplate != nullptr) m_pDocTemplate->RemoveDocument(this);
}

BOOL CDocument::OnNewDocument() {
    // The same object may already hold an earlier document, since the single-document template
    // reuses it.
    DeleteContents();
    m_strPathName.Empty();
    SetModifiedFlag(FALSE);
    return TRUE;
}

// Reads nothing from the path; it empties the document, and loading is up to an override.
BOOL CDocument::OnOpenDocument(LPCTSTR) {
    DeleteContents();
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CDocument::OnCloseDocument() {
    const BOOL autoDelete = m_bAutoDelete;
    // With the flag still set, the last view to leave would come back here through
    // OnChangedViewList and delete the document in the middle of the loop.
    m_bAutoDelete = FALSE; // not while the frames go
    // Destroying a frame takes views out of this list, so the loop starts from the front again
    // instead of holding an iterator.
    while (!m_viewList.empty()) {
        CView* view = m_viewList.front();
        CFrameWnd* frame = view->GetParentFrame();
        if (frame != nullptr)
            frame->DestroyWindow();
        else
            view->DestroyWindow();
        // A view whose window was not destroyed leaves the list here.
        std::erase(m_viewList, view);
    }
    m_bAutoDelete = autoDelete;
    DeleteContents();
    // An auto-delete document is gone after this, so callers must not use their pointer again.
    if (m_bAutoDelete) delete this;
}

void CDocument::SetTitle(LPCTSTR title) {
    m_strTitle = title;
    for (CView* view : m_viewList) {
        if (CFrameWnd* frame = view->GetParentFrame()) frame->OnUpdateFrameTitle(TRUE);
    }
}

void CDocument::SetPathName(LPCTSTR pathName, BOOL addToMRU) {
    m_strPathName = pathName;
    // The title is what follows the last separator of either kind: in "C:\docs\a.txt" it is at 7,
    // and Mid(8) gives "a.txt". Without a separator the result is -1, and Mid(0) keeps the whole
    // name.
    const int slash = std::max(m_strPathName.ReverseFind(L'\\'), m_strPathName.ReverseFind(L'/'));
    SetTitle(m_strPathName.Mid(slash + 1));
    if (addToMRU) {
        if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(pathName);
    }
}

void CDocument::AddView(CView* view) {
    // A null view or one already listed is ignored; a second entry would upset the walk over the
    // views.
    if (view == nullptr || std::find(m_viewList.begin(), m_viewList.end(), view) != m_viewList.end()) return;
    m_viewList.push_back(view);
    view->m_pDocument = this;
    OnChangedViewList();
}

void CDocument::RemoveView(CView* view) {
    if (std::find(m_viewList.begin(), m_viewList.end(), view) == m_viewList.end()) return;
    std::erase(m_viewList, view);
    // Both ends are unlinked before OnChangedViewList, which may delete this document; nothing
    // after it touches a member.
    view->m_pDocument = nullptr;
    OnChangedViewList();
}

void CDocument::OnChangedViewList() {
    // The last view going takes an auto-delete document with it.
    if (m_viewList.empty() && m_bAutoDelete) OnCloseDocument();
}

// A position is the view's index plus one, so that null can mean the end. With two views it runs
// 1, 2, null.
POSITION CDocument::GetFirstViewPosition() const {
    return m_viewList.empty() ? nullptr : reinterpret_cast<POSITION>(static_cast<UINT_PTR>(1));
}

CView* CDocument::GetNextView(POSITION& position) const {
    const auto index = reinterpret_cast<UINT_PTR>(position) - 1;
    // A null position makes the index above wrap round, so it is tested before the list is read. A
    // position past the end, left over from a longer list, also gives null.
    if (position == nullptr || index >= m_viewList.size()) {
        position = nullptr;
        return nullptr;
    }
    position = index + 1 < m_viewList.size() ? reinterpret_cast<POSITION>(index + 2) : nullptr;
    return m_viewList[index];
}

BOOL CDocument::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return m_pDocTemplate != nullptr && m_pDocTemplate->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// CView

BEGIN_MESSAGE_MAP(CView, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_MOUSEACTIVATE()
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
END_MESSAGE_MAP()

CView::CView() = default;

CView::~CView() {
    // Leaving the list here keeps the document from holding a pointer to a deleted view.
    if (m_pDocument != nullptr) m_pDocument->RemoveView(this);
}

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
    // Applies when a derived class has not chosen a window class; the white brush is then the
    // background.
    if (cs.lpszClass == nullptr)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, nullptr,
                                           static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    return TRUE;
}

int CView::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    // The creation parameter is taken for a CCreateContext without a check, so code that creates a
    // view must pass one or null.
    auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
    if (context != nullptr && context->m_pCurrentDoc != nullptr) context->m_pCurrentDoc->AddView(this);
    return 0;
}

void CView::OnDestroy() {
    CFrameWnd* frame = GetParentFrame();
    // The frame must drop its active view before the object goes, or it would be left with a
    // dangling pointer.
    if (frame != nullptr && frame->GetActiveView() == this) frame->SetActiveView(nullptr, FALSE);
    CWnd::OnDestroy();
}

// Runs after the last message of the window, so a view must be created with new and must not be
// deleted by its creator.
void CView::PostNcDestroy() {
    // Views belong to their windows.
    delete this;
}

void CView::OnPaint() {
    CPaintDC dc(this);
    OnPrepareDC(&dc);
    OnDraw(&dc);
}

LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

// Passes no sender and no hint, which OnUpdate answers by repainting the whole view.
void CView::OnInitialUpdate() {
    OnUpdate(nullptr, 0, nullptr);
}

void CView::OnUpdate(CView*, LPARAM, CObject*) {
    Invalidate(TRUE);
}

void CView::OnActivateView(BOOL activate, CView*, CView*) {
    if (!activate) return;
    CWnd* top = GetTopLevelParent();
    // The focus is taken only when the top-level window is the active one, so activating a view in
    // a background frame does not pull the focus there.
    if (top != nullptr && ::GetActiveWindow() == top->m_hWnd) SetFocus();
}

int CView::OnMouseActivate(CWnd* desktopWnd, UINT hitTest, UINT message) {
    const int result = CWnd::OnMouseActivate(desktopWnd, hitTest, message);
    // The base class has decided that the click must not activate, so the active view stays as it
    // is.
    if (result == MA_NOACTIVATE || result == MA_NOACTIVATEANDEAT) return result;
    CFrameWnd* frame = GetParentFrame();
    if (frame == nullptr) return result;
    // The active view that lost the focus takes it again; another view becomes the active one.
    const HWND focus = ::GetFocus();
    // Focus in one of the view's child windows counts as the view's own and is not taken away from
    // it.
    if (frame->GetActiveView() == this && focus != m_hWnd && !::IsChild(m_hWnd, focus))
        OnActivateView(TRUE, this, this);
    else
        frame->SetActiveView(this);
    return result;
}

BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return m_pDocument != nullptr && m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// CDocTemplate

CDocTemplate::CDocTemplate(UINT idResource, CRuntimeClass* docClass, CRuntimeClass* frameClass,
                           CRuntimeClass* viewClass)
    : m_nIDResource(idResource), m_pDocClass(docClass), m_pFrameClass(frameClass), m_pViewClass(viewClass) {}

CDocTemplate::~CDocTemplate() = default;

CDocument* CDocTemplate::CreateNewDocument() {
    if (m_pDocClass == nullptr) return nullptr;
    CObject* object = m_pDocClass->CreateObject();
    // The class comes from run-time data, so the object's kind is checked before the cast; one of
    // the wrong kind is deleted.
    if (object == nullptr || !object->IsKindOf(RUNTIME_CLASS(CDocument))) {
        delete object;
        return nullptr;
    }
    auto* doc = static_cast<CDocument*>(object);
    // A virtual call: CSingleDocTemplate also records the document as its only one here.
    AddDocument(doc);
    return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CFrameWnd* other) {
    if (m_pFrameClass == nullptr) return nullptr;
    // The context lives on the stack and is valid during LoadFrame; a window that needs its
    // contents later must copy them while it is being created.
    CCreateContext context;
    context.m_pCurrentFrame = other;
    context.m_pCurrentDoc = doc;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pNewDocTemplate = this;
    CObject* object = m_pFrameClass->CreateObject();
    if (object == nullptr || !object->IsKindOf(RUNTIME_CLASS(CFrameWnd))) {
        delete object;
        return nullptr;
    }
    auto* frame = static_cast<CFrameWnd*>(object);
    // A frame that fails to load has already deleted itself (PostNcDestroy).
    if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context))
        return nullptr;
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible) {
    frame->InitialUpdateFrame(doc, makeVisible);
}

void CDocTemplate::SetDefaultTitle(CDocument* doc) {
    doc->SetTitle(L"Untitled");
}

void CDocTemplate::AddDocument(CDocument* doc) {
    doc->m_pDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* doc) {
    doc->m_pDocTemplate = nullptr;
}

void CDocTemplate::CloseAllDocuments(BOOL) {
    for (POSITION pos = GetFirstDocPosition(); pos != nullptr;) {
        CDocument* doc = GetNextDoc(pos);
        doc->OnCloseDocument();
        pos = GetFirstDocPosition(); // the list changed
    }
}

BOOL CDocTemplate::SaveAllModified() {
    // Stops at the first document that refuses; those asked before it may have been saved already.
    for (POSITION pos = GetFirstDocPosition(); pos != nullptr;)
        if (!GetNextDoc(pos)->SaveModified()) return FALSE;
    return TRUE;
}

// CSingleDocTemplate

CSingleDocTemplate::CSingleDocTemplate(UINT idResource, CRuntimeClass* docClass, CRuntimeClass* frameClass,
                                       CRuntimeClass* viewClass)
    : CDocTemplate(idResource, docClass, frameClass, viewClass) {}

CSingleDocTemplate::~CSingleDocTemplate() {
    if (m_pOnlyDoc != nullptr) {
        CDocument* doc = m_pOnlyDoc;
        // Both links are cut before the delete, so the document's destructor does not call back
        // into a template that is being destroyed. A document without auto-delete is just unlinked
        // and stays alive.
        m_pOnlyDoc = nullptr;
        doc->m_pDocTemplate = nullptr;
        if (doc->m_bAutoDelete) delete doc;
    }
}

void CSingleDocTemplate::AddDocument(CDocument* doc) {
    CDocTemplate::AddDocument(doc);
    m_pOnlyDoc = doc;
}

void CSingleDocTemplate::RemoveDocument(CDocument* doc) {
    // A document other than the recorded one leaves the record alone.
    if (m_pOnlyDoc == doc) m_pOnlyDoc = nullptr;
    CDocTemplate::RemoveDocument(doc);
}

POSITION CSingleDocTemplate::GetFirstDocPosition() const {
    // With one document at most, its pointer serves as the position, and GetNextDoc sets the
    // position to null straight away.
    return m_pOnlyDoc != nullptr ? reinterpret_cast<POSITION>(m_pOnlyDoc) : nullptr;
}

CDocument* CSingleDocTemplate::GetNextDoc(POSITION& position) const {
    CDocument* doc = reinterpret_cast<CDocument*>(position);
    position = nullptr;
    return doc;
}

// Opens a path, or makes a new document when the path is null. Null is returned when the user's
// unsaved changes stand in the way, when creation fails or when the document refuses; a frame made
// in this call is then destroyed, while a reused one stays.
CDocument* CSingleDocTemplate::OpenDocumentFile(LPCTSTR pathName, BOOL makeVisible) {
    CDocument* doc = m_pOnlyDoc;
    CFrameWnd* frame = nullptr;
    bool created = false;
    if (doc != nullptr) {
        // One document at a time: the open one is reused.
        if (!doc->SaveModified()) return nullptr;
        POSITION pos = doc->GetFirstViewPosition();
        // The frame is found through the first view. A document without views leaves it null, and
        // the initial update at the end is skipped.
        if (CView* view = doc->GetNextView(pos)) frame = view->GetParentFrame();
    } else {
        doc = CreateNewDocument();
        if (doc == nullptr) return nullptr;
        created = true;
        frame = CreateNewFrame(doc, nullptr);
        if (frame == nullptr) {
            delete doc;
            return nullptr;
        }
    }
    if (pathName == nullptr) {
        // Set before OnNewDocument, so an override can still choose another title.
        SetDefaultTitle(doc);
        if (!doc->OnNewDocument()) {
            if (created) frame->DestroyWindow(); // takes the document along
            return nullptr;
        }
    } else {
        if (!doc->OnOpenDocument(pathName)) {
            if (created) frame->DestroyWindow();
            return nullptr;
        }
        doc->SetPathName(pathName);
    }
    CWinThread* thread = AfxGetThread();
    // The first frame becomes the thread's main window unless the program has already set one.
    if (created && thread != nullptr && thread->m_pMainWnd == nullptr) thread->m_pMainWnd = frame;
    // Comes last, so the views are first updated when the document already has its contents and
    // title.
    if (frame != nullptr) InitialUpdateFrame(frame, doc, makeVisible);
    return doc;
}

// The application's templates

namespace zt::mfc {
void DeleteDocTemplate(CDocTemplate* docTemplate) {
    delete docTemplate;
}
} // namespace zt::mfc

void CWinApp::AddDocTemplate(CDocTemplate* pTemplate) {
    // Order matters: ProcessShellCommand uses the template added first.
    if (pTemplate != nullptr) m_templates.push_back(pTemplate);
}

void CWinApp::CloseAllDocuments(BOOL endSession) {
    for (CDocTemplate* t : m_templates)
        t->CloseAllDocuments(endSession);
}

BOOL CWinApp::SaveAllModified() {
    for (CDocTemplate* t : m_templates)
        if (!t->SaveAllModified()) return FALSE;
    return TRUE;
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
    switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
        // A null path asks for a new document. With no template registered the result is FALSE,
        // without touching the empty list.
        return !m_templates.empty() && m_templates.front()->OpenDocumentFile(nullptr) != nullptr;
    case CCommandLineInfo::FileOpen:
        return !m_templates.empty() && m_templates.front()->OpenDocumentFile(info.m_strFileName) != nullptr;
    case CCommandLineInfo::FileNothing:
        return TRUE;
    default:
        return FALSE;
    }
}
