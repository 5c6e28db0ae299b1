// COleVariant: a VARIANT that owns its value.
#include "afx/olevariant.h"

#include "win/text.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Overwrites v without clearing it, so v must not own anything. The length counts characters, and
// the BSTR is a copy of the text.
void SetText(VARIANT& v, const wchar_t* text, std::size_t length) {
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text, static_cast<UINT>(length));
    // A null text keeps VT_BSTR, because a null BSTR counts as an empty text.
    if (!v.bstrVal && text) v.vt = VT_EMPTY; // out of memory: nothing rather than a false text
}

void SetShort(VARIANT& v, short value, VARTYPE vt) {
    if (vt == VT_BOOL) {
        v.vt = VT_BOOL;
        // VARIANT_TRUE is -1, so a value such as 1 cannot be stored as it stands.
        v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
        v.vt = VT_I2;
        v.iVal = value;
    }
}

void SetLong(VARIANT& v, long long value, VARTYPE vt) {
    switch (vt) {
    case VT_BOOL:
        v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case VT_INT:
        v.intVal = static_cast<INT>(value);
        break;
    case VT_UI4:
        v.ulVal = static_cast<ULONG>(value);
        break;
    case VT_UINT:
        v.uintVal = static_cast<UINT>(value);
        break;
    case VT_I8:
        v.llVal = value;
        break;
    case VT_UI8:
        v.ullVal = static_cast<ULONGLONG>(value);
        break;
    default:
        // The type is replaced along with the member, so the tag written at the end matches the
        // field that was filled.
        vt = VT_I4;
        v.lVal = static_cast<LONG>(value);
        break;
    }
    v.vt = vt;
}

} // namespace

COleVariant::COleVariant(const VARIANT& src) {
    // VariantCopy clears its target first, so the target needs a valid tag before the call.
    VariantInit(this);
    VariantCopy(this, &src);
}

COleVariant::COleVariant(LPCVARIANT src) {
    VariantInit(this);
    if (src) VariantCopy(this, src);
}

// The cast selects the VARIANT constructor; without it this one would delegate to itself.
COleVariant::COleVariant(const COleVariant& src) : COleVariant(static_cast<const VARIANT&>(src)) {}

COleVariant::COleVariant(COleVariant&& src) noexcept : VARIANT(src) {
    // The bits, with any text they own, now belong here. VariantInit only resets the source's tag,
    // where VariantClear would free that text.
    VariantInit(&src);
}

COleVariant::COleVariant(LPCTSTR text) {
    // The assignment below clears the old value, so there must be a valid empty one first.
    VariantInit(this);
    *this = text;
}

COleVariant::COleVariant(LPCSTR utf8) {
    VariantInit(this);
    *this = utf8;
}

COleVariant::COleVariant(BYTE value) {
    VariantInit(this);
    vt = VT_UI1;
    bVal = value;
}

// The parameter is called type because vt would hide the inherited tag.
COleVariant::COleVariant(short value, VARTYPE type) {
    VariantInit(this);
    SetShort(*this, value, type);
}

COleVariant::COleVariant(int value, VARTYPE type) {
    VariantInit(this);
    SetLong(*this, value, type);
}

COleVariant::COleVariant(long value, VARTYPE type) {
    VariantInit(this);
    SetLong(*this, value, type);
}

COleVariant::COleVariant(float value) {
    VariantInit(this);
    vt = VT_R4;
    fltVal = value;
}

COleVariant::COleVariant(double value) {
    VariantInit(this);
    vt = VT_R8;
    dblVal = value;
}

COleVariant& COleVariant::operator=(const VARIANT& src) {
    VariantCopy(this, &src);
    return *this;
}

COleVariant& COleVariant::operator=(LPCVARIANT src) {
    if (src)
        VariantCopy(this, src);
    else
        Clear();
    return *this;
}

COleVariant& COleVariant::operator=(const COleVariant& src) {
    // The cast selects the VARIANT overload; without it this operator would call itself.
    return *this = static_cast<const VARIANT&>(src);
}

