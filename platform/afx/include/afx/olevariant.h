// COleVariant: a VARIANT that owns its value.
// Thread rule: a variant belongs to one thread at a time.
#pragma once

#include "win/types.h"
#include "win/variant.h"

// A VARIANT that owns its value. Copies are deep. Nothing here throws: a conversion reports its
// HRESULT and leaves the value as it was on failure.
class COleVariant : public VARIANT {
public:
    COleVariant() { VariantInit(this); }
    COleVariant(const VARIANT& src);
    COleVariant(LPCVARIANT src);
    COleVariant(const COleVariant& src);
    COleVariant(COleVariant&& src) noexcept;
    COleVariant(LPCTSTR text); // VT_BSTR; also takes a CString through its conversion
    COleVariant(LPCSTR utf8);  // VT_BSTR from UTF-8 text
    COleVariant(BYTE value);   // VT_UI1
    // VT_I2, or VT_BOOL (non-zero is VARIANT_TRUE); any other vt gives VT_I2.
    COleVariant(short value, VARTYPE vt = VT_I2);
    // VT_I4, VT_INT, VT_UI4, VT_UINT or VT_BOOL (non-zero is VARIANT_TRUE), or VT_I8/VT_UI8; any
    // other vt gives VT_I4. `long` is 32-bit on the designed platform, so 32-bit types keep the low
    // 32 bits; VT_I8/VT_UI8 keep all 64 (LONGLONG is `long` here).
    COleVariant(int value, VARTYPE vt = VT_I4);
    COleVariant(long value, VARTYPE vt = VT_I4);
    COleVariant(float value);  // VT_R4
    COleVariant(double value); // VT_R8
    ~COleVariant() { VariantClear(this); }

    COleVariant& operator=(const VARIANT& src);
    COleVariant& operator=(LPCVARIANT src);
    COleVariant& operator=(const COleVariant& src);
    COleVariant& operator=(COleVariant&& src) noexcept;
    COleVariant& operator=(LPCTSTR text);
    COleVariant& operator=(LPCSTR utf8);
    COleVariant& operator=(BYTE value);
    COleVariant& operator=(short value);
    COleVariant& operator=(int value);
    COleVariant& operator=(long value);
    COleVariant& operator=(float value);
    COleVariant& operator=(double value);

    // Same type and same value (texts by their characters, NULs included).
    bool operator==(const VARIANT& other) const;
    bool operator==(const COleVariant& other) const { return *this == static_cast<const VARIANT&>(other); }
    bool operator==(LPCVARIANT other) const;

    void Clear() { VariantClear(this); }
    // Converts in place, or from `src` into this variant. On failure the HRESULT says why and this
    // variant keeps its value.
    HRESULT ChangeType(VARTYPE vt, LPVARIANT src = nullptr);
    // Hands the value over to the caller, who must clear it; this variant becomes VT_EMPTY.
    VARIANT Detach();

    operator LPVARIANT() { return this; }
    operator LPCVARIANT() const { return this; }
};
