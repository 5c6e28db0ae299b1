// The framework's object model: CObject and its runtime classes, the diagnostic macros,
// the exception classes and the geometry classes. Thread-safe: runtime classes are
// constant data; an exception object belongs to the thread that caught it.
#pragma once

#include <windows.h>
#include <user/winuser.h>

#include "atltypes.h"

using PUINT = UINT*;

// Exported classes and functions: the framework and its deliverables are shared libraries
// that export their designed surface, so every export form means default visibility.
#define AFX_EXT_CLASS __attribute__((visibility("default")))
#define AFX_EXT_API __attribute__((visibility("default")))
#define AFX_EXT_DATA __attribute__((visibility("default")))
#define AFX_CLASS_EXPORT __attribute__((visibility("default")))
#define AFX_CLASS_IMPORT
#define AFX_API_EXPORT __attribute__((visibility("default")))
#define AFX_API_IMPORT
#define AFX_DATA_EXPORT __attribute__((visibility("default")))
#define AFX_DATA_IMPORT
#define AFXAPI
#define PASCAL
#define AFX_CDECL
#define AFX_MSG_CALL

// Module state. A process here has one framework state, shared by the program and its
// libraries, so switching it costs nothing.
struct AFX_MODULE_STATE {};
AFX_MODULE_STATE* AfxGetStaticModuleState();
AFX_MODULE_STATE* AfxGetModuleState();
#define AFX_MANAGE_STATE(p) ((void)(p))

// Diagnostics. ASSERT checks only in debug builds; VERIFY always evaluates its argument.
#ifdef _DEBUG
#define ASSERT(f) ((f) ? (void)0 : ::zt::mfc::AssertFailed(__FILE__, __LINE__, #f))
#else
#define ASSERT(f) ((void)0)
#endif
#define VERIFY(f) ((f) ? (void)0 : ASSERT(FALSE))
#define ASSERT_VALID(p) ((void)(p))
#define ASSERT_KINDOF(c, p) ASSERT((p)->IsKindOf(RUNTIME_CLASS(c)))
#define TRACE(...) ((void)0)
#define ENSURE(f) ((void)(f))
#define DEBUG_NEW new

namespace zt::mfc {
[[noreturn]] void AssertFailed(const char* file, int line, const char* expression);
} // namespace zt::mfc

class CObject;
class CDumpContext {};

// A message box through the responder; the result is the button chosen (IDOK, ...).
int AFXAPI AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);

// The description of a class: its name, its size, its base and, for classes that can be
// made by name, its factory.
struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    // A new object of the class, or NULL when the class cannot be made dynamically.
    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* cls) const;
    virtual void AssertValid() const {}
    virtual void Dump(CDumpContext&) const {}

    static const CRuntimeClass classCObject;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(class_name) (const_cast<CRuntimeClass*>(&class_name::class##class_name))

#define DECLARE_DYNAMIC(class_name)                                                                          \
public:                                                                                                      \
    static const CRuntimeClass class##class_name;                                                            \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name)                                                                        \
    DECLARE_DYNAMIC(class_name)                                                                              \
    static CObject* PASCAL CreateObject();

#define ZT_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, factory)                                      \
    const CRuntimeClass class_name::class##class_name = {#class_name, static_cast<int>(sizeof(class_name)),  \
                                                         0xFFFF, factory, RUNTIME_CLASS(base_class_name)};   \
    CRuntimeClass* class_name::GetRuntimeClass() const {                                                     \
        return RUNTIME_CLASS(class_name);                                                                    \
    }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                                       \
    ZT_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                                     \
    CObject* PASCAL class_name::CreateObject() {                                                             \
        return new class_name;                                                                               \
    }                                                                                                        \
    ZT_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, class_name::CreateObject)

#define DYNAMIC_DOWNCAST(class_name, object)                                                                 \
    (static_cast<class_name*>(::zt::mfc::ObjectOfKind(RUNTIME_CLASS(class_name), object)))
#define STATIC_DOWNCAST(class_name, object) (static_cast<class_name*>(object))

namespace zt::mfc {
// The object when it is of the class, else NULL.
inline CObject* ObjectOfKind(const CRuntimeClass* cls, CObject* object) {
    return object != nullptr && object->IsKindOf(cls) ? object : nullptr;
}
} // namespace zt::mfc

// Exceptions are thrown as pointers (throw new CFileException(...)) and caught as pointers;
// the catcher calls Delete().
class CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    explicit CException(BOOL autoDelete = TRUE) : m_bAutoDelete(autoDelete) {}
    // Deletes the object when it was made on the heap to be thrown.
    void Delete();
    // Copies the message into buffer (at most maxChars with its terminator).
    virtual BOOL GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT helpContext = nullptr) const;
    // Shows the message in a message box through the responder; nType is the box's style.
    virtual int ReportError(UINT nType = MB_OK, UINT messageId = 0);

    BOOL m_bAutoDelete;
};

class CSimpleException : public CException {
    DECLARE_DYNAMIC(CSimpleException)
public:
    using CException::CException;
};

class CMemoryException : public CSimpleException {
    DECLARE_DYNAMIC(CMemoryException)
public:
    CMemoryException() = default;
    BOOL GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT helpContext = nullptr) const override;
};

// CFileException comes with CFile (win/cfile.h).

[[noreturn]] void AFXAPI AfxThrowFileException(int cause, LONG osError = -1, LPCTSTR fileName = nullptr);
[[noreturn]] void AFXAPI AfxThrowMemoryException();

#define TRY try
#define CATCH(class_name, e) catch (class_name * e)
#define AND_CATCH(class_name, e) catch (class_name * e)
#define END_CATCH
#define CATCH_ALL(e) catch (CException * e)
#define AND_CATCH_ALL(e) catch (CException * e)
#define END_CATCH_ALL
#define THROW(e) throw e
#define THROW_LAST() throw
