// The survey text scanner, mode by mode: tables of inputs and the tokens
// they give, with values and positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/survey/survey_scanner.h"
#include "exchange/survey/survey_tables.h"
#include "tests/exchange/survey/survey_support.h"

namespace {

using survey_test::kinds;
using survey_test::scan;
using survey_test::Token;

// Short forms that keep each table row on one line. Every expected list ends in E because scan()
// stores the end token as well.
constexpr int E = kAdfTokEnd, KW = kAdfTokKeyword, TX = kAdfTokText, OB = kAdfTokOpenBrace,
              CB = kAdfTokCloseBrace, CA = kAdfTokCaret, AT = kAdfTokAtRun, NU = kAdfTokNumber,
              Q1 = kAdfTokFirstQuadrant, Q2 = kAdfTokSecondQuadrant, NS = kAdfTokNorthSouth, EW = kAdfTokEastWest,
              DM = kAdfTokDms, SE = kAdfTokSeparator, MA = kAdfTokMidArc, CR = kAdfTokCenterRight,
              CL = kAdfTokCenterLeft, ER = kAdfTokError;

struct KindCase {
  int mode;
  std::string input;
  std::vector<int> expected;
};

class SurveyScannerKinds : public ::testing::TestWithParam<KindCase> {};

// scan() sets the mode again before each token, so the whole input is read in the one mode of the
// row. Only the kinds are compared here; values and positions have their own tests below.
TEST_P(SurveyScannerKinds, GivesTheTokensOfItsMode) {
  const KindCase& c = GetParam();
  EXPECT_EQ(kinds(scan(c.input, c.mode)), c.expected) << "mode " << c.mode << " input \"" << c.input << "\"";
}

// Some rows fix rules that are easy to break. A comment needs its line end, so "*no line end" is
// an error. "1e" is the number 1 followed by an error, since the exponent has no digits. "foo" in
// mode 8 is one error, not three. "1,,3" keeps both separators, which leaves the empty entry
// between them visible. In mode 10, "abc" without a line end gives nothing but the end. MIDARC is
// plain text in header mode and an arc token in the value modes.
INSTANTIATE_TEST_SUITE_P(
    Modes, SurveyScannerKinds,
    ::testing::Values(
        // header mode
        KindCase{1, "points POINTS PoInTs", {KW, KW, KW, E}}, KindCase{1, "2.6", {TX, E}},
        KindCase{1, "^@@@@ ^@@", {CA, AT, CA, AT, E}}, KindCase{1, "{ }", {OB, CB, E}},
        KindCase{1, "* a comment\nword", {TX, E}}, KindCase{1, "*no line end", {ER, E}},
        KindCase{1, "( ) ,", {ER, ER, ER, E}}, KindCase{1, "|", {ER, E}},
        KindCase{1, "\"quoted string\" word", {TX, TX, E}}, KindCase{1, "points\r\nunits\r\n", {KW, KW, E}},
        KindCase{1, "", {E}}, KindCase{1, "MIDARC", {TX, E}},
        // dms angle value
        KindCase{2, "12:05:07.25", {DM, E}}, KindCase{2, "12 75 0", {ER, ER, E}},
        KindCase{2, "45 30 15, 46 0 0", {DM, SE, DM, E}}, KindCase{2, "^ }", {CA, CB, E}},
        KindCase{2, "midarc 1 2 3", {MA, DM, E}}, KindCase{2, "x", {ER, E}}, KindCase{2, "- 1", {ER, ER, E}},
        // first bearing letter
        KindCase{4, "n e S w", {Q1, Q1, Q1, Q1, E}}, KindCase{4, "x", {ER, E}}, KindCase{4, ", ^ }", {SE, CA, CB, E}},
        KindCase{4, "center_left", {CL, E}},
        // second bearing letter
        KindCase{6, "  e", {Q2, E}}, KindCase{6, "}", {ER, E}}, KindCase{6, "\nW", {Q2, E}},
        // text value
        KindCase{7, "two words", {TX, TX, E}}, KindCase{7, "\"two words\"", {TX, E}}, KindCase{7, "points", {TX, E}},
        KindCase{7, "midarc MIDARCS", {MA, TX, E}}, KindCase{7, "( ) @ {", {ER, ER, ER, ER, E}},
        KindCase{7, "a,,b", {TX, SE, SE, TX, E}}, KindCase{7, "^ }", {CA, CB, E}},
        // optional number
        KindCase{8, "400 ATTRIBUTE", {NU, KW, E}}, KindCase{8, "foo", {ER, E}}, KindCase{8, "}", {ER, E}},
        KindCase{8, "^", {CA, E}},
        // number value
        KindCase{9, "1e5", {NU, E}}, KindCase{9, "1e", {NU, ER, E}}, KindCase{9, ".5 -.5 +3", {NU, NU, NU, E}},
        KindCase{9, ".", {ER, E}}, KindCase{9, "-.", {ER, E}}, KindCase{9, "-. 5", {ER, NU, E}},
        KindCase{9, "1,,3", {NU, SE, SE, NU, E}}, KindCase{9, "1 | 2", {NU, SE, NU, E}},
        KindCase{9, "^ }", {CA, CB, E}}, KindCase{9, "midarc CENTER_LEFT center_right", {MA, CL, CR, E}},
        KindCase{9, "1.5e+3x", {NU, ER, E}}, KindCase{9, "1. 2", {NU, NU, E}}, KindCase{9, "* c\n7", {NU, E}},
        // line mode
        KindCase{10, "abc def\n", {TX, E}}, KindCase{10, "}\n", {CB, E}}, KindCase{10, "\n\nabc\n", {TX, E}},
        KindCase{10, "abc", {E}}, KindCase{10, "}x\n", {CB, TX, E}},
        // hemisphere letters (blanks before a letter are skipped)
        KindCase{11, "s", {NS, E}}, KindCase{11, " n", {NS, E}}, KindCase{11, "e", {ER, E}},
        KindCase{11, "}", {CB, E}}, KindCase{11, ",", {SE, E}}, KindCase{12, "w E", {EW, EW, E}},
        KindCase{12, "n", {ER, E}}));

TEST(SurveyScanner, KeywordsInAnyCaseAndTextOtherwise) {
  for (const char* word : {"points", "POINTS", "Points"}) {
    const std::vector<Token> t = scan(word, kAdfModeHeader);
    ASSERT_EQ(t[0].kind, kAdfTokKeyword) << word;
    EXPECT_EQ(t[0].keyword, kKwPoints);
  }
  // Header mode makes no number tokens: the digits come back as text, exactly as written.
  const std::vector<Token> t = scan("2.6", kAdfModeHeader);
  EXPECT_EQ(t[0].text, "2.6");
}

// The index k serves twice: it selects the table's spelling and is the keyword value the scanner
// must return. Two entries with the same spelling, or a lookup that misses one, would fail here.
// The upper-case form makes each entry test the case folding too.
TEST(SurveyScanner, EveryKeywordOfTheTableIsFound) {
  for (int k = 0; k < kAdfKeywordCount; ++k) {
    std::string upper = ADFkeyword_text(k);
    // toupper is undefined for negative arguments other than EOF, hence the cast to unsigned char
    // first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::vector<Token> t = scan(upper, kAdfModeHeader);
    ASSERT_EQ(t[0].kind, kAdfTokKeyword) << upper;
    EXPECT_EQ(t[0].keyword, k) << upper;
  }
}

// Values are compared exactly, so the scanner has to arrive at the same double as the literal.
// Out-of-range input still gives a number token: 1e999 becomes infinity, with its sign kept, and
// 1e-999 becomes 0.
TEST(SurveyScanner, NumbersAndTheirValues) {
  struct Case {
    const char* input;
    std::vector<double> values;
  } cases[] = {{"1e5", {1e5}}, {".5", {0.5}}, {"-.5", {-0.5}}, {"+3", {3}}, {"1.", {1}}, {"-12.25e-2", {-0.1225}},
               {"1e999", {HUGE_VAL}}, {"-1e999", {-HUGE_VAL}}, {"1e-999", {0}}, {"0.1 0.2", {0.1, 0.2}}};
  for (const Case& c : cases) {
    const std::vector<Token> t = scan(c.input, kAdfModeNumber);
    // The extra one is the end token. Checking the size first also keeps the index below within
    // range.
    ASSERT_EQ(t.size(), c.values.size() + 1) << c.input;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(t[i].kind, kAdfTokNumber) << c.input;
      EXPECT_EQ(t[i].number, c.values[i]) << c.input;
    }
  }
}

