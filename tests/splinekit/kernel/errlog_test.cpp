#include "kernel_fixture.h"

namespace {

using ErrorLog = KernelTest;

TEST_F(ErrorLog, FullLogDropsLaterEntries) {
  for (int i = 0; i < 100; ++i) BSdbgrc(i + 1, "BSsome");
  EXPECT_EQ(BSerrcount, 100);
  BSdbgrc(777, "BSlate");
  EXPECT_EQ(BSerrcount, 100);
  EXPECT_EQ(BSfile_name[99].rc, 100);
  BSdbginit();
  EXPECT_EQ(BSerrcount, 0);
  BSdbgrc(-5, "BSnext");
  EXPECT_EQ(log_name(0), "BSnext");
  EXPECT_EQ(BSfile_name[0].rc, -5);
}

TEST_F(ErrorLog, LongNamesAreCutToTwentyCharacters) {
  EXPECT_EQ(BSdbgrc(3, "BSabcdefghijklmnopqrstuvwxyz"), 3);
  EXPECT_EQ(std::string(BSfile_name[0].name, 20), "BSabcdefghijklmnopqr");
  BSdbgrc(3, "BSshort");
  EXPECT_STREQ(BSfile_name[1].name, "BSshort");
}

TEST_F(ErrorLog, CallerLogsAfterCallee) {
  // A reader that cannot even find its keyword: BScoincida passes on the
  // scratch failure of a zero count, logged under its own name only once.
  BSrc rc;
  EXPECT_FALSE(BScoincida(0, nullptr, &rc));
  EXPECT_EQ(rc, BSNOSTKMEMORY);
  ASSERT_EQ(BSerrcount, 1);
  EXPECT_EQ(log_name(0), "BScoincida");
  // The text reader fails on an empty stream: one entry.
  FILE *fp = tmpfile();
  TRVbsp_curve *cv = nullptr;
  BSreadcv(fp, &cv, &rc);
  EXPECT_EQ(rc, BSNOSOLUTION);
  EXPECT_EQ(log_name(1), "BSreadcv");
  BSfreecv(&rc, cv);
  fclose(fp);
}

}  // namespace
