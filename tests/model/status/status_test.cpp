#include <gtest/gtest.h>

#include <cstring>

#include "model/status.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"

namespace {

class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto b = std::make_unique<quandor::res::Bundle>();
    b->strings_[kStatusReady] = "Ready";
    b->strings_[kStatusSuccess] = "Done.";
    b->strings_[kStatusNameExists] = "A dataset named \"%1\" already exists.";
    b->strings_[1] = "[%1][%2][%3]";
    b->strings_[2] = "<%1>";
    b->strings_[3] = "%1%2%3%4%5%6%7%8%9";
    b->strings_[4] = "no markers";
    quandor::res::set_current(std::move(b));
    h().has_status_bar = true;
    h().status_panes.assign(3, "");
    h().status_history.clear();
    h().boxes.clear();
    quandor::status::reset_pending_status_for_testing();
  }
  void TearDown() override { quandor::res::set_current(nullptr); }
  static quandor::hooks::HeadlessHooks& h() { return quandor::hooks::headless(); }

  static std::string format(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, fmt);
    std::string s = quandor::status::vformat_message(code, fmt, args);
    va_end(args);
    return s;
  }
};

}  // namespace

TEST_F(StatusTest, NameExistsInAMessageBoxOnly) {
  h().status_panes[0] = "before";
  EXPECT_EQ(ShowMessage(kStatusNameExists, 2, 0, "%s", "Irreg1"), 0);
  ASSERT_EQ(h().boxes.size(), 1u);
  EXPECT_EQ(h().boxes[0].text, "A dataset named \"Irreg1\" already exists.");
  EXPECT_EQ(h().boxes[0].style, quandor::hooks::kMbOk);
  EXPECT_EQ(h().status_panes[0], "before");
  EXPECT_TRUE(h().status_history.empty());
}

