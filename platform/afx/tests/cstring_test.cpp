/*
 * Pins down how the wide and narrow strings convert, format, search, edit, compare and lend out
 * their buffers, by checking exact results for small inputs. Where many inputs share one check,
 * they sit in a table that a loop walks. Several tests edit one string step by step, so later
 * expectations depend on the earlier edits and the statements cannot be reordered. The last test
 * repeats a format under a locale with a decimal comma.
 */
#include "afx/cstring.h"

#include <gtest/gtest.h>

#include <testing/locale.h>

#include <map>
#include <string>
#include <vector>

namespace cstring_test {
namespace {

TEST(CString, ConvertsBetweenWideAndUtf8) {
    CStringA utf8("Gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80");
    CString wide(utf8);
    EXPECT_EQ(wide, L"Gr\u00fc\u00df \U0001F600");
    // The emoji counts as one character, which holds only where wchar_t has 32 bits; with 16-bit
    // units the length would be 7.
    EXPECT_EQ(wide.GetLength(), 6);
    CStringA back(wide);
    EXPECT_STREQ(back, utf8);
    CString fromLiteral = "caf\xc3\xa9";
    EXPECT_EQ(fromLiteral, L"caf\u00e9");
    const wchar_t* raw = wide; // implicit LPCTSTR
    EXPECT_EQ(raw[0], L'G');
}

TEST(CString, FormatTakesStringsAsPointers) {
    CString name(L"cam");
    CStringA id("7");
    CString s;
    // %S takes the narrow string in a wide format. The last argument, 8589934592, does not fit in
    // 32 bits, so %I64d has to read all 64.
    s.Format(L"%s-%S-%d-%I64d", name, id, 3, INT64_C(1) << 33);
    EXPECT_EQ(s, L"cam-7-3-8589934592");
    s.AppendFormat(L"/%.1f", 0.25f);
    // 0.25 is an exact tie between 0.2 and 0.3, and it goes to the even digit.
    EXPECT_EQ(s, L"cam-7-3-8589934592/0.2");
    s.Format(L"[%s]", s); // formatting a string into itself
    EXPECT_EQ(s, L"[cam-7-3-8589934592/0.2]");
    CStringA a;
    a.Format("%s=%S", id, name);
    EXPECT_EQ(a, "7=cam");
}

TEST(CString, FindFamily) {
    CString s(L"a.b.c");
    EXPECT_EQ(s.Find(L'.'), 1);
    EXPECT_EQ(s.Find(L'.', 2), 3);
    EXPECT_EQ(s.Find(L'x'), -1);
    EXPECT_EQ(s.Find(L"b.c"), 2);
    EXPECT_EQ(s.Find(L"b", 3), -1);
    EXPECT_EQ(s.Find(L"b", 99), -1);
    EXPECT_EQ(s.Find(L'.', -1), -1);
    EXPECT_EQ(s.ReverseFind(L'.'), 3);
    EXPECT_EQ(s.ReverseFind(L'x'), -1);
    // The earliest position in the text wins, not the order of the set: b at 2 comes before c at
    // 4.
    EXPECT_EQ(s.FindOneOf(L"cb"), 2);
    EXPECT_EQ(s.FindOneOf(L"xyz"), -1);
}

TEST(CString, SubstringsClampToTheText) {
    CString s(L"abcdef");
    struct Case {
        CString got;
        const wchar_t* expected;
    };
    // A negative start moves to 0 without shortening the count, so Mid(-3, 2) gives two
    // characters; a count past the end stops at the end.
    const Case cases[] = {
        {s.Mid(2), L"cdef"},     {s.Mid(2, 2), L"cd"},  {s.Mid(4, 100), L"ef"},   {s.Mid(6), L""},
        {s.Mid(99, 2), L""},     {s.Mid(-3, 2), L"ab"}, {s.Left(3), L"abc"},      {s.Left(-1), L""},
        {s.Left(99), L"abcdef"}, {s.Right(2), L"ef"},   {s.Right(99), L"abcdef"}, {s.Right(0), L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(CString, ReplaceCountsNonOverlappingMatches) {
    struct Case {
        const wchar_t* text;
        const wchar_t* from;
        const wchar_t* to;
        int count;
        const wchar_t* result;
    };
    // The search resumes after each match: "aaaa" matches at 0 and 2, giving "aa" with a count of
    // 2. An empty search text matches nothing, and a null replacement deletes.
    const Case cases[] = {
        {L"aaa", L"aa", L"b", 1, L"ba"},
        {L"aaaa", L"aa", L"a", 2, L"aa"},
        {L"{UUID}-{UUID}", L"{UUID}", L"x", 2, L"x-x"},
        {L"abc", L"b", L"bb", 1, L"abbc"}, // replacement text is not searched again
        {L"abc", L"x", L"y", 0, L"abc"},
        {L"abc", L"", L"y", 0, L"abc"},
        {L"abc", L"b", nullptr, 1, L"ac"},
    };
    for (const auto& c : cases) {
        CString s(c.text);
        EXPECT_EQ(s.Replace(c.from, c.to), c.count) << c.text;
        EXPECT_EQ(s, c.result);
    }
    CString s(L"a-b-c");
    EXPECT_EQ(s.Replace(L'-', L'_'), 2);
    EXPECT_EQ(s, L"a_b_c");
    CStringA id("my cam-id_1");
    EXPECT_EQ(id.Remove(' ') + id.Remove('-') + id.Remove('_'), 3);
    EXPECT_EQ(id, "mycamid1");
}

TEST(CString, TokenizeEndsWithMinusOne) {
    CString s(L";;alpha; beta;;gamma;");
    std::vector<CString> tokens;
    int pos = 0;
    // The end shows only in the call after the last token, so pos is tested after each call and
    // before its result is stored. Runs of delimiters, leading ones included, give no empty
    // tokens.
    for (CString t = s.Tokenize(L"; ", pos); pos != -1; t = s.Tokenize(L"; ", pos))
        tokens.push_back(t);
    EXPECT_EQ(tokens, (std::vector<CString>{L"alpha", L"beta", L"gamma"}));
    EXPECT_EQ(pos, -1);
    EXPECT_TRUE(s.Tokenize(L";", pos).IsEmpty()); // stays ended
    EXPECT_EQ(pos, -1);

    pos = 0;
    CString empty;
    EXPECT_TRUE(empty.Tokenize(L",", pos).IsEmpty());
    EXPECT_EQ(pos, -1);
}

TEST(CString, BufferAccessAndRelease) {
    CString s(L"abc");
    wchar_t* p = s.GetBuffer(260);
    EXPECT_EQ(p[2], L'c');
    wcscpy(p, L"C:\\dir\\file.avi");
    // Without a length, the new one is measured up to the terminator that wcscpy wrote.
    s.ReleaseBuffer();
    EXPECT_EQ(s, L"C:\\dir\\file.avi");
    EXPECT_EQ(s.GetLength(), 15);

    p = s.GetBuffer(4);
    p[2] = 0;
    s.ReleaseBuffer(5); // an explicit length keeps the characters as they are
    EXPECT_EQ(s.GetLength(), 5);
    EXPECT_EQ(s[1], L':');
    EXPECT_EQ(s[2], L'\0');

    CStringA a;
    char* q = a.GetBufferSetLength(3);
    q[0] = 'x';
    q[1] = 'y';
    q[2] = 'z';
    // The three writes add no terminator, so measuring gives 3 only if the buffer already ends
    // with one after them.
    a.ReleaseBuffer(-1);
    EXPECT_EQ(a, "xyz");
}

TEST(CString, EditingAndTrimming) {
    CString s(L"  \t text \r\n");
    // Trimming changes the string it is called on, so the first two checks work on copies; Trim
    // then alters s itself for the edits below.
    EXPECT_EQ(CString(s).TrimLeft(), L"text \r\n");
    EXPECT_EQ(CString(s).TrimRight(), L"  \t text");
    EXPECT_EQ(s.Trim(), L"text");
    EXPECT_EQ(CString(L"--x--").Trim(L'-'), L"x");
    EXPECT_EQ(CString(L"-_x_-").TrimLeft(L"_-"), L"x_-");
    // Insert and Delete answer the new length. Position 99 means the end for Insert, and
    // Delete(-1) removes the first character, here the bracket.
    EXPECT_EQ(s.Insert(0, L'['), 5);
    EXPECT_EQ(s.Insert(99, L"]]"), 7);
    EXPECT_EQ(s, L"[text]]");
    EXPECT_EQ(s.Delete(5, 99), 5);
    EXPECT_EQ(s.Delete(-1), 4);
    EXPECT_EQ(s, L"text");
    s.SetAt(0, L'T');
    s.SetAt(99, L'X'); // out of range is ignored
    EXPECT_EQ(s, L"Text");
    EXPECT_EQ(s.GetAt(99), L'\0');
    // Only ASCII letters change case; the accented letter stays as it is in both directions, and
    // so do its UTF-8 bytes in the narrow string.
    EXPECT_EQ(CString(L"\u00e9cole x").MakeUpper(), L"\u00e9COLE X");
    EXPECT_EQ(CString(L"\u00c9cole X").MakeLower(), L"\u00c9cole x");
    EXPECT_EQ(CStringA("\xc3\x89"
                       "AB")
                  .MakeLower(),
              "\xc3\x89"
              "ab");
}

TEST(CString, ComparisonsAndConcatenation) {
    CString a(L"abc");
    EXPECT_EQ(a + L"d" + CString(L'e', 2) + L'f', L"abcdeef");
    EXPECT_EQ(L"x" + a, L"xabc");
    a += L"d";
    a += CStringA("e");
    EXPECT_EQ(a, L"abcde");
    EXPECT_TRUE(a != L"ABCDE");
    EXPECT_EQ(a.Compare(L"abcde"), 0);
    EXPECT_LT(a.Compare(L"abd"), 0);
    EXPECT_EQ(a.CompareNoCase(L"ABCDE"), 0);
    EXPECT_GT(a.CompareNoCase(L"ABC"), 0);
    EXPECT_EQ(CStringA(".PNG").CompareNoCase(".png"), 0);
    EXPECT_LT(CStringA("a"), CStringA("\xc3\xa9")); // bytes compare unsigned

    std::map<CStringA, int> groups{{"tab", 1}, {"Tab", 2}}; // case-sensitive keys
    EXPECT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups["tab"], 1);

    a.Empty();
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(CString(static_cast<const wchar_t*>(nullptr)), L"");
}

TEST(CString, PassesToFormatsAsItsText) {
    CString wide(L"w");
    CStringA narrow("n");
    wchar_t buf[16];
    EXPECT_EQ(_snwprintf(buf, 16, L"%s%S", wide, narrow), 2);
    EXPECT_STREQ(buf, L"wn");
    EXPECT_EQ(wsprintfW(buf, L"%s", CString(L"tmp")), 3);
    EXPECT_STREQ(buf, L"tmp");
    EXPECT_EQ(zt::win::Format("%s|%S", narrow, wide), "n|w");
}

// LC_NUMERIC has a decimal comma.
class CStringDecimalComma : public zt::testing::DecimalCommaLocale {};

TEST_F(CStringDecimalComma, FormatKeepsThePoint) {
    CString s;
    s.Format(L"%f", 0.75);
    EXPECT_EQ(s, L"0.750000");
}

} // namespace
} // namespace cstring_test
