// The framework's object model, shared by every family: CObject with its runtime classes, and
// the exception classes thrown as pointers. Runtime classes are constant data; an exception
// object belongs to the thread that caught it.
#pragma once

#include "afx/cstring.h"
#include "win/types.h"

using PUINT = UINT*;
#define AFXAPI
#define PASCAL

class CObject;
class CDumpContext {};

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
    (static_cast<class_name*>(::zt::win::ObjectOfKind(RUNTIME_CLASS(class_name), object)))
#define STATIC_DOWNCAST(class_name, object) (static_cast<class_name*>(object))

namespace zt::win {
// The object when it is of the class, else NULL.
inline CObject* ObjectOfKind(const CRuntimeClass* cls, CObject* object) {
    return object != nullptr && object->IsKindOf(cls) ? object : nullptr;
}
} // namespace zt::win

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
    virtual int ReportError(UINT nType = 0 /* MB_OK */, UINT messageId = 0);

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

namespace zt::win {
// Shows an exception's message to the user: the framework's message box once the window
// framework is loaded (it installs itself), else standard error with IDOK as the answer.
using ExceptionReporter = int (*)(LPCWSTR text, UINT type);
void SetExceptionReporter(ExceptionReporter reporter);
} // namespace zt::win
