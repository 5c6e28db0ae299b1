// CObject, runtime classes and the exception classes.
#include "afx/object.h"
#include "afx/cfile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>

// The root of the class chain: its null base pointer ends the walk in IsDerivedFrom, and its null
// factory makes CreateObject return nullptr.
const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr,
                                             nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const {
    return RUNTIME_CLASS(CObject);
}

BOOL CObject::IsKindOf(const CRuntimeClass* cls) const {
    return GetRuntimeClass()->IsDerivedFrom(cls);
}

CObject* CRuntimeClass::CreateObject() const {
    return m_pfnCreateObject != nullptr ? m_pfnCreateObject() : nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    if (base == nullptr) return FALSE;
    // Descriptors are compared by address, not by name, so a class must have a single one. The
    // walk starts at this class itself, so a class counts as derived from itself.
    for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass)
        if (c == base) return TRUE;
    return FALSE;
}

// These link each class to its base, so IsKindOf on a CMemoryException also holds for
// CSimpleException, CException and CObject.
IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CSimpleException, CException)
IMPLEMENT_DYNAMIC(CMemoryException, CSimpleException)
IMPLEMENT_DYNAMIC(CFileException, CException)

namespace {
// Atomic, so one thread may set it while another reports an error. Null sends reports to stderr.
std::atomic<zt::win::ExceptionReporter> reporter{nullptr};

// The common ending of the GetErrorMessage overrides. Text that does not fit is cut: with maxChars
// 5, "Out of memory." becomes "Out " and a terminator.
BOOL CopyMessage(const CString& text, LPWSTR buffer, UINT maxChars, PUINT helpContext) {
    if (helpContext != nullptr) *helpContext = 0;
    if (buffer == nullptr || maxChars == 0) return FALSE;
    // One place is kept for the terminator. maxChars 0 was refused above, so the subtraction
    // cannot wrap round.
    const UINT n = std::min<UINT>(static_cast<UINT>(text.GetLength()), maxChars - 1);
    std::wmemcpy(buffer, text.GetString(), n);
    buffer[n] = L'\0';
    return TRUE;
}
} // namespace

namespace zt::win {
void SetExceptionReporter(ExceptionReporter r) {
    reporter = r;
}
} // namespace zt::win

void CException::Delete() {
    // An object with m_bAutoDelete set must come from new, and nobody may touch it after this
    // call. Others are left to their owner.
    if (m_bAutoDelete) delete this;
}

BOOL CException::GetErrorMessage(LPWSTR buffer, UINT maxChars, PUINT helpContext) const {
    if (helpContext != nullptr) *helpContext = 0;
    // The base class has no text, yet a caller that ignores the FALSE still finds a terminated,
    // empty string.
    if (buffer != nullptr && maxChars > 0) buffer[0] = L'\0';
    return FALSE;
}

int CException::ReportError(UINT nType, UINT) {
    wchar_t text[512];
    if (!GetErrorMessage(text, _countof(text))) std::wcscpy(text, L"No error message is available.");
    // Loaded once, so the pointer tested is the pointer called even if SetExceptionReporter runs
    // in between.
    if (zt::win::ExceptionReporter r = reporter.load()) return r(text, nType);
    std::fprintf(stderr, "%ls\n", text);
    return 1; // IDOK
}

BOOL CMemoryException::GetErrorMessage(LPWSTR buffer, UINT maxChars, PUINT helpContext) const {
    return CopyMessage(L"Out of memory.", buffer, maxChars, helpContext);
}

BOOL CFileException::GetErrorMessage(LPWSTR buffer, UINT maxChars, PUINT helpContext) const {
    const CString name = m_strFileName.IsEmpty() ? CString(L"an unnamed file") : m_strFileName;
    // Stays in force for genericException and for a cause that has no case below.
    const wchar_t* pattern = L"An unexpected error occurred while accessing %s.";
    switch (m_cause) {
    case fileNotFound:
        pattern = L"%s was not found.";
        break;
    case badPath:
        pattern = L"%s contains an invalid path.";
        break;
    case tooManyOpenFiles:
        pattern = L"%s could not be opened because there are too many open files.";
        break;
    case accessDenied:
        pattern = L"Access to %s was denied.";
        break;
    case invalidFile:
        pattern = L"An invalid file handle was associated with %s.";
        break;
    case removeCurrentDir:
        pattern = L"%s could not be removed because it is the current directory.";
        break;
    case directoryFull:
        pattern = L"%s could not be created because the directory is full.";
        break;
    case badSeek:
        pattern = L"Seek failed on %s.";
        break;
    case hardIO:
        pattern = L"A hardware I/O error was reported while accessing %s.";
        break;
    case sharingViolation:
        pattern = L"A sharing violation occurred while accessing %s.";
        break;
    case lockViolation:
        pattern = L"A locking violation occurred while accessing %s.";
        break;
    case diskFull:
        pattern = L"Disk full while accessing %s.";
        break;
    case endOfFile:
        pattern = L"An attempt was made to access %s past its end.";
        break;
    default:
        break;
    }
    CString text;
    // The name is the only argument, so each pattern must hold exactly one %s.
    text.Format(pattern, name.GetString());
    return CopyMessage(text, buffer, maxChars, helpContext);
}

void AFXAPI AfxThrowMemoryException() {
    throw new CMemoryException;
}
