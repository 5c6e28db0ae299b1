// VARIANT lifetime, copying and type conversion.
#include "win/variant.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// The gate for the public functions: clearing, copying and converting refuse other types. A type
// added here also needs a case in the helpers below, since their default branches treat it as not
// a number.
bool IsKnownType(VARTYPE vt) {
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
    case VT_BSTR:
        return true;
    default:
        return false;
    }
}

// Width and signedness of an integer type; bits is 0 for any other type.
struct IntegerType {
    int bits = 0;
    bool isSigned = false;
};

// VT_INT and VT_UINT count as 32 bits, like VT_I4 and VT_UI4, but keep their own tags and union
// members.
IntegerType IntegerTypeOf(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
        return {8, true};
    case VT_I2:
        return {16, true};
    case VT_I4:
    case VT_INT:
        return {32, true};
    case VT_I8:
        return {64, true};
    case VT_UI1:
        return {8, false};
    case VT_UI2:
        return {16, false};
    case VT_UI4:
    case VT_UINT:
        return {32, false};
    case VT_UI8:
        return {64, false};
    default:
        return {};
    }
}

// Stores the low bits of `raw` as an integer of type vt.
void StoreInteger(VARIANT& out, VARTYPE vt, std::uint64_t raw) {
    out.vt = vt;
    // Clears the whole 64-bit value first, because the narrower members below write only part of
    // the union.
    out.ullVal = 0;
    // There is no range check here; ToInteger does that beforehand. With all bits of raw set,
    // VT_I2 becomes -1 and VT_UI1 becomes 255.
    switch (vt) {
    case VT_I1:
        out.cVal = static_cast<CHAR>(static_cast<std::int8_t>(raw));
        break;
    case VT_I2:
        out.iVal = static_cast<SHORT>(raw);
        break;
    case VT_I4:
        out.lVal = static_cast<LONG>(raw);
        break;
    case VT_INT:
        out.intVal = static_cast<INT>(raw);
        break;
    case VT_I8:
        out.llVal = static_cast<LONGLONG>(raw);
        break;
    case VT_UI1:
        out.bVal = static_cast<BYTE>(raw);
        break;
    case VT_UI2:
        out.uiVal = static_cast<USHORT>(raw);
        break;
    case VT_UI4:
        out.ulVal = static_cast<ULONG>(raw);
        break;
    case VT_UINT:
        out.uintVal = static_cast<UINT>(raw);
        break;
    case VT_UI8:
        out.ullVal = raw;
        break;
    default:
        break;
    }
}

// A source value on its way to another type.
struct Number {
    // The kind says which of the three values below is valid. Signed and unsigned integers are
    // kept apart from reals because a double holds integers exactly only up to 2^53.
    enum class Kind { Signed, Unsigned, Real } kind = Kind::Signed;
    std::int64_t s = 0;
    std::uint64_t u = 0;
    double d = 0;
    // Set only when the source is VT_BOOL; it makes ToInteger skip the range check.
    bool fromBool = false;

    static Number Signed(std::int64_t v) { return {Kind::Signed, v, 0, 0, false}; }
    static Number Unsigned(std::uint64_t v) { return {Kind::Unsigned, 0, v, 0, false}; }
    static Number Real(double v) { return {Kind::Real, 0, 0, v, false}; }

    // Integers beyond 2^53 in magnitude may be rounded here.
    double AsDouble() const {
        switch (kind) {
        case Kind::Signed:
            return static_cast<double>(s);
        case Kind::Unsigned:
            return static_cast<double>(u);
        case Kind::Real:
            return d;
        }
        return 0;
    }
    // Negative zero counts as zero, but NaN does not, so NaN converts to True in ToBool.
    bool IsZero() const { return kind == Kind::Signed ? s == 0 : kind == Kind::Unsigned ? u == 0 : d == 0; }
};

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

// The length comes from the BSTR itself, so embedded null characters remain part of the text. A
// null BSTR reads as empty. The view borrows the variant's string and must not outlive it.
std::wstring_view TextOf(const VARIANT& v) {
    return v.bstrVal ? std::wstring_view(v.bstrVal, SysStringLen(v.bstrVal)) : std::wstring_view();
}

