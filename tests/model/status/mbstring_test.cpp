/*
 * Runs the multibyte string functions on UTF-8 text and compares values, byte offsets and error
 * results with answers worked out by hand. The fixture selects a UTF-8 locale once, before the
 * first test, and the expected results hold only under it. Two shared strings mix one-, two- and
 * three-byte characters, so a result counted in bytes differs from one counted in characters. Null
 * pointers and truncated sequences recur throughout to pin down how failures are reported.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/mbstring.h"
#include "model/status_codes.h"

namespace {

class MbsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(MbsUseUtf8Locale()); }
};

// "Grüße" with a two-byte ü and ß; "日本" three bytes each.
const char* kGruesse = "Gr\xC3\xBC\xC3\x9F" "e";
const char* kJapan = "\xE6\x97\xA5\xE6\x9C\xAC";

}  // namespace

TEST_F(MbsTest, WideRoundTrips) {
  // The list covers the empty string and characters of one to four bytes.
  for (const char* s : {"", "plain", kGruesse, kJapan, "\xF0\x9F\x98\x80 emoji"}) {
    wchar_t* w = nullptr;
    int status = 0;
    ASSERT_EQ(MbsToWide(s, &w, &status), kStatusSuccess) << s;
    EXPECT_EQ(status, kStatusSuccess);
    char* back = nullptr;
    // The status pointer is optional and may be null. Both conversions hand over a buffer that the
    // caller releases with std::free.
    ASSERT_EQ(WideToMbs(w, &back, nullptr), kStatusSuccess);
    EXPECT_STREQ(back, s);
    std::free(w);
    std::free(back);
  }
  wchar_t* w = nullptr;
  int status = 0;
  EXPECT_EQ(MbsToWide(nullptr, &w, &status), kStatusBadArgument);
  EXPECT_EQ(status, kStatusBadArgument);
  EXPECT_EQ(MbsToWide("x", nullptr, &status), kStatusBadArgument);
  // 0xC3 announces a two-byte character, but the string ends there, so the conversion fails as a
  // bad argument.
  EXPECT_EQ(MbsToWide("bad \xC3", &w, &status), kStatusBadArgument);
  char* m = nullptr;
  EXPECT_EQ(WideToMbs(nullptr, &m, &status), kStatusBadArgument);
}

TEST_F(MbsTest, RawConversions) {
  EXPECT_EQ(MbsToWideRaw(nullptr, kGruesse, 0), 7);  // byte length without a buffer
  EXPECT_EQ(MbsToWideRaw(nullptr, nullptr, 0), -1);
  wchar_t w[16] = {};
  // With a buffer the count is in characters, 5, while the call without one above gave 7 bytes.
  EXPECT_EQ(MbsToWideRaw(w, kGruesse, 16), 5);
  EXPECT_EQ(w[2], L'\u00FC');
  EXPECT_EQ(MbsToWideRaw(w, "\xFF", 16), -1);

  EXPECT_EQ(WideToMbsLength(nullptr, L"Gr\u00FC\u00DFe", 0), 7);
  EXPECT_EQ(WideToMbsLength(nullptr, nullptr, 0), -1);
  char buf[16] = {};
  // The size is given in bytes and the result counts bytes without the terminator: two characters
  // of three bytes make 6.
  EXPECT_EQ(WideToMbsLength(buf, L"\u65E5\u672C", sizeof buf), 6);
  EXPECT_STREQ(buf, kJapan);

  wchar_t wc = L'x';
  // An empty string returns 0 yet still stores a null character. Starting from 'x' proves the
  // write.
  EXPECT_EQ(MbCharToWide(&wc, "", 1), 0);
  EXPECT_EQ(wc, L'\0');
  EXPECT_EQ(MbCharToWide(&wc, kJapan, 6), 3);
  EXPECT_EQ(wc, L'\u65E5');
  EXPECT_EQ(MbCharToWide(&wc, kJapan, 2), -1);  // incomplete
  EXPECT_EQ(MbCharToWide(&wc, "\x80", 1), -1);
  EXPECT_EQ(MbCharToWide(nullptr, "a", 1), -1);

  char mb[8] = {};
  EXPECT_EQ(WideCharToMb(mb, L'\u00DF'), 2);
  // The length is given explicitly because the check does not count on a terminator after the two
  // bytes.
  EXPECT_EQ(std::string(mb, 2), "\xC3\x9F");
  EXPECT_EQ(WideCharToMb(mb, L'\0'), 0);
  EXPECT_EQ(WideCharToMb(nullptr, L'a'), -1);
}

TEST_F(MbsTest, FindCharacters) {
  // Byte offsets in kGruesse: G at 0, r at 1, ü at 2, ß at 4, e at 6 and the terminator at 7.
  EXPECT_EQ(MbsFindChar(kGruesse, 'e'), kGruesse + 6);
  EXPECT_EQ(MbsFindChar(kGruesse, 'r'), kGruesse + 1);
  EXPECT_EQ(MbsFindChar(kGruesse, 'z'), nullptr);
  EXPECT_EQ(MbsFindChar(kGruesse, 0xC3), nullptr);  // a lead byte is no one-byte character
  EXPECT_EQ(MbsFindChar(kGruesse, '\0'), kGruesse + 7);
  EXPECT_EQ(MbsFindChar("bad\xC3", 'b'), nullptr);   // conversion fails
  EXPECT_EQ(MbsFindChar(nullptr, 'a'), nullptr);
  // The literals are split before each a because a hex escape takes in all hex digits that follow,
  // and a is one. The three a's lie at bytes 0, 3 and 6.
  const char* s = "a\xC3\xA4" "a\xC3\xA4" "a";
  EXPECT_EQ(MbsFindLastChar(s, 'a'), s + 6);
  // The match nearest the start of the text wins: ß at 4 comes before e at 6.
  EXPECT_EQ(MbsFindAny(kGruesse, "\xC3\x9F" "e"), kGruesse + 4);
  EXPECT_EQ(MbsFindAny(kGruesse, "xyz"), nullptr);
}

TEST_F(MbsTest, FindStringLandsOnACharacterBoundary) {
  std::string s = std::string(kJapan) + "x" + kJapan;
  // The same character occurs again at byte 10, and the first occurrence is returned.
  EXPECT_EQ(MbsFindString(s.c_str(), "\xE6\x9C\xAC"), s.c_str() + 3);
  EXPECT_EQ(MbsFindString(s.c_str(), "x"), s.c_str() + 6);
  EXPECT_EQ(MbsFindString(s.c_str(), ""), s.c_str());
  // The bytes "\x97\xA5" occur inside a character but are no character.
  EXPECT_EQ(MbsFindString(s.c_str(), "\x97\xA5"), nullptr);
  EXPECT_EQ(MbsFindString(s.c_str(), "nope"), nullptr);
}

TEST_F(MbsTest, Spans) {
  // Membership is tested by character but the span is in bytes: G, r and ü are three characters
  // and 4 bytes.
  EXPECT_EQ(MbsSpan(kGruesse, "rG\xC3\xBC"), 4u);
  EXPECT_EQ(MbsSpan(kGruesse, "x"), 0u);
  EXPECT_EQ(MbsSpanNot(kGruesse, "e"), 6u);
  EXPECT_EQ(MbsSpanNot(kGruesse, "\xC3\x9F"), 4u);
  EXPECT_EQ(MbsSpanNot("\xFF", "a"), 0u);
}

TEST_F(MbsTest, TokensWithMultibyteDelimiters) {
  // Delimiters: blank and the two-byte '·'.
  char text[] = "  alpha\xC2\xB7\xC3\xA4\xC3\xB6 gamma\xC2\xB7";
  const char* delims = " \xC2\xB7";
  // The first call passes the text and later ones pass null to continue, so the position is kept
  // between calls. Tokens point into the text, which must be a writable array. Leading delimiters
  // are skipped, hence text + 2, and the trailing one yields no empty token.
  char* t = MbsToken(text, delims);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "alpha");
  EXPECT_EQ(t, text + 2);
  t = MbsToken(nullptr, delims);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "\xC3\xA4\xC3\xB6");
  t = MbsToken(nullptr, delims);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "gamma");
  EXPECT_EQ(MbsToken(nullptr, delims), nullptr);
  EXPECT_EQ(MbsToken(nullptr, delims), nullptr);  // the scan has ended
  char blanks[] = "   ";
  EXPECT_EQ(MbsToken(blanks, " "), nullptr);
}

TEST_F(MbsTest, Comparisons) {
  EXPECT_EQ(MbsCompare(nullptr, nullptr), 0);
  EXPECT_EQ(MbsCompare(nullptr, "a"), -1);
  EXPECT_EQ(MbsCompare("a", nullptr), 1);
  // A malformed string orders below a valid one, just as null does, whichever side it is on.
  EXPECT_EQ(MbsCompare("bad\xC3", "a"), -1);
  EXPECT_EQ(MbsCompare("a", "bad\xC3"), 1);
  EXPECT_EQ(MbsCompare(kGruesse, kGruesse), 0);
  EXPECT_LT(MbsCompare("Gruse", kGruesse), 0);
  EXPECT_GT(MbsCompare("b", "a"), 0);
  EXPECT_EQ(MbsCompareNoCase("GR\xC3\x9C\xC3\x9F" "E", kGruesse), 0);
  // Case folding does not treat ß as equal to ss.
  EXPECT_NE(MbsCompareNoCase("Gr\xC3\xBC" "sse", kGruesse), 0);
  EXPECT_EQ(MbsCompareNoCase(nullptr, "a"), -1);
}

TEST_F(MbsTest, CompareNCountsWholeCharacters) {
  // "Grü" is 4 bytes; n = 3 splits the ü, so only "Gr" is compared.
  EXPECT_EQ(MbsCompareN("Gr\xC3\xBC", "Gr\xC3\xB6", 3), 0);
  // With 4 bytes the ü and ö are whole and take part, so their different second bytes count.
  EXPECT_NE(MbsCompareN("Gr\xC3\xBC", "Gr\xC3\xB6", 4), 0);
  EXPECT_EQ(MbsCompareN("abcdef", "abcxyz", 3), 0);
  EXPECT_LT(MbsCompareN("abc", "abd", 3), 0);
  EXPECT_EQ(MbsCompareN("abc", "abd", 0), 0);
  EXPECT_EQ(MbsCompareN(nullptr, nullptr, 5), 0);
  EXPECT_EQ(MbsCompareN(nullptr, "a", 5), -1);
  EXPECT_EQ(MbsCompareN("a", nullptr, 5), 1);
  // A limit beyond both ends is harmless: the comparison stops at the end of the strings and the
  // shorter one is less.
  EXPECT_LT(MbsCompareN("ab", "abc", 100), 0);
}

TEST_F(MbsTest, CaseChanges) {
  char s[] = "Gr\xC3\xBC\xC3\x9F" "e 1";
  // The change is made in place and the argument itself is returned. It fits because ü and Ü both
  // take two bytes.
  EXPECT_EQ(MbsUpper(s), s);
  EXPECT_STREQ(s, "GR\xC3\x9C\xC3\x9F" "E 1");  // ß has no one-character capital
  EXPECT_STREQ(MbsLower(s), "gr\xC3\xBC\xC3\x9F" "e 1");
  // ɐ (2 bytes) upper-cases to Ɐ (3 bytes): the string cannot grow, so it
  // stays unchanged.
  char grow[] = "a\xC9\x90";
  MbsUpper(grow);
  EXPECT_STREQ(grow, "a\xC9\x90");
  char bad[] = "ab\xC3";
  MbsUpper(bad);
  EXPECT_STREQ(bad, "ab\xC3");
  EXPECT_EQ(MbsUpper(nullptr), nullptr);
}

TEST_F(MbsTest, Numbers) {
  std::string s = std::string("  42\xC3\xA4");
  char* end = nullptr;
  EXPECT_EQ(MbsToLong(s.c_str(), &end, 10), 42);
  // The end pointer refers to the caller's bytes, not to a converted copy: two blanks and two
  // digits give 4.
  EXPECT_EQ(end, s.c_str() + 4);
  EXPECT_EQ(MbsToULong("0x1F rest", &end, 16), 0x1Fu);
  std::string d = std::string(kJapan) + " 1.5";
  EXPECT_EQ(MbsToDouble(d.c_str(), &end), 0.0);
  EXPECT_EQ(end, d.c_str());
  std::string d2 = "-2.5e1\xE6\x97\xA5";
  EXPECT_DOUBLE_EQ(MbsToDouble(d2.c_str(), &end), -25.0);
  EXPECT_EQ(end, d2.c_str() + 6);
  const char* bad = "12\xC3";
  // The leading 12 is a valid number, but the cut-off character makes the whole string fail, so
  // the value is 0 and the end pointer stays at the start.
  EXPECT_EQ(MbsToLong(bad, &end, 10), 0);
  EXPECT_EQ(end, bad);
  EXPECT_EQ(MbsToLong(nullptr, nullptr, 10), 0);
}

TEST_F(MbsTest, Scans) {
  // Starts at -1 so that the first check proves the flag is written.
  int err = -1;
  EXPECT_EQ(MbsScanInt("123abc", &err), 123);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(MbsScanInt("abc", &err), 0);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(MbsScanInt(nullptr, &err), 0);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(MbsScanInt("  -7", &err), -7);
  // A number that is too large is clamped to INT_MAX and still reports 0. The flag tells whether a
  // number was found, not whether it fitted.
  EXPECT_EQ(MbsScanInt("99999999999999", &err), INT_MAX);
  EXPECT_EQ(err, 0);
  EXPECT_DOUBLE_EQ(MbsScanDouble(" 2.5x", &err), 2.5);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(MbsScanDouble("x2.5", &err), 0.0);
  EXPECT_EQ(err, 1);
}