TEST(SurveyScanner, DmsGroupsInEveryNotationAreOneToken) {
  // The last form shows that commas inside a group belong to it. After a complete group a comma is
  // a separator, as in the mode 2 row "45 30 15, 46 0 0" above.
  for (const char* input : {"45-30-15.5", "45:30:15.5", "45 30 15.5", "45, 30, 15.5"}) {
    const std::vector<Token> t = scan(input, kAdfModeDms);
    // Two tokens are the whole group and the end. The three parts stay apart in dms[]; the scanner
    // does not combine them into one angle.
    ASSERT_EQ(t.size(), 2u) << input;
    ASSERT_EQ(t[0].kind, kAdfTokDms) << input;
    EXPECT_EQ(t[0].dms[0], 45);
    EXPECT_EQ(t[0].dms[1], 30);
    EXPECT_EQ(t[0].dms[2], 15.5);
  }
  const std::vector<Token> t = scan("12:05:07.25", kAdfModeDms);
  EXPECT_EQ(t[0].dms[0], 12);
  EXPECT_EQ(t[0].dms[1], 5);
  EXPECT_EQ(t[0].dms[2], 7.25);
  // Minus zero keeps its sign for the reader.
  const std::vector<Token> z = scan("-0 30 0", kAdfModeDms);
  // signbit is needed because -0.0 == 0.0, so an equality check would pass without the sign. In
  // "-0 30 0" the zero degrees are the only place that tells minus half a degree from plus half a
  // degree.
  ASSERT_EQ(z[0].kind, kAdfTokDms);
  EXPECT_TRUE(std::signbit(z[0].dms[0]));
  // Minutes written as 75: minutes 7, then 5 is no separator.
  EXPECT_EQ(scan("12 75 0", kAdfModeDms)[0].kind, kAdfTokError);
}

