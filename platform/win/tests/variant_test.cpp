#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace variant_test {

namespace {

// A variant as "TYPE:value", read straight from its fields.
std::string Show(const VARIANT& v) {
    char number[64];
    switch (v.vt) {
    case VT_EMPTY:
        return "EMPTY";
    case VT_NULL:
        return "NULL";
    case VT_I1:
        return "I1:" + std::to_string(static_cast<signed char>(v.cVal));
    case VT_I2:
        return "I2:" + std::to_string(v.iVal);
    case VT_I4:
        return "I4:" + std::to_string(v.lVal);
    case VT_INT:
        return "INT:" + std::to_string(v.intVal);
    case VT_I8:
        return "I8:" + std::to_string(v.llVal);
    case VT_UI1:
        return "UI1:" + std::to_string(v.bVal);
    case VT_UI2:
        return "UI2:" + std::to_string(v.uiVal);
    case VT_UI4:
        return "UI4:" + std::to_string(v.ulVal);
    case VT_UINT:
        return "UINT:" + std::to_string(v.uintVal);
    case VT_UI8:
        return "UI8:" + std::to_string(v.ullVal);
    case VT_BOOL:
        return "BOOL:" + std::to_string(v.boolVal);
    case VT_R4:
        std::snprintf(number, sizeof number, "%.9g", v.fltVal);
        return std::string("R4:") + number;
    case VT_R8:
        std::snprintf(number, sizeof number, "%.17g", v.dblVal);
        return std::string("R8:") + number;
    case VT_BSTR: {
        std::string text = "BSTR:\"";
        for (UINT i = 0; i < SysStringLen(v.bstrVal); ++i)
            text += v.bstrVal[i] < 128 ? static_cast<char>(v.bstrVal[i]) : '?';
        return text + "\"";
    }
    default:
        return "vt " + std::to_string(v.vt);
    }
}

// An integer-like variant, its field set directly.
COleVariant Int(VARTYPE vt, long long value) {
    COleVariant v;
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
        v.llVal = value;
        break; // VT_I8, VT_UI8
    }
    return v;
}

COleVariant R4(float value) {
    return COleVariant(value);
}
COleVariant R8(double value) {
    return COleVariant(value);
}
COleVariant Text(const wchar_t* text) {
    return COleVariant(text);
}
COleVariant Null() {
    return Int(VT_NULL, 0);
}

struct ChangeCase {
    COleVariant from;
    VARTYPE to;
    HRESULT hr;
    const char* expected; // Show() of the result when hr is S_OK
};

TEST(VariantChangeType, ConvertsByTable) {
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
        {COleVariant(), VT_I4, S_OK, "I4:0"},
        {COleVariant(), VT_R8, S_OK, "R8:0"},
        {COleVariant(), VT_BOOL, S_OK, "BOOL:0"},
        {COleVariant(), VT_BSTR, S_OK, "BSTR:\"\""},
        {Text(L"x"), VT_EMPTY, S_OK, "EMPTY"},
        {Text(L"x"), VT_BSTR, S_OK, "BSTR:\"x\""},
        {Null(), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {Int(VT_I4, 1), VT_VARIANT, DISP_E_BADVARTYPE, ""},
        {Int(99, 1), VT_I4, DISP_E_BADVARTYPE, ""},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(Show(c.from) + " to vt " + std::to_string(c.to));
        COleVariant out(77L);
        EXPECT_EQ(VariantChangeType(&out, &c.from, 0, c.to), c.hr);
        // A failed conversion leaves the destination alone.
        EXPECT_EQ(Show(out), SUCCEEDED(c.hr) ? c.expected : "I4:77");
    }
}

TEST(VariantChangeType, ConvertsInPlace) {
    COleVariant v(L"  300 ");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK); // the text is freed (ASan sees a leak otherwise)
    EXPECT_EQ(Show(v), "I4:300");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Show(v), "BSTR:\"300\"");
    EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_I1), DISP_E_OVERFLOW);
    EXPECT_EQ(Show(v), "BSTR:\"300\"");
}

