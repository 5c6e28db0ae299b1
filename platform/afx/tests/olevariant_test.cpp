/*
 * Checks that a variant owns its string: copies get their own, while moves and Detach hand it over
 * and leave the source empty. The constructor and conversion tests compare a printed form that
 * shows type and value together, so a right value under the wrong type still fails. Later steps
 * reuse the variants changed by earlier ones, so their order matters.
 */
#include "afx/olevariant.h"

#include <testing/variant.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace olevariant_test {
namespace {

using zt::testing::ShowVariant;

TEST(COleVariant, CopiesAreIndependent) {
    COleVariant original(L"text");
    COleVariant copy(original);
    COleVariant assigned;
    assigned = original;
    // Were the pointers shared, the write through copy and the Clear below would damage the
    // original.
    ASSERT_NE(copy.bstrVal, original.bstrVal);
    ASSERT_NE(assigned.bstrVal, original.bstrVal);
    copy.bstrVal[0] = L'n';
    assigned.Clear();
    EXPECT_EQ(ShowVariant(original), "BSTR:\"text\"");
    EXPECT_EQ(ShowVariant(copy), "BSTR:\"next\"");

    COleVariant moved(std::move(copy));
    EXPECT_EQ(ShowVariant(moved), "BSTR:\"next\"");
    EXPECT_EQ(copy.vt, VT_EMPTY);
    moved = std::move(original);
    EXPECT_EQ(ShowVariant(moved), "BSTR:\"text\"");

    const COleVariant& self = moved;
    // Going through a const reference selects copy assignment from itself, which must not free the
    // text before reading it.
    moved = self;
    // The source pointer lies in the string being replaced, so the new text has to be made before
    // the old one is freed.
    moved = moved.bstrVal; // from its own text
    EXPECT_EQ(ShowVariant(moved), "BSTR:\"text\"");
}

TEST(COleVariant, ConstructorsGiveTheirTypes) {
    EXPECT_EQ(ShowVariant(COleVariant()), "EMPTY");
    EXPECT_EQ(ShowVariant(COleVariant(BYTE{200})), "UI1:200");
    EXPECT_EQ(ShowVariant(COleVariant(short{-3})), "I2:-3");
    // A boolean variant stores true as -1, so any nonzero number, here 2, becomes -1.
    EXPECT_EQ(ShowVariant(COleVariant(short{2}, VT_BOOL)), "BOOL:-1");
    EXPECT_EQ(ShowVariant(COleVariant(short{0}, VT_BOOL)), "BOOL:0");
    EXPECT_EQ(ShowVariant(COleVariant(LONG{-5})), "I4:-5");
    EXPECT_EQ(ShowVariant(COleVariant(7, VT_INT)), "INT:7");
    EXPECT_EQ(ShowVariant(COleVariant(9L, VT_BOOL)), "BOOL:-1");
    EXPECT_EQ(ShowVariant(COleVariant(LONGLONG{1} << 40, VT_I8)), "I8:1099511627776");
    EXPECT_EQ(ShowVariant(COleVariant(1.5f)), "R4:1.5");
    EXPECT_EQ(ShowVariant(COleVariant(0.25)), "R8:0.25");
    EXPECT_EQ(ShowVariant(COleVariant("abc")), "BSTR:\"abc\"");

    // The literal is split because the e would otherwise be read as another hex digit of \x9F. The
    // lone 0xFF is not valid UTF-8 and becomes U+FFFD.
    COleVariant utf8("Gr\xC3\xBC\xC3\x9F"
                     "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xFF");
    ASSERT_EQ(utf8.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(utf8.bstrVal, SysStringLen(utf8.bstrVal)),
              L"Gr\u00FC\u00DFe \u20AC \U0001F600 \uFFFD");
}

TEST(COleVariant, ChangeTypeDetachAndCompare) {
    COleVariant v(L"abc");
    EXPECT_EQ(v.ChangeType(VT_I4), DISP_E_TYPEMISMATCH);
    // A failed conversion leaves the old value in place.
    EXPECT_EQ(ShowVariant(v), "BSTR:\"abc\"");

    COleVariant number(2.5);
    EXPECT_EQ(v.ChangeType(VT_BSTR, &number), S_OK);
    EXPECT_EQ(ShowVariant(v), "BSTR:\"2.5\"");
    EXPECT_EQ(ShowVariant(number), "R8:2.5");

    EXPECT_TRUE(v == COleVariant(L"2.5"));
    EXPECT_FALSE(v == COleVariant(L"2.50"));
    EXPECT_FALSE(v == number);
    EXPECT_TRUE(COleVariant(3L) == COleVariant(3));
    // Equality needs the same type as well as the same value: both hold 3, but one is I4 and the
    // other INT.
    EXPECT_FALSE(COleVariant(3L) == COleVariant(3, VT_INT));

    // Detach passes ownership to a plain VARIANT, which has no destructor, so it must be cleared
    // by hand.
    VARIANT detached = v.Detach();
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(ShowVariant(detached), "BSTR:\"2.5\"");
    EXPECT_EQ(VariantClear(&detached), S_OK);
}

} // namespace
} // namespace olevariant_test