COleVariant& COleVariant::operator=(COleVariant&& src) noexcept {
    // On a self-move, Clear would destroy the very value being moved.
    if (this != &src) {
        Clear();
        static_cast<VARIANT&>(*this) = src;
        VariantInit(&src);
    }
    return *this;
}

COleVariant& COleVariant::operator=(LPCTSTR text) {
    // Build first: `text` may point into this variant's own text.
    VARIANT next;
    VariantInit(&next);
    if (text)
        SetText(next, text, std::wcslen(text));
    else
        SetText(next, nullptr, 0);
    Clear();
    // A plain copy of the bits hands the BSTR over from next, so next must not be cleared.
    static_cast<VARIANT&>(*this) = next;
    return *this;
}

COleVariant& COleVariant::operator=(LPCSTR utf8) {
    // A null pointer gives an empty VT_BSTR, not VT_EMPTY; the cast selects the LPCTSTR overload.
    if (!utf8) return *this = static_cast<LPCTSTR>(nullptr);
    const std::wstring wide = zt::win::Utf8ToWide(utf8);
    return *this = wide.c_str();
}

COleVariant& COleVariant::operator=(BYTE value) {
    // Frees a text held so far; overwriting the tag first would leak it. The numeric assignments
    // below keep the same order.
    Clear();
    vt = VT_UI1;
    bVal = value;
    return *this;
}

COleVariant& COleVariant::operator=(short value) {
    Clear();
    SetShort(*this, value, VT_I2);
    return *this;
}

COleVariant& COleVariant::operator=(int value) {
    Clear();
    SetLong(*this, value, VT_I4);
    return *this;
}

COleVariant& COleVariant::operator=(long value) {
    Clear();
    SetLong(*this, value, VT_I4);
    return *this;
}

COleVariant& COleVariant::operator=(float value) {
    Clear();
    vt = VT_R4;
    fltVal = value;
    return *this;
}

COleVariant& COleVariant::operator=(double value) {
    Clear();
    vt = VT_R8;
    dblVal = value;
    return *this;
}

bool COleVariant::operator==(const VARIANT& other) const {
    // Nothing is converted: 5 as VT_I2 differs from 5 as VT_I4.
    if (vt != other.vt) return false;
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
        return true;
    case VT_I1:
        return cVal == other.cVal;
    case VT_UI1:
        return bVal == other.bVal;
    case VT_I2:
        return iVal == other.iVal;
    case VT_UI2:
        return uiVal == other.uiVal;
    case VT_BOOL:
        return boolVal == other.boolVal;
    case VT_I4:
        return lVal == other.lVal;
    case VT_UI4:
        return ulVal == other.ulVal;
    case VT_INT:
        return intVal == other.intVal;
    case VT_UINT:
        return uintVal == other.uintVal;
    case VT_I8:
        return llVal == other.llVal;
    case VT_UI8:
        return ullVal == other.ullVal;
    case VT_R4:
        // Ordinary floating-point rules apply here and to VT_R8, so a NaN is unequal even to
        // itself.
        return fltVal == other.fltVal;
    case VT_R8:
        return dblVal == other.dblVal;
    case VT_BSTR: {
        // SysStringLen gives 0 for a null BSTR, so null and empty texts are equal, and the length
        // test keeps null pointers away from memcmp.
        const UINT length = SysStringLen(bstrVal);
        return length == SysStringLen(other.bstrVal) &&
               (length == 0 || std::memcmp(bstrVal, other.bstrVal, length * sizeof(OLECHAR)) == 0);
    }
    // A type without a case above compares unequal, even with itself.
    default:
        return false;
    }
}

bool COleVariant::operator==(LPCVARIANT other) const {
    // A null pointer equals nothing, not even a VT_EMPTY variant.
    return other && *this == *other;
}

HRESULT COleVariant::ChangeType(VARTYPE type, LPVARIANT src) {
    // Without a src this variant is both source and target, which VariantChangeType allows.
    return VariantChangeType(this, src ? src : this, 0, type);
}

VARIANT COleVariant::Detach() {
    VARIANT out = *this;
    // Resets the tag without freeing, as the caller's copy holds the same BSTR pointer.
    VariantInit(this);
    return out;
}