std::wstring_view Trimmed(std::wstring_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Only `text` is folded, so `ascii` must be given in lower case.
bool EqualsNoCase(std::wstring_view text, std::string_view ascii) {
    if (text.size() != ascii.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
        if (c != static_cast<wchar_t>(ascii[i])) return false;
    }
    return true;
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// Parses a decimal number: sign, digits, fraction, exponent. Integers keep their exact value when
// they fit 64 bits. S_OK, DISP_E_TYPEMISMATCH, or DISP_E_OVERFLOW beyond the range of a double.
HRESULT ParseNumber(std::wstring_view text, Number& out) {
    text = Trimmed(text);
    std::string ascii; // without a leading '+', which from_chars does not take
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        if (negative) ascii += '-';
        ++i;
    }
    // Decimal exponent of the first significant digit, to tell overflow from underflow.
    long long leadExponent = 0;
    // leadExponent is the power of ten for the value written as 0.ddd with a nonzero first digit:
    // "1234" gives 4, "0.05" gives -1, and "1e400" gives 1 + 400 = 401.
    bool seenSignificant = false;
    std::size_t digits = 0;
    bool integral = true;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) {
        if (text[i] != L'0') seenSignificant = true;
        if (seenSignificant) ++leadExponent;
        ascii += static_cast<char>(text[i]);
    }
    if (i < text.size() && text[i] == L'.') {
        integral = false;
        ascii += '.';
        for (++i; i < text.size() && IsDigit(text[i]); ++i, ++digits) {
            if (text[i] != L'0') seenSignificant = true;
            if (!seenSignificant) --leadExponent;
            ascii += static_cast<char>(text[i]);
        }
    }
    // Digits on either side of the point are enough, so "5." and ".5" pass, while an empty string,
    // a lone sign or "." is a type mismatch.
    if (digits == 0) return DISP_E_TYPEMISMATCH;
    if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
        integral = false;
        ascii += 'e';
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
            negativeExponent = text[i] == L'-';
            ascii += static_cast<char>(text[i]);
            ++i;
        }
        const std::size_t start = i;
        long long exponent = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i) {
            // Stops growing once it has six digits, so a very long exponent cannot overflow the
            // variable; its digits still go to from_chars unchanged.
            if (exponent < 100000) exponent = exponent * 10 + (text[i] - L'0');
            ascii += static_cast<char>(text[i]);
        }
        // An exponent mark without digits, as in "1e+", makes the whole text invalid instead of
        // being read as 1.
        if (i == start) return DISP_E_TYPEMISMATCH;
        leadExponent += negativeExponent ? -exponent : exponent;
    }
    if (i != text.size()) return DISP_E_TYPEMISMATCH;

    const char* first = ascii.data();
    const char* last = ascii.data() + ascii.size();
    // Integers too large for 64 bits fail in this branch and fall through to the double parse
    // below.
    if (integral) {
        std::uint64_t magnitude = 0;
        // The minus sign is skipped because from_chars does not accept one for an unsigned type.
        auto [end, ec] = std::from_chars(first + (negative ? 1 : 0), last, magnitude);
        if (ec == std::errc() && end == last) {
            // Values up to INT64_MAX become Signed and larger ones Unsigned, so
            // 18446744073709551615 stays exact. For negatives, a magnitude of 2^63 is INT64_MIN,
            // which the unsigned subtraction reaches without signed overflow. Anything lower
            // becomes Real.
            if (!negative)
                out = magnitude <= INT64_MAX ? Number::Signed(static_cast<std::int64_t>(magnitude))
                                             : Number::Unsigned(magnitude);
            else if (magnitude <= std::uint64_t{INT64_MAX} + 1)
                out = Number::Signed(static_cast<std::int64_t>(0 - magnitude));
            else
                out = Number::Real(-static_cast<double>(magnitude));
            return S_OK;
        }
    }
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    // from_chars gives this same error for values too large and too small, and leaves `value`
    // unset. The exponent decides: 1e400 has 401 and overflows, while 1e-400 has -399 and becomes
    // zero with its sign kept.
    if (ec == std::errc::result_out_of_range) {
        if (seenSignificant && leadExponent > 0) return DISP_E_OVERFLOW;
        value = negative ? -0.0 : 0.0; // too small for a double
    } else if (ec != std::errc() || end != last) {
        return DISP_E_TYPEMISMATCH;
    }
    out = Number::Real(value);
    return S_OK;
}

