/*
 * Drives the tracked allocator through its layout, its checks and its failure messages. The
 * fixture's level 20 puts guard bytes around each block and enters it in a list of live pointers,
 * and the tests read both directly. Diagnoses are compared as text captured from standard output,
 * so the wording is part of what is tested. A fatal diagnosis ends the process with code 11 and
 * therefore runs in a death-test child; the parent's block stays live, and its damaged guards must
 * be put back before it is released, or the release itself would end the test run.
 */
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

#include "kernel_fixture.h"

namespace {

using Memory = KernelTest;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The cast to uintptr_t keeps the full width of the address, and the precision of 8 pads short
// ones with zeros: 0x1234 is printed as 0x00001234, while a longer address keeps all its digits.
std::string pointer_line(const void *p) {
  char line[80];
  std::snprintf(line, sizeof line, " *** pointer in question is: 0x%.8" PRIxPTR "\n", reinterpret_cast<uintptr_t>(p));
  return line;
}

// The two warning counters are global, so they are cleared before the test to make the exact
// counts hold, and again at the end so that no later BSmemclean reports them.
TEST_F(Memory, ZeroAndNegativeSizes) {
  BSalloczero = 0;
  BSfreezero = 0;
  EXPECT_EQ(BSdbgalloc(0), nullptr);
  EXPECT_EQ(BSdbgsalloc(-5), nullptr);
  EXPECT_EQ(BSalloczero, 1);
  BSdbgfree(nullptr);
  EXPECT_EQ(BSfreezero, 1);
  CaptureStdout();
  // With both warnings pending and no live block the result is 11; a leaked block gives 100 or
  // more, as LeakReport checks.
  EXPECT_EQ(BSmemclean(), 11);
  EXPECT_EQ(GetCapturedStdout(),
            "Warning: there has been an attempt to allocate 0 bytes of memory.\n\n"
            "Warning: there has been an attempt to free a NULL pointer.\n\n");
  CaptureStdout();
  EXPECT_EQ(BSdbgralloc(nullptr, -1), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "Warning: there has been an attempt to allocate negative bytes of memory.\n\n");
  BSalloczero = 0;
  BSfreezero = 0;
}

// Around the 24 bytes handed out lie eight 'b' in front (p[-8] to p[-1]) and eight 'e' behind
// (p[24] to p[31]). The payload starts as 0xFF, and the list holds the payload address, not the
// start of the underlying block.
TEST_F(Memory, GuardedBlockLayout) {
  auto *p = static_cast<unsigned char *>(BSdbgalloc(3 * sizeof(double)));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(p[i], 0xFF);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(p[i - 16], 'b');
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[24 + i], 'e');
  EXPECT_EQ(BSlist_al.number, 1);
  EXPECT_EQ(BSlist_al.list[0], p);
  CaptureStdout();
  BSchkmem1(p);
  BSchkmemo();
  EXPECT_EQ(GetCapturedStdout(),
            " *** allocated memory not scratched ***\n"
            " *** checking 1 pointer(s) of allocated memory ...\n"
            " *** NO allocated memory scratched ***\n");
  BSdbgfree(p);
  // The stack flavour differs in its trailing guard, 'f' instead of 'e'. With 5 bytes the guard
  // starts at s[5]: the size is not rounded up, so even a one-byte overrun hits it.
  auto *s = static_cast<unsigned char *>(BSdbgsalloc(5));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s[5 + i], 'f');
  CaptureStdout();
  BSchkmem1(s);
  EXPECT_EQ(GetCapturedStdout(), " *** stackallocated memory not scratched ***\n");
  BSdbgsfree(s);
}

