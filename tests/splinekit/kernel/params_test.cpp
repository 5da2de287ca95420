/*
 * Checks the tolerance table: its defaults, single changes, the values derived from one distance
 * and the question-and-answer dialogue. The fixture copies the table before each test and writes
 * it back afterwards, so changes do not reach the next test. The dialogue tests feed standard
 * input from a temporary file and read the questions from captured output.
 */
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "kernel_fixture.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// These tests change the table on purpose and restore it themselves.
class Parameters : public ::testing::Test {
 protected:
  void SetUp() override { std::memcpy(saved_, BSparameters, sizeof saved_); }
  void TearDown() override { std::memcpy(BSparameters, saved_, sizeof saved_); }
  double saved_[BS_NUM_PARAMETERS];
};

TEST_F(Parameters, Defaults) {
  // The copy taken in SetUp is compared, so the table must still be untouched when the test
  // starts.
  const double expected[BS_NUM_PARAMETERS] = {5e-7, 1e-6, 1e-12, 5e-7, 5e-7, 2.5e-13, 1e-9, 1e-6, 1e-6, 0.001,
                                              0.001, 0.01, 1e-6, 1e-7, 0.25, 0.001, 1e-14, 0.41421356237309503, 1e-6};
  for (int i = 0; i < BS_NUM_PARAMETERS; ++i) EXPECT_EQ(saved_[i], expected[i]) << i;
  EXPECT_EQ(BSiparameters[0], 100);
  EXPECT_EQ(BSiparameters[1], 8);
  EXPECT_EQ(BSiparameters[2], 1);
}

TEST_F(Parameters, ChangeparRejectsBadIndexWithoutLogging) {
  // This fixture does not clear the error log as the kernel one does, and the count of 0 below
  // needs an empty log.
  BSdbginit();
  BSrc rc = 0;
  // Slots run from 0 to 18, so 19 and -1 are the nearest bad indices.
  EXPECT_FALSE(BSchangepar(&rc, 19, 5.0));
  EXPECT_EQ(rc, BSBADTOLINDEX);
  EXPECT_FALSE(BSchangepar(&rc, -1, 5.0));
  EXPECT_EQ(rc, 27);
  EXPECT_EQ(BSerrcount, 0);
  for (int i = 0; i < BS_NUM_PARAMETERS; ++i) EXPECT_EQ(BSparameters[i], saved_[i]);
  EXPECT_TRUE(BSchangepar(&rc, 18, 2.0));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(BSparameters[18], 2.0);
}

TEST_F(Parameters, DerivedTolerances) {
  BSrc rc = -1;
  BSchgdeppar(1e-4, &rc);
  EXPECT_EQ(rc, 0);
  // From 1e-4 the slots get the value itself, its half, a tenth or a thousandth, or squares: 1e-4
  // squared is 1e-8 in slot 2, and the half squared is 2.5e-9 in slot 5. Slot 16 is a hundredth of
  // the full square. The slots listed last do not depend on the distance.
  for (int i : {0, 3, 4}) EXPECT_DOUBLE_EQ(BSparameters[i], 5e-5);
  for (int i : {1, 7, 8, 12, 18}) EXPECT_DOUBLE_EQ(BSparameters[i], 1e-4);
  EXPECT_DOUBLE_EQ(BSparameters[13], 1e-5);
  EXPECT_DOUBLE_EQ(BSparameters[2], 1e-8);
  EXPECT_DOUBLE_EQ(BSparameters[5], 2.5e-9);
  EXPECT_DOUBLE_EQ(BSparameters[6], 1e-7);
  EXPECT_DOUBLE_EQ(BSparameters[16], 1e-10);
  for (int i : {9, 10, 11, 14, 15, 17}) EXPECT_EQ(BSparameters[i], saved_[i]);
  // The defaults are what 1e-6 derives.
  BSchgdeppar(1e-6, &rc);
  for (int i = 0; i < BS_NUM_PARAMETERS; ++i) EXPECT_DOUBLE_EQ(BSparameters[i], saved_[i]) << i;
}

TEST_F(Parameters, Init20ClearsDebugLevel) {
  BSdbglev = 20;
  BSinit20();
  EXPECT_EQ(BSdbglev, 0);
  // Nothing is checked for these calls beyond their returning.
  BSinit();
  BSglobals();
  BScnptab();
  BSlgdcantab();
  BSrootdatas();
}

// Runs the tolerance dialogue with the given standard input.
std::string dialogue(const std::string &input) {
  // One file per process: CTest runs the tests of this suite side by side.
  const std::string path = testing::TempDir() + "bschangetol_input." + std::to_string(::getpid()) + ".txt";
  // The temporary stream closes at the end of this statement, so the answers are on disk before
  // the file is opened as standard input.
  std::ofstream(path) << input;
  // Standard input stays redirected after the call; each later dialogue reopens it.
  EXPECT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
  CaptureStdout();
  BSchangetol();
  return GetCapturedStdout();
}

TEST_F(Parameters, DialogueEmptyAnswerChangesNothing) {
  const std::string out = dialogue("\n");
  EXPECT_EQ(out, "\n ==============================\n\n Modify tolerances (y/[n]) : "
                 "\n No tolerances were modified.\n\n ==============================\n\n");
  for (int i = 0; i < BS_NUM_PARAMETERS; ++i) EXPECT_EQ(BSparameters[i], saved_[i]);
}

TEST_F(Parameters, DialogueOtherAnswerGoesOn) {
  const std::string out = dialogue("x\nn\nn\nn\nn\n");
  EXPECT_NE(out.find(" Modify offset_tol (y/[n]) : "), std::string::npos);
  EXPECT_NE(out.find("\n No tolerances were modified.\n"), std::string::npos);
}

TEST_F(Parameters, DialogueDistTol) {
  // Answers after a number are read from the following lines.
  const std::string out = dialogue("yes\nno\ny\n0.01\nY\n0.5\nn\n");
  // The first tolerance is declined, the second set to 0.01, which also puts its square in slot 2,
  // and the third set to 0.5. A capital Y counts as yes.
  EXPECT_EQ(BSparameters[1], 0.01);
  EXPECT_DOUBLE_EQ(BSparameters[2], 0.0001);
  EXPECT_EQ(BSparameters[10], 0.5);
  EXPECT_EQ(BSparameters[9], saved_[9]);
  EXPECT_NE(out.find("\n Modified tolerances are:\n"
                     "    New dist_tol     = 0.010000\n"
                     "    New dist_sqtol   = 0.000100\n"
                     "    New chrdht_tol   = 0.500000\n"),
            std::string::npos);
}

TEST_F(Parameters, DialogueBasisTol) {
  dialogue("y\ny\n1e-4\nn\nn\nn\n");
  EXPECT_DOUBLE_EQ(BSparameters[12], 1e-4);
  // Setting this tolerance also changes slot 2, to the square of 1e-4.
  EXPECT_DOUBLE_EQ(BSparameters[2], 1e-8);
}

}  // namespace