// Brings a source value into one of the three kinds without loss. An empty variant counts as 0,
// but VT_NULL is a type mismatch. Strings may also fail with the errors of ParseNumber.
HRESULT ReadNumber(const VARIANT& v, Number& out) {
    switch (v.vt) {
    case VT_EMPTY:
        out = Number::Signed(0);
        return S_OK;
    case VT_I1:
        // The signedness of plain char depends on the target; without the cast, -1 could be read
        // as 255.
        out = Number::Signed(static_cast<signed char>(v.cVal));
        return S_OK;
    case VT_I2:
        out = Number::Signed(v.iVal);
        return S_OK;
    case VT_I4:
        out = Number::Signed(v.lVal);
        return S_OK;
    case VT_INT:
        out = Number::Signed(v.intVal);
        return S_OK;
    case VT_I8:
        out = Number::Signed(v.llVal);
        return S_OK;
    case VT_UI1:
        out = Number::Unsigned(v.bVal);
        return S_OK;
    case VT_UI2:
        out = Number::Unsigned(v.uiVal);
        return S_OK;
    case VT_UI4:
        out = Number::Unsigned(v.ulVal);
        return S_OK;
    case VT_UINT:
        out = Number::Unsigned(v.uintVal);
        return S_OK;
    case VT_UI8:
        out = Number::Unsigned(v.ullVal);
        return S_OK;
    case VT_R4:
        out = Number::Real(v.fltVal);
        return S_OK;
    case VT_R8:
        out = Number::Real(v.dblVal);
        return S_OK;
    case VT_BOOL:
        // Any nonzero boolVal is normalised to VARIANT_TRUE, which is -1. The flag is set after
        // the assignment because Signed resets it.
        out = Number::Signed(v.boolVal ? VARIANT_TRUE : VARIANT_FALSE);
        out.fromBool = true;
        return S_OK;
    case VT_BSTR:
        return ParseNumber(TextOf(v), out);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 has floor -3, which is odd, so
// it gives -2. An infinity comes out unchanged and is caught by the range check in ToInteger.
double RoundHalfEven(double x) {
    const double floor = std::floor(x);
    const double fraction = x - floor;
    if (fraction > 0.5) return floor + 1;
    if (fraction < 0.5) return floor;
    return std::fmod(floor, 2) == 0 ? floor : floor + 1;
}

HRESULT ToInteger(const Number& n, VARTYPE vt, VARIANT& out) {
    const IntegerType type = IntegerTypeOf(vt);
    // True stays all bits set, whatever the width and sign.
    if (n.fromBool) {
        // The value -1 turns into 255 for VT_UI1 and 65535 for VT_UI2. A plain integer -1 would be
        // an overflow for both.
        StoreInteger(out, vt, static_cast<std::uint64_t>(n.s));
        return S_OK;
    }
    // For 16 signed bits the limits are -32768 and 32767, for 8 unsigned bits 0 and 255. The
    // 64-bit cases are separate because shifting by the full width is undefined.
    const std::int64_t min =
        type.isSigned ? (type.bits == 64 ? INT64_MIN : -(std::int64_t{1} << (type.bits - 1))) : 0;
    const std::uint64_t max = type.bits == 64
                                  ? (type.isSigned ? std::uint64_t{INT64_MAX} : UINT64_MAX)
                                  : (std::uint64_t{1} << (type.bits - (type.isSigned ? 1 : 0))) - 1;
    switch (n.kind) {
    case Number::Kind::Signed:
        // The upper limit is tested only for positive values; cast to unsigned, a negative one
        // would look huge and be refused.
        if (n.s < min || (n.s > 0 && static_cast<std::uint64_t>(n.s) > max)) return DISP_E_OVERFLOW;
        StoreInteger(out, vt, static_cast<std::uint64_t>(n.s));
        return S_OK;
    case Number::Kind::Unsigned:
        if (n.u > max) return DISP_E_OVERFLOW;
        StoreInteger(out, vt, n.u);
        return S_OK;
    case Number::Kind::Real: {
        if (std::isnan(n.d)) return DISP_E_OVERFLOW;
        // Rounding comes before the range check, so for VT_UI1 255.4 fits as 255, while 255.5
        // becomes 256 and overflows.
        const double x = RoundHalfEven(n.d);
        // Bounds as powers of two, which a double holds exactly.
        const double lower = type.isSigned ? -std::ldexp(1.0, type.bits - 1) : 0.0;
        const double upper = std::ldexp(1.0, type.isSigned ? type.bits - 1 : type.bits);
        // The upper bound is exclusive because it is one past the largest value. INT64_MAX itself
        // has no exact double and would round up to 2^63, letting that value through.
        if (!(x >= lower && x < upper)) return DISP_E_OVERFLOW;
        // Converting a negative double straight to unsigned is undefined, so it goes through
        // int64_t. Other values convert directly, which keeps those from 2^63 up valid for VT_UI8.
        StoreInteger(out, vt,
                     x < 0 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(x))
                           : static_cast<std::uint64_t>(x));
        return S_OK;
    }
    }
    return DISP_E_TYPEMISMATCH;
}

HRESULT ToReal(const Number& n, VARTYPE vt, VARIANT& out) {
    const double d = n.AsDouble();
    if (vt == VT_R8) {
        out.vt = VT_R8;
        out.dblVal = d;
        return S_OK;
    }
    // Only finite values can overflow a float here; infinities and NaN are passed on as they are.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
    out.vt = VT_R4;
    out.fltVal = static_cast<float>(d);
    return S_OK;
}

// Leaves `out` untouched if the allocation fails. On success `out` owns the new string, to be
// released through VariantClear.
HRESULT MakeText(std::string_view ascii, VARIANT& out) {
    BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(ascii.size()));
    if (!text) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < ascii.size(); ++i)
        text[i] = static_cast<unsigned char>(ascii[i]);
    out.vt = VT_BSTR;
    out.bstrVal = text;
    return S_OK;
}