TEST_F(Memory, ScratchAfterBlockIsReported) {
  auto *p = static_cast<unsigned char *>(BSdbgalloc(24));
  p[24] = 0;  // one byte past the end
  CaptureStdout();
  BSchkmem1(p);
  BSchkmemo();
  EXPECT_EQ(GetCapturedStdout(), " *** memory scratch after allocated memory ***\n"
                                 " *** checking 1 pointer(s) of allocated memory ...\n"
                                 " *** memory scratch AFTER allocated memory: ***\n" +
                                     pointer_line(p));
  // The exit happens in the child only. Here the block is still listed and still damaged, so the
  // guard byte is restored before the real release.
  EXPECT_EXIT(BSdbgfree(p), testing::ExitedWithCode(11), "");
  p[24] = 'e';
  BSdbgfree(p);
}

TEST_F(Memory, FatalDiagnosesPrintTheWholePointer) {
  auto *p = static_cast<unsigned char *>(BSdbgalloc(8));
  auto *s = static_cast<unsigned char *>(BSdbgsalloc(8));
  // The diagnosis goes to standard output; each dying child sends its
  // standard output to standard error, which the death test matches.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);  // let the death test see standard output
        BSdbgfree(s);
      },
      testing::ExitedWithCode(11), "attempt to deallocate stackallocated memory \\*\\*\\*\n \\*\\*\\* pointer in question is: 0x[0-9a-f]{8,16}");
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        BSdbgsfree(p);
      },
      testing::ExitedWithCode(11), "attempt to stackdeallocate allocated memory");
  // Three bytes before the payload is inside the leading guard, which spans p[-8] to p[-1].
  p[-3] = 'x';
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        BSdbgfree(p);
      },
      testing::ExitedWithCode(11), "memory scratch before allocated memory");
  p[-3] = 'b';
  // The child inherits the parent's heap, so the address formatted here is the one it prints.
  char expected[64];
  std::snprintf(expected, sizeof expected, "0x%.8" PRIxPTR, reinterpret_cast<uintptr_t>(p));
  // One byte of each guard is damaged, the first trailing and the last leading one, to get the
  // combined message instead of a one-sided one.
  p[8] = 0;
  p[-1] = 0;
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        BSdbgfree(p);
      },
      testing::ExitedWithCode(11), std::string("before and after allocated memory \\*\\*\\*\n \\*\\*\\* pointer in question is: ") + expected);
  p[8] = 'e';
  p[-1] = 'b';
  // Each block goes back through the release function of its own flavour; the crossed pairs above
  // exit with 11.
  BSdbgsfree(s);
  BSdbgfree(p);
}

TEST_F(Memory, ForeignPointerMissingFromList) {
  // A sound-looking block that the list does not know.
  auto *raw = static_cast<unsigned char *>(std::malloc(16 + 8 + 8));
  // The hand-made block copies the allocator's layout: the size as a 32-bit integer at offset 0,
  // 'b' at 8 to 15, the payload at 16 to 23 and 'e' from 24. With size and guards in order, only
  // the missing list entry can give it away.
  int32_t n = 8;
  std::memcpy(raw, &n, 4);
  std::memset(raw + 8, 'b', 8);
  std::memset(raw + 24, 'e', 8);
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        BSdbgfree(raw + 16);
      },
      testing::ExitedWithCode(11), "attempt to deallocate an invalid pointer");
  std::free(raw);
}

TEST_F(Memory, ListGrowsInStepsOf5000) {
  std::vector<void *> blocks;
  // Block 5001 no longer fits in 5000 slots, so the capacity takes a second step to 10000.
  for (int i = 0; i < 5001; ++i) blocks.push_back(BSdbgsalloc(1));
  EXPECT_EQ(BSlist_al.number, 5001);
  EXPECT_EQ(BSlist_al.nbmax, 10000);
  // Released in allocation order: the list shifts down and stays consistent.
  for (void *b : blocks) BSdbgsfree(b);
  EXPECT_EQ(BSlist_al.number, 0);
}