// Only a backslash directly before a quote is an escape; elsewhere it stays, as in C:\dir\file. A
// doubled backslash is no escape either: in the last case the first one is kept and the second
// joins the quote, so a\\"b reads as a\"b. A string that is not closed ends at the line end, which
// is not part of its text.
TEST(SurveyScanner, QuotedStrings) {
  struct Case {
    const char* input;
    const char* text;
  } cases[] = {{"\"a \\\"b\\\" c\"", "a \"b\" c"},
               {"\"up to the line end\nnext", "up to the line end"},
               {"\"\"", ""},
               {"\"x\"", "x"},
               {"\"C:\\dir\\file\"", "C:\\dir\\file"},
               {"\"a\\\\\"b\"", "a\\\"b"}};
  for (const Case& c : cases) {
    const std::vector<Token> t = scan(c.input, kAdfModeHeader);
    ASSERT_EQ(t[0].kind, kAdfTokText) << c.input;
    EXPECT_EQ(t[0].text, c.text) << c.input;
  }
  // At most 80 characters of the inner text.
  const std::vector<Token> t = scan("\"" + std::string(100, 'q') + "\"", kAdfModeText);
  EXPECT_EQ(t[0].text, std::string(80, 'q'));
  // The string and the end: the 20 characters past the limit are swallowed with the string and do
  // not turn up as a second token.
  EXPECT_EQ(t.size(), 2u);
}

TEST(SurveyScanner, WordsAreCutToEightyCharacters) {
  const std::vector<Token> t = scan(std::string(100000, 'w') + " next", kAdfModeText);
  // The long word, "next" and the end. The characters past 80 are dropped, not returned as further
  // words, and the scanner goes on correctly behind them.
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].text, std::string(80, 'w'));
  EXPECT_EQ(t[1].text, "next");
}

TEST(SurveyScanner, AtRunsGiveTheirLength) {
  const std::vector<Token> t = scan("^@@@@ ^@@", kAdfModeHeader);
  ASSERT_EQ(kinds(t), (std::vector<int>{CA, AT, CA, AT, E}));
  // Columns count from 1: the first caret is at 1, its run fills 2 to 5, the blank is 6 and the
  // second caret 7.
  EXPECT_EQ(t[0].column, 1);
  EXPECT_EQ(t[1].text, "@@@@");
  EXPECT_EQ(t[1].run, 4u);
  EXPECT_EQ(t[2].column, 7);
  EXPECT_EQ(t[3].text, "@@");
  const std::vector<Token> long_run = scan("^" + std::string(5000, '@'), kAdfModeHeader);
  // run counts the whole run while the text stops at 80 characters, so a width has to be taken
  // from run and not from the length of the text.
  EXPECT_EQ(long_run[1].run, 5000u);
  EXPECT_EQ(long_run[1].text.size(), 80u);
}