// "%G" with the given precision, independent of the process locale.
std::string FormatReal(double value, int precision) {
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    if (ec != std::errc()) return {};
    std::string text(buffer, end);
    // Upper-cases the exponent mark and words: "1e+20" becomes "1E+20" and "inf" becomes "INF".
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

template <typename Integer> std::string FormatInteger(Integer value) {
    // The longest 64-bit values, INT64_MIN with its sign and UINT64_MAX, take 20 characters.
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// Empty, boolean and real sources are handled before ReadNumber, which would turn them into 0, -1
// and a widened double. At 7 digits a float 0.1 prints as "0.1"; at 15 digits it would show
// 0.100000001490116.
HRESULT ToText(const VARIANT& v, VARIANT& out) {
    switch (v.vt) {
    case VT_EMPTY:
        return MakeText("", out);
    case VT_BOOL:
        return MakeText(v.boolVal ? "True" : "False", out);
    case VT_R4:
        return MakeText(FormatReal(v.fltVal, 7), out);
    case VT_R8:
        return MakeText(FormatReal(v.dblVal, 15), out);
    default:
        break;
    }
    Number n;
    if (const HRESULT hr = ReadNumber(v, n); FAILED(hr)) return hr;
    // Only integers get here: reals have returned above, and Convert copies a string source
    // instead of calling this.
    return MakeText(n.kind == Number::Kind::Unsigned ? FormatInteger(n.u) : FormatInteger(n.s), out);
}

// Strings are first compared with the two words, blanks and case ignored, and then parsed as a
// number. So " TRUE " and "2" are true, "0.0" is false, and "yes" is a type mismatch.
HRESULT ToBool(const VARIANT& v, VARIANT& out) {
    if (v.vt == VT_BSTR) {
        const std::wstring_view text = Trimmed(TextOf(v));
        const bool isTrue = EqualsNoCase(text, "true");
        if (isTrue || EqualsNoCase(text, "false")) {
            out.vt = VT_BOOL;
            out.boolVal = isTrue ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        }
    }
    Number n;
    if (const HRESULT hr = ReadNumber(v, n); FAILED(hr)) return hr;
    out.vt = VT_BOOL;
    out.boolVal = n.IsZero() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

// Converts into `out`, an empty variant that holds nothing on failure.
HRESULT Convert(const VARIANT& src, VARTYPE vt, VARIANT& out) {
    // Also settles Null to Null, so the Null check below only sees pairs of different types.
    if (src.vt == vt) return VariantCopy(&out, &src);
    if (vt == VT_EMPTY) return S_OK;
    if (vt == VT_NULL || src.vt == VT_NULL) {
        // Of the remaining pairs with VT_NULL, only Empty to Null is allowed.
        if (vt != VT_NULL || src.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
        out.vt = VT_NULL;
        return S_OK;
    }
    if (vt == VT_BSTR) return ToText(src, out);
    if (vt == VT_BOOL) return ToBool(src, out);
    Number n;
    if (const HRESULT hr = ReadNumber(src, n); FAILED(hr)) return hr;
    if (vt == VT_R4 || vt == VT_R8) return ToReal(n, vt, out);
    // The other targets have been dealt with above, so vt is an integer type here, given that the
    // caller has passed it through IsKnownType.
    return ToInteger(n, vt, out);
}

} // namespace

// Meant for raw storage: it frees nothing, so calling it on a variant that holds a string would
// leak that string.
void VariantInit(VARIANTARG* v) {
    if (!v) return;
    std::memset(static_cast<void*>(v), 0, sizeof(VARIANT));
    v->vt = VT_EMPTY;
}

// The variant must have been initialised, since its type tag decides whether a string is freed. An
// unknown type is reported and left untouched.
HRESULT VariantClear(VARIANTARG* v) {
    if (!v) return E_POINTER;
    if (!IsKnownType(v->vt)) return DISP_E_BADVARTYPE;
    if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
    v->vt = VT_EMPTY;
    v->ullVal = 0;
    return S_OK;
}

// `dest` must be initialised because its old content is released first. That happens only after
// `src` has been checked, so a bad source type leaves `dest` unchanged.
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
    if (!dest || !src) return E_POINTER;
    // Without this exit, copying a variant onto itself would free the string before reading it.
    if (dest == src) return S_OK;
    if (!IsKnownType(src->vt)) return DISP_E_BADVARTYPE;
    VariantClear(dest);
    if (src->vt == VT_BSTR && src->bstrVal) {
        // Each variant owns its own string, so the text is duplicated by length, including
        // embedded nulls. If that fails, `dest` stays empty. A null BSTR needs no allocation and
        // takes the plain copy below.
        BSTR copy = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!copy) return E_OUTOFMEMORY;
        *dest = *src;
        dest->bstrVal = copy;
        return S_OK;
    }
    *dest = *src;
    return S_OK;
}

// Converts into a temporary first, so a failure leaves `dest` as it was. The final assignment
// hands any string over to `dest`; the temporary must therefore not be cleared. The flags have no
// effect.
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT /*flags*/, VARTYPE vt) {
    if (!dest || !src) return E_POINTER;
    if (!IsKnownType(src->vt) || !IsKnownType(vt)) return DISP_E_BADVARTYPE;
    VARIANT result;
    VariantInit(&result);
    if (const HRESULT hr = Convert(*src, vt, result); FAILED(hr)) return hr;
    VariantClear(dest); // after the conversion, so that dest may be src
    *dest = result;
    return S_OK;
}