TEST_F(Memory, Realloc) {
  auto *p = static_cast<unsigned char *>(BSdbgralloc(nullptr, 16));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[-8], 'b');
  EXPECT_EQ(p[16], 'e');
  EXPECT_EQ(BSlist_al.number, 1);
  std::memset(p, 7, 16);
  // The block may move when it grows. The contents must follow, and the list entry must be
  // replaced by the new address, not joined by a second one.
  p = static_cast<unsigned char *>(BSdbgralloc(p, 100000));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 7);
  EXPECT_EQ(p[100000], 'e');
  EXPECT_EQ(BSlist_al.number, 1);
  EXPECT_EQ(BSlist_al.list[0], p);
  // Size 0 keeps a live, empty block with sound guards.
  p = static_cast<unsigned char *>(BSdbgralloc(p, 0));
  ASSERT_NE(p, nullptr);
  CaptureStdout();
  BSchkmem1(p);
  EXPECT_EQ(GetCapturedStdout(), " *** allocated memory not scratched ***\n");
  BSdbgfree(p);
}

TEST_F(Memory, PlainLevelUsesRunTimeCalls) {
  // A block obtained at level 0 has no guards and no list entry, so it must also be resized and
  // released at level 0, before the level goes back to 20.
  BSdbglev = 0;
  auto *p = static_cast<double *>(BSdbgalloc(8));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(BSlist_al.number, 0);
  p = static_cast<double *>(BSdbgralloc(p, 64));
  BSdbgfree(p);
  CaptureStdout();
  BSchkmemo();
  BSchkmem1(nullptr);
  EXPECT_EQ(GetCapturedStdout(), " *** BSdbglev is NOT 20 ***\n *** input pointer is NULL ***\n");
  BSdbglev = 20;
}

TEST_F(Memory, EmptyListCheck) {
  CaptureStdout();
  BSchkmemo();
  EXPECT_EQ(GetCapturedStdout(), " *** NO memory currently allocated\n *** NO allocated memory scratched ***\n");
}

TEST_F(Memory, LeakReport) {
  void *p = BSdbgalloc(4);
  CaptureStdout();
  // BSmemclean only reports: the block is still listed afterwards and has to be released for the
  // fixture's final check.
  const int code = BSmemclean();
  const std::string out = GetCapturedStdout();
  EXPECT_GE(code, 100);
  EXPECT_NE(out.find("Warning: there are 1 unfreed pointers.\n\n"), std::string::npos);
  BSdbgfree(p);
}

TEST_F(Memory, PoisonAndLockedBlock) {
  CaptureStdout();
  BSpoisonmem(6);
  BSpoisonmem(0);
  // 100001 is not divisible by 4 either, yet the answer is the message about the stack size.
  BSpoisonstk(100001);
  EXPECT_EQ(GetCapturedStdout(), "*** The number of allocated bytes must be divisible by 4.\n"
                                 "n is a negative number."
                                 "*** stack is too small\n");
  CaptureStdout();
  BSpoisonmem(64);
  BSpoisonstk(64);
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("Poisoning is completed. Address = 0x"), std::string::npos);
  EXPECT_NE(out.find("Poisoning is completed. address = 0x"), std::string::npos);

  // The locked block stays for the life of the process. When the test is repeated in one process
  // the pointer is already set, and a new lock would only be refused.
  if (BSlmemptr == nullptr) {
    CaptureStdout();
    BSlockmem(16);
    EXPECT_NE(GetCapturedStdout().find("Poisoning is complete. Address = 0x"), std::string::npos);
  }
  ASSERT_NE(BSlmemptr, nullptr);
  EXPECT_EQ(BSlmemptr[3], 0x7F);
  CaptureStdout();
  // A second lock is refused with a message, and BSchklmem prints nothing for an intact block, so
  // just one line is captured.
  BSlockmem(16);
  BSchklmem();
  EXPECT_EQ(GetCapturedStdout(), "*** Memory has already been allocated and locked.\n");
  BSlmemptr[1] = 0;
  CaptureStdout();
  BSchklmem();
  EXPECT_EQ(GetCapturedStdout(), "The locked memory has been corrupted.\n");
  // The byte is put back so that a repeated run finds the block intact.
  BSlmemptr[1] = 0xFF;
}

}  // namespace
