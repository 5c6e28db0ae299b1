/*
 * Checks VARIANT conversion and BSTR handling against exact results. Small builders make source
 * values whose storage is released by their destructor, and a table pairs each source with a
 * target type, a result code and the printed form of the outcome. One loop runs the table through
 * VariantChangeType into a destination preset to a known value, so untouched output can be told
 * from converted output. Further tests convert a variant onto itself and follow string lengths,
 * copies and frees directly.
 */
#include <windows.h>

#include <testing/variant.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace variant_test {
namespace {

using zt::testing::ShowVariant;

// A VARIANT that owns its value, for the tables of conversions.
struct Owned : VARIANT {
    // Leaves VT_EMPTY, which the destructor can clear at any time; a default Owned is therefore
    // also the table's empty source.
    Owned() { VariantInit(this); }
    // Initialises first because VariantCopy clears its destination before writing. A memberwise
    // copy would share the BSTR pointer, and both destructors would free it.
    Owned(const Owned& other) : Owned() { VariantCopy(this, &other); }
    Owned& operator=(const Owned&) = delete;
    ~Owned() { VariantClear(this); }
};

// An integer-like variant, its field set directly.
Owned Int(VARTYPE vt, long long value) {
    Owned v;
    // The type tag must match the union member written below, since readers choose the member by
    // vt. The casts keep the low bits, so Int(VT_UI8, -1) holds 18446744073709551615.
    v.vt = vt;
    switch (vt) {
    case VT_I1:
        v.cVal = static_cast<CHAR>(value);
        break;
    case VT_I2:
        v.iVal = static_cast<SHORT>(value);
        break;
    case VT_BOOL:
        v.boolVal = static_cast<VARIANT_BOOL>(value);
        break;
    case VT_I4:
        v.lVal = static_cast<LONG>(value);
        break;
    case VT_INT:
        v.intVal = static_cast<INT>(value);
        break;
    case VT_UI1:
        v.bVal = static_cast<BYTE>(value);
        break;
    case VT_UI2:
        v.uiVal = static_cast<USHORT>(value);
        break;
    case VT_UI4:
        v.ulVal = static_cast<ULONG>(value);
        break;
    case VT_UINT:
        v.uintVal = static_cast<UINT>(value);
        break;
    default:
        // Also reached by tags without a case of their own, such as VT_NULL and the made-up 99.
        v.llVal = value;
        break; // VT_I8, VT_UI8
    }
    return v;
}

Owned R4(float value) {
    Owned v;
    v.vt = VT_R4;
    v.fltVal = value;
    return v;
}
Owned R8(double value) {
    Owned v;
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}
Owned Text(const wchar_t* text) {
    Owned v;
    v.vt = VT_BSTR;
    // Allocates a string that the returned Owned frees through VariantClear.
    v.bstrVal = SysAllocString(text);
    return v;
}
Owned Null() {
    return Int(VT_NULL, 0);
}

// Each row owns its source. For a failing row the expected text is left empty and not compared.
struct ChangeCase {
    Owned from;
    VARTYPE to;
    HRESULT hr;
    const char* expected; // ShowVariant() of the result when hr is S_OK
};

// Rounding comes before the range check: 255.4 becomes 255 and fits VT_UI1, while 255.5 ties to
// the even 256 and overflows; -0.4 becomes 0, but -0.6 becomes -1, which no unsigned type takes. A
// true VT_BOOL is the exception to the sign check: its -1 becomes 255 in VT_UI1, where an integer
// -1 to VT_UI4 overflows.
TEST(VariantChangeType, ConvertsByTable) {
    // Text from VT_R8 carries at most 15 significant digits and from VT_R4 at most 7, so 1234567
    // stays plain while the eight-digit 16777216 turns into 1.677722E+07. ShowVariant prints more
    // digits, hence 0.10000000000000001 for a double 0.1.
    const ChangeCase cases[] = {
        // Integers between widths and signs.
        {Int(VT_I4, 300), VT_I1, DISP_E_OVERFLOW, ""},
        {Int(VT_I4, 300), VT_UI1, DISP_E_OVERFLOW, ""},
        {Int(VT_I4, -128), VT_I1, S_OK, "I1:-128"},
        {Int(VT_I4, -1), VT_UI4, DISP_E_OVERFLOW, ""},
        {Int(VT_UI4, 4294967295), VT_I4, DISP_E_OVERFLOW, ""},
        {Int(VT_UI4, 4294967295), VT_I8, S_OK, "I8:4294967295"},
        {Int(VT_INT, 65535), VT_UI2, S_OK, "UI2:65535"},
        {Int(VT_I2, -5), VT_UINT, DISP_E_OVERFLOW, ""},
        {Int(VT_UI8, -1), VT_I8, DISP_E_OVERFLOW, ""},
        {Int(VT_I8, INT64_MIN), VT_R8, S_OK, "R8:-9.2233720368547758e+18"},
        // Floats to integers: nearest, ties to even; out of range and NaN overflow.
        {R8(1e20), VT_I4, DISP_E_OVERFLOW, ""},
        {R8(2.5), VT_I4, S_OK, "I4:2"},
        {R8(3.5), VT_I4, S_OK, "I4:4"},
        {R8(-2.5), VT_I2, S_OK, "I2:-2"},
        {R8(-2.6), VT_INT, S_OK, "INT:-3"},
        {R8(-0.4), VT_UI1, S_OK, "UI1:0"},
        {R8(255.4), VT_UI1, S_OK, "UI1:255"},
        {R8(255.5), VT_UI1, DISP_E_OVERFLOW, ""},
        {R8(-0.6), VT_UI4, DISP_E_OVERFLOW, ""},
        {R8(9.3e18), VT_I8, DISP_E_OVERFLOW, ""},
        {R8(std::nan("")), VT_I4, DISP_E_OVERFLOW, ""},
        {R4(1e10f), VT_UI8, S_OK, "UI8:10000000000"},
        {R8(1e39), VT_R4, DISP_E_OVERFLOW, ""},
        {R8(0.1), VT_R4, S_OK, "R4:0.100000001"},
        // VT_BOOL: true is -1, any non-zero number is true.
        {Int(VT_I4, 5), VT_BOOL, S_OK, "BOOL:-1"},
        {R8(0.25), VT_BOOL, S_OK, "BOOL:-1"},
        {R8(0.0), VT_BOOL, S_OK, "BOOL:0"},
        {Int(VT_BOOL, -1), VT_I4, S_OK, "I4:-1"},
        {Int(VT_BOOL, -1), VT_UI1, S_OK, "UI1:255"},
        {Int(VT_BOOL, -1), VT_R8, S_OK, "R8:-1"},
        {Int(VT_BOOL, 0), VT_UI8, S_OK, "UI8:0"},
        {Int(VT_BOOL, -1), VT_BSTR, S_OK, "BSTR:\"True\""},
        {Int(VT_BOOL, 0), VT_BSTR, S_OK, "BSTR:\"False\""},
        {Text(L"TRUE"), VT_BOOL, S_OK, "BOOL:-1"},
        {Text(L" false "), VT_BOOL, S_OK, "BOOL:0"},
        {Text(L"2"), VT_BOOL, S_OK, "BOOL:-1"},
        {Text(L"0.0"), VT_BOOL, S_OK, "BOOL:0"},
        {Text(L"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, ""},
        // Numbers to text, never localised.
        {Int(VT_I4, -42), VT_BSTR, S_OK, "BSTR:\"-42\""},
        {Int(VT_UI8, -1), VT_BSTR, S_OK, "BSTR:\"18446744073709551615\""},
        {Int(VT_I8, INT64_MIN), VT_BSTR, S_OK, "BSTR:\"-9223372036854775808\""},
        {R8(0.1), VT_BSTR, S_OK, "BSTR:\"0.1\""},
        {R8(100), VT_BSTR, S_OK, "BSTR:\"100\""},
        {R8(-2.5), VT_BSTR, S_OK, "BSTR:\"-2.5\""},
        {R8(1.0 / 3), VT_BSTR, S_OK, "BSTR:\"0.333333333333333\""},
        {R8(123456789012345678.0), VT_BSTR, S_OK, "BSTR:\"1.23456789012346E+17\""},
        {R8(1e20), VT_BSTR, S_OK, "BSTR:\"1E+20\""},
        {R8(1e-5), VT_BSTR, S_OK, "BSTR:\"1E-05\""},
        {R4(0.1f), VT_BSTR, S_OK, "BSTR:\"0.1\""},
        {R4(1.0f / 3), VT_BSTR, S_OK, "BSTR:\"0.3333333\""},
        {R4(16777216.0f), VT_BSTR, S_OK, "BSTR:\"1.677722E+07\""},
        {R4(1234567.0f), VT_BSTR, S_OK, "BSTR:\"1234567\""},
        // Text to numbers.
        {Text(L" 42\t"), VT_I4, S_OK, "I4:42"},
        {Text(L"+7"), VT_I1, S_OK, "I1:7"},
        {Text(L"1e3"), VT_I2, S_OK, "I2:1000"},
        {Text(L"12.5"), VT_I4, S_OK, "I4:12"},
        {Text(L"-.5"), VT_R8, S_OK, "R8:-0.5"},
        {Text(L"0.1"), VT_R8, S_OK, "R8:0.10000000000000001"},
        {Text(L"0.1"), VT_R4, S_OK, "R4:0.100000001"},
        {Text(L"9223372036854775807"), VT_I8, S_OK, "I8:9223372036854775807"},
        {Text(L"-9223372036854775808"), VT_I8, S_OK, "I8:-9223372036854775808"},
        {Text(L"18446744073709551615"), VT_UI8, S_OK, "UI8:18446744073709551615"},
        {Text(L"18446744073709551616"), VT_UI8, DISP_E_OVERFLOW, ""},
        {Text(L"300"), VT_UI1, DISP_E_OVERFLOW, ""},
        {Text(L"1e20"), VT_I4, DISP_E_OVERFLOW, ""},
        {Text(L"1e400"), VT_R8, DISP_E_OVERFLOW, ""},
        {Text(L"1e39"), VT_R4, DISP_E_OVERFLOW, ""},
        {Text(L"1e-400"), VT_R8, S_OK, "R8:0"},
        {Text(L"abc"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {Text(L""), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {Text(L"12abc"), VT_R8, DISP_E_TYPEMISMATCH, ""},
        {Text(L"- 1"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {Text(L"1e"), VT_R8, DISP_E_TYPEMISMATCH, ""},
        {Text(L"."), VT_R8, DISP_E_TYPEMISMATCH, ""},
        {Text(L"True"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        // VT_EMPTY, VT_NULL and types nobody knows.
        {Owned(), VT_I4, S_OK, "I4:0"},
        {Owned(), VT_R8, S_OK, "R8:0"},
        {Owned(), VT_BOOL, S_OK, "BOOL:0"},
        {Owned(), VT_BSTR, S_OK, "BSTR:\"\""},
        {Text(L"x"), VT_EMPTY, S_OK, "EMPTY"},
        {Text(L"x"), VT_BSTR, S_OK, "BSTR:\"x\""},
        {Null(), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {Int(VT_I4, 1), VT_VARIANT, DISP_E_BADVARTYPE, ""},
        {Int(99, 1), VT_I4, DISP_E_BADVARTYPE, ""},
    };
    for (const ChangeCase& c : cases) {
        // Names the failing row, as all rows share the same two checks.
        SCOPED_TRACE(ShowVariant(c.from) + " to vt " + std::to_string(c.to));
        // No row expects I4:77, so this value surviving proves the destination was not written.
        Owned out = Int(VT_I4, 77);
        EXPECT_EQ(VariantChangeType(&out, &c.from, 0, c.to), c.hr);
        // A failed conversion leaves the destination alone.
        EXPECT_EQ(ShowVariant(out), SUCCEEDED(c.hr) ? c.expected : "I4:77");
    }
}

// Source and destination are one variant, so the result must be complete before the old value is
// released.
TEST(VariantChangeType, ConvertsInPlace) {
    Owned v = Text(L"  300 ");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK); // the text is freed (ASan sees a leak otherwise)
    EXPECT_EQ(ShowVariant(v), "I4:300");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(ShowVariant(v), "BSTR:\"300\"");
    // 300 exceeds the 127 that VT_I1 can hold; the text must survive, being the source as well as
    // the destination.
    EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_I1), DISP_E_OVERFLOW);
    EXPECT_EQ(ShowVariant(v), "BSTR:\"300\"");
}

TEST(Bstr, KeepsLengthAndEmbeddedNuls) {
    const wchar_t raw[] = L"ab\0cd";
    // The explicit length carries the copy past the inner NUL, where SysAllocString would stop
    // after "ab".
    BSTR text = SysAllocStringLen(raw, 5);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 5u);
    EXPECT_EQ(std::wstring(text, 5), std::wstring(raw, 5));
    // A terminator follows the five counted characters and is not part of the length.
    EXPECT_EQ(text[5], L'\0');

    // Plain variants, not Owned, so that the results of VariantClear can be checked. From here a
    // owns text, which is why no SysFreeString follows for it.
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_BSTR;
    a.bstrVal = text;
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    // Different pointers show a deep copy; sharing one block would make the two clears below free
    // it twice.
    EXPECT_NE(b.bstrVal, a.bstrVal);
    EXPECT_EQ(SysStringLen(b.bstrVal), 5u);
    EXPECT_EQ(std::wstring(b.bstrVal, 5), std::wstring(raw, 5));
    EXPECT_EQ(VariantClear(&a), S_OK);
    EXPECT_EQ(a.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(&b), S_OK);

    BSTR zeroed = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(SysStringLen(zeroed), 3u);
    // Reads four characters: the three requested and the terminator.
    EXPECT_EQ(std::wstring(zeroed, 4), std::wstring(4, L'\0'));
    SysFreeString(zeroed);

    // Null stands for an empty BSTR: its length is 0 and freeing it does nothing.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    // The source holds a single character, so the size must be refused before anything is copied.
    EXPECT_EQ(SysAllocStringLen(L"x", 0x40000000u), nullptr); // its byte length would not fit
}

} // namespace
} // namespace variant_test