TEST(Bstr, KeepsLengthAndEmbeddedNuls) {
    const wchar_t raw[] = L"ab\0cd";
    BSTR text = SysAllocStringLen(raw, 5);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 5u);
    EXPECT_EQ(std::wstring(text, 5), std::wstring(raw, 5));
    EXPECT_EQ(text[5], L'\0');

    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_BSTR;
    a.bstrVal = text;
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_NE(b.bstrVal, a.bstrVal);
    EXPECT_EQ(SysStringLen(b.bstrVal), 5u);
    EXPECT_EQ(std::wstring(b.bstrVal, 5), std::wstring(raw, 5));
    EXPECT_EQ(VariantClear(&a), S_OK);
    EXPECT_EQ(a.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(&b), S_OK);

    BSTR zeroed = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(SysStringLen(zeroed), 3u);
    EXPECT_EQ(std::wstring(zeroed, 4), std::wstring(4, L'\0'));
    SysFreeString(zeroed);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    EXPECT_EQ(SysAllocStringLen(L"x", 0x40000000u), nullptr); // its byte length would not fit
}

TEST(COleVariant, CopiesAreIndependent) {
    COleVariant original(L"text");
    COleVariant copy(original);
    COleVariant assigned;
    assigned = original;
    ASSERT_NE(copy.bstrVal, original.bstrVal);
    ASSERT_NE(assigned.bstrVal, original.bstrVal);
    copy.bstrVal[0] = L'n';
    assigned.Clear();
    EXPECT_EQ(Show(original), "BSTR:\"text\"");
    EXPECT_EQ(Show(copy), "BSTR:\"next\"");

    COleVariant moved(std::move(copy));
    EXPECT_EQ(Show(moved), "BSTR:\"next\"");
    EXPECT_EQ(copy.vt, VT_EMPTY);
    moved = std::move(original);
    EXPECT_EQ(Show(moved), "BSTR:\"text\"");

    const COleVariant& self = moved;
    moved = self;
    moved = moved.bstrVal; // from its own text
    EXPECT_EQ(Show(moved), "BSTR:\"text\"");
}

TEST(COleVariant, ConstructorsGiveTheirTypes) {
    EXPECT_EQ(Show(COleVariant()), "EMPTY");
    EXPECT_EQ(Show(COleVariant(BYTE{200})), "UI1:200");
    EXPECT_EQ(Show(COleVariant(short{-3})), "I2:-3");
    EXPECT_EQ(Show(COleVariant(short{2}, VT_BOOL)), "BOOL:-1");
    EXPECT_EQ(Show(COleVariant(short{0}, VT_BOOL)), "BOOL:0");
    EXPECT_EQ(Show(COleVariant(LONG{-5})), "I4:-5");
    EXPECT_EQ(Show(COleVariant(7, VT_INT)), "INT:7");
    EXPECT_EQ(Show(COleVariant(9L, VT_BOOL)), "BOOL:-1");
    EXPECT_EQ(Show(COleVariant(LONGLONG{1} << 40, VT_I8)), "I8:1099511627776");
    EXPECT_EQ(Show(COleVariant(1.5f)), "R4:1.5");
    EXPECT_EQ(Show(COleVariant(0.25)), "R8:0.25");
    EXPECT_EQ(Show(COleVariant("abc")), "BSTR:\"abc\"");

    COleVariant utf8("Gr\xC3\xBC\xC3\x9F"
                     "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xFF");
    ASSERT_EQ(utf8.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(utf8.bstrVal, SysStringLen(utf8.bstrVal)),
              L"Gr\u00FC\u00DFe \u20AC \U0001F600 \uFFFD");
}

TEST(COleVariant, ChangeTypeDetachAndCompare) {
    COleVariant v(L"abc");
    EXPECT_EQ(v.ChangeType(VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Show(v), "BSTR:\"abc\"");

    COleVariant number(2.5);
    EXPECT_EQ(v.ChangeType(VT_BSTR, &number), S_OK);
    EXPECT_EQ(Show(v), "BSTR:\"2.5\"");
    EXPECT_EQ(Show(number), "R8:2.5");

    EXPECT_TRUE(v == COleVariant(L"2.5"));
    EXPECT_FALSE(v == COleVariant(L"2.50"));
    EXPECT_FALSE(v == number);
    EXPECT_TRUE(COleVariant(3L) == COleVariant(3));
    EXPECT_FALSE(COleVariant(3L) == COleVariant(3, VT_INT));

    VARIANT detached = v.Detach();
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(Show(detached), "BSTR:\"2.5\"");
    EXPECT_EQ(VariantClear(&detached), S_OK);
}

} // namespace

} // namespace variant_test