TEST(SurveyScanner, LinesAndColumnsOfTokenStarts) {
  const std::vector<Token> t = scan("* c\n\n  x\ty", kAdfModeHeader);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].line, 3);
  EXPECT_EQ(t[0].column, 3);
  EXPECT_EQ(t[1].line, 3);
  EXPECT_EQ(t[1].column, 5);
}

TEST(SurveyScanner, LineModeTakesWholeLines) {
  const std::vector<Token> t = scan("abc def\n\n}\n", kAdfModeLine);
  ASSERT_EQ(kinds(t), (std::vector<int>{TX, CB, E}));
  EXPECT_EQ(t[0].text, "abc def\n");
  // An empty line gives nothing and does not count as a line.
  EXPECT_EQ(t[1].line, 2);
  // A long line is kept whole.
  const std::string long_line = std::string(100000, 'L') + "\n";
  const std::vector<Token> l = scan(long_line, kAdfModeLine);
  // The limit of 80 characters for words and quoted strings does not apply to this mode.
  ASSERT_EQ(l[0].kind, kAdfTokText);
  EXPECT_EQ(l[0].text, long_line);
}

TEST(SurveyScanner, OpenBraceOfAFixedBlockSkipsTheRestOfItsLine) {
  const std::vector<Token> fixed = scan("{ rest of the line\nNEXT", kAdfModeHeader, true);
  ASSERT_EQ(kinds(fixed), (std::vector<int>{OB, TX, E}));
  EXPECT_EQ(fixed[1].text, "NEXT");
  EXPECT_EQ(fixed[1].line, 2);
  const std::vector<Token> free = scan("{ rest", kAdfModeHeader, false);
  EXPECT_EQ(kinds(free), (std::vector<int>{OB, TX, E}));
}

TEST(SurveyScanner, ArcWordsAreThreeTokens) {
  const std::vector<Token> t = scan("CENTER_LEFT CENTER_RIGHT MidArc", kAdfModeNumber);
  EXPECT_EQ(kinds(t), (std::vector<int>{CL, CR, MA, E}));
}

// Drives the scanner directly because scan() stops at the first end token, and the point here is
// what further calls give.
TEST(SurveyScanner, TheEndStaysTheEnd) {
  std::string text = "word";
  // The stream reads from the buffer of text, so text must stay alive and unchanged until the
  // stream is closed.
  std::FILE* f = fmemopen(text.data(), text.size(), "r");
  ADFrestart(f);
  ADFset_mode(kAdfModeHeader);
  EXPECT_EQ(ADFlex(), kAdfTokText);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ADFlex(), kAdfTokEnd);
  // Takes the scanner off the stream before it is closed, so that it keeps no pointer to a closed
  // file.
  ADFrestart(nullptr);
  std::fclose(f);
}

// The mode is state of the scanner that lasts beyond a call. Setting kAdfModeNone or 5 leaves
// number mode in force, and the last line puts header mode back for whatever runs next.
TEST(SurveyScanner, ModeThreeChangesNothing) {
  ADFset_mode(kAdfModeNumber);
  ADFset_mode(kAdfModeNone);
  EXPECT_EQ(ADFget_mode(), kAdfModeNumber);
  ADFset_mode(5);
  EXPECT_EQ(ADFget_mode(), kAdfModeNumber);
  ADFset_mode(kAdfModeHeader);
}

// The length is that of the longest number at the very start of the text, or 0 if there is none.
// "12.5abc" gives 4 and "x1" gives 0. An exponent counts only with digits, so "1e" gives 1 but
// "1e+2" gives 4, and a sign or point without a digit gives 0.
TEST(SurveyScanner, NumberLengthsOfFixedColumnEntries) {
  struct Case {
    const char* text;
    std::size_t length;
  } cases[] = {{"12.5abc", 4}, {"-.5", 3}, {"-.", 0}, {".", 0}, {"1e", 1}, {"1e+2", 4}, {"x1", 0}, {"+7", 2}};
  for (const Case& c : cases) EXPECT_EQ(ADFnumber_length(c.text, std::strlen(c.text)), c.length) << c.text;
}

}  // namespace