TEST_F(StatusTest, ArgumentSplitting) {
  // The literal text before the first conversion belongs to piece 1.
  EXPECT_EQ(format(2, " 1 %ld", 5L), "< 1 5>");
  // Literal text between conversions stays with the piece before it.
  EXPECT_EQ(format(1, "%s and %d", "x", 7), "[x and ][7][?]");
  EXPECT_EQ(format(1, "%d-%d-%d", 1, 2, 3), "[1-][2-][3]");
  EXPECT_EQ(format(1, "%5.2f|%-3s|%c", 3.14159, "ab", 'z'), "[ 3.14|][ab |][z]");
  // Text after the last conversion belongs to the last piece.
  EXPECT_EQ(format(2, "%d apples", 3), "<3 apples>");
  EXPECT_EQ(format(3, "%d%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7, 8, 9), "123456789");
}

TEST_F(StatusTest, NullOrEmptyFormatGivesNoPieces) {
  std::string pieces[9];
  va_list none{};
  EXPECT_EQ(quandor::status::split_arguments(nullptr, none, pieces), 0);
  EXPECT_EQ(quandor::status::split_arguments("", none, pieces), 0);
  for (const std::string& p : pieces) EXPECT_EQ(p, " ");
  // With no pieces every marker of the text is left unfilled.
  EXPECT_EQ(format(1, nullptr), "[?][?][?]");
  EXPECT_EQ(format(4, nullptr), "no markers");
}

TEST_F(StatusTest, PercentSignsAndTooManyConversions) {
  // "%%" is a literal percent sign, not a conversion.
  EXPECT_EQ(format(1, "100%% of %d", 5), "[100% of 5][?][?]");
  EXPECT_EQ(format(2, "50%%"), "<?>");
  // A lone '%' at the end is taken literally.
  const char* trailing = "%d%";  // not a literal, so the compiler lets it through
  EXPECT_EQ(format(1, trailing, 5), "[5%][?][?]");
  // Conversions past the ninth stay in piece 9.
  EXPECT_EQ(format(3, "%d%d%d%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), "1234567891011");
}

TEST_F(StatusTest, LongArgumentsAreCutSafely) {
  std::string big(5000, 'y');
  std::string text = format(1, "%s|%d", big.c_str(), 42);
  // The formatted arguments are cut at 2047 bytes: the second piece is lost.
  EXPECT_EQ(text, "[" + std::string(2047, 'y') + "][][?]");

  char out[kMessageTextSize];
  std::memset(out, 'Z', sizeof out);
  FormatMessageText(2, out, 0, 0, "%s", big.c_str());
  EXPECT_EQ(std::strlen(out), static_cast<size_t>(kMessageTextSize - 1));

  // A cut never splits a UTF-8 character.
  std::string umlauts;
  for (int i = 0; i < 1500; ++i) umlauts += "\xC3\xA4";
  FormatMessageText(4, out, 0, 0, nullptr);
  EXPECT_STREQ(out, "no markers");
  auto b = std::make_unique<quandor::res::Bundle>(*quandor::res::current());
  b->strings_[5] = "x" + umlauts;  // 3001 bytes
  quandor::res::set_current(std::move(b));
  LoadMessageText(5, out);
  size_t n = std::strlen(out);
  EXPECT_LT(n, static_cast<size_t>(kMessageTextSize));
  EXPECT_EQ(n % 2, 1u);  // "x" plus whole two-byte characters
}

TEST_F(StatusTest, FormatMessageTextWritesTheCallerBuffer) {
  char out[kMessageTextSize];
  FormatMessageText(kStatusNameExists, out, 0, 0, "%s", "Grid 7");
  EXPECT_STREQ(out, "A dataset named \"Grid 7\" already exists.");
  FormatMessageText(kStatusNameExists, nullptr, 0, 0, "%s", "ignored");  // no buffer: nothing happens
}

TEST_F(StatusTest, MissingTextIsEmpty) {
  char out[kMessageTextSize];
  FormatMessageText(9999, out, 0, 0, "%d", 1);
  EXPECT_STREQ(out, "");
  std::string s = "old";
  LoadMessageString(9999, s);
  EXPECT_EQ(s, "");
  quandor::res::set_current(nullptr);
  LoadMessageString(kStatusReady, s);
  EXPECT_EQ(s, "");
}

TEST_F(StatusTest, ShowStatusFlags) {
  ShowStatus(kStatusSuccess, 0);
  EXPECT_EQ(h().status_panes[0], "Done.");
  EXPECT_TRUE(h().boxes.empty());

  h().status_panes[0].clear();
  ShowStatus(kStatusSuccess, 1);
  EXPECT_EQ(h().status_panes[0], "Done.");
  EXPECT_TRUE(h().boxes.empty());

  h().status_panes[0].clear();
  ShowStatus(kStatusNameExists, 2);
  EXPECT_EQ(h().status_panes[0], "");
  ASSERT_EQ(h().boxes.size(), 1u);
  EXPECT_EQ(h().boxes[0].text, "A dataset named \"\" already exists.");  // %1 is empty

  h().boxes.clear();
  h().status_history.clear();
  // Flags 3: the status bar first, then the box.
  h().responder = [](const quandor::hooks::HeadlessHooks::Box&) {
    EXPECT_EQ(quandor::hooks::headless().status_panes[0], "Done.");
    return quandor::hooks::kIdOk;
  };
  EXPECT_EQ(ShowStatus(kStatusSuccess, 3), 0);
  h().responder = nullptr;
  EXPECT_EQ(h().status_history, std::vector<std::string>{"Done."});
  ASSERT_EQ(h().boxes.size(), 1u);
  EXPECT_EQ(h().boxes[0].text, "Done.");
}

TEST_F(StatusTest, NoStatusBarSkipsTheBarOnly) {
  h().has_status_bar = false;
  ShowMessage(kStatusSuccess, 3, 0, nullptr);
  EXPECT_TRUE(h().status_history.empty());
  EXPECT_EQ(h().boxes.size(), 1u);
}

TEST_F(StatusTest, LoadMessageTextBlanksMarkerOne) {
  char out[kMessageTextSize];
  LoadMessageText(1, out);
  EXPECT_STREQ(out, "[][?][?]");
  std::string s;
  LoadMessageString(kStatusNameExists, s);
  EXPECT_EQ(s, "A dataset named \"\" already exists.");
}

TEST_F(StatusTest, ReadyAndPendingStatus) {
  EXPECT_EQ(ShowReadyStatus(), 1);
  EXPECT_EQ(h().status_panes[0], "Ready");
  EXPECT_TRUE(h().boxes.empty());

  // The pending code is the ready text: nothing is shown.
  h().status_history.clear();
  ShowPendingStatus();
  EXPECT_TRUE(h().status_history.empty());
  SuppressPendingStatus();
  ShowPendingStatus();
  EXPECT_TRUE(h().status_history.empty());
}

// Codes the model returns through its results (the cancel code 28031 is
// only written through an out-parameter and is odd).
TEST_F(StatusTest, SuccessIsOddAndFailuresEven) {
  EXPECT_EQ(kStatusSuccess & 1, 1);
  for (int code : {kStatusBadArgument, kStatusNoMemory, kStatusNoDataset, kStatusNoWorkspace,
                   kStatusNoCoordSys, kStatusNameExists})
    EXPECT_EQ(code & 1, 0) << code;
}
