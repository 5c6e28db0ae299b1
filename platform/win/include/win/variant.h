// BSTR and VARIANT.
// Thread rule: the functions keep no shared state; a BSTR or VARIANT belongs to one thread at a time.
// A BSTR is wide text preceded by its 32-bit length in bytes and followed by a NUL, so SysStringLen
// is exact and embedded NULs survive. BSTRs come from the C heap, so any module of the process may
// free one that another allocated.
#pragma once

#include "win/types.h"

using OLECHAR = wchar_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

BSTR SysAllocString(LPCOLESTR text);                 // NULL for NULL text
BSTR SysAllocStringLen(LPCOLESTR text, UINT length); // NULL text: `length` zeroed characters
UINT SysStringLen(BSTR text);                        // characters, 0 for NULL
void SysFreeString(BSTR text);                       // NULL is fine

using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
};

// The designed layout: an 8-byte header (type and three reserved words), then a value area as
// large as two pointers (24 bytes in all on 64-bit).
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        VARIANT* pvarVal;
        PVOID byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        BYTE zt_valueArea[2 * sizeof(void*)]; // keeps the size of the designed value area
    };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;
using LPCVARIANT = const VARIANT*;
using LPVARIANTARG = VARIANT*;

static_assert(sizeof(void*) != 8 || sizeof(VARIANT) == 24);
static_assert(offsetof(VARIANT, lVal) == 8 && offsetof(VARIANT, bstrVal) == 8);

void VariantInit(VARIANTARG* v);
// Frees a BSTR and leaves VT_EMPTY. DISP_E_BADVARTYPE (and nothing changed) for a type this layer
// does not know.
HRESULT VariantClear(VARIANTARG* v);
// Clears `dest`, then copies `src` into it; a BSTR is copied, not shared.
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src);
// Converts between VT_EMPTY, VT_I1..VT_UI8, VT_INT, VT_UINT, VT_R4, VT_R8, VT_BOOL and VT_BSTR.
// - Numbers out of the target's range give DISP_E_OVERFLOW; floats go to integers rounded to the
//   nearest, ties to even. VT_BOOL true is VARIANT_TRUE: any non-zero number becomes true and true
//   becomes -1 (all bits set in an unsigned target).
// - Text out: integers in decimal, VT_R4 with up to 7 and VT_R8 with up to 15 significant digits
//   ("%G" style, never localised), VT_BOOL as "True"/"False", VT_EMPTY as "".
// - Text in: a decimal number (sign, fraction, exponent; blanks around it allowed); VT_BOOL also
//   takes "True"/"False" in any case. Other text gives DISP_E_TYPEMISMATCH.
// - VT_EMPTY converts to 0, "" or false; converting to VT_EMPTY clears.
// - VT_NULL converts only to VT_NULL or VT_EMPTY (DISP_E_TYPEMISMATCH otherwise); a type this
//   layer does not know gives DISP_E_BADVARTYPE.
// `dest` may be `src`. On failure `dest` is left as it was. No flag changes the conversion.
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt);
