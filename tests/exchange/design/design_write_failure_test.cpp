// DGN and DXF writing (with and without a seed) under failures injected at
// every allocation, write call and byte: each run either reports failure
// with the target untouched and no temporary left, or succeeds with the
// whole file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/design/translator.h"
#include "tests/exchange/design/design_test_support.h"
#include "tests/support/fail_loop.h"

namespace {

namespace fail = quandor::sys::fail;

// Twenty triangles, outlined and filled in turn on levels 1 to 5, and one string of 240 points.
// The string is past the 101 points of a simple DGN element, so it is written as three pieces
// (101, 101 and 40 points with shared ends) but still reads back as one of 21 elements.
std::vector<TranslatorElement> FailureElements() {
  std::vector<TranslatorElement> in;
  for (int i = 0; i < 20; ++i)
    in.push_back(design_test::Triangle({0, 0, 1.0 * i}, {1, 0, 0}, {0, 1, 0}, 1 + i % 5, 0x02000000 + i * 0x010101, i % 2));
  std::vector<DesignPoint> long_string;
  for (int i = 0; i < 240; ++i) long_string.push_back({i * 0.25, i * 0.5, 0});
  in.push_back(design_test::LineString(long_string, 7, 0x0280FF80));
  return in;
}

// Writes through the components alone, so that every injected failure
// meets the component and none the test's own bookkeeping.
bool WriteOnce(int kind, const std::string& target, const char* seed, std::vector<TranslatorElement*>& pointers) {
  DesignWriter* w = nullptr;
  if (CreateDesignWriter(kind, 1, &w) != kDesignCreated || !w) return false;
  bool ok = w->Create(target, 0, seed) == 0;
  // A failed Create skips the write through the short circuit, so ok holds the result of the first
  // step that failed.
  ok = ok && w->WriteElements(kDesignSelector3d, static_cast<int>(pointers.size()), pointers.data(), 0, 0) == 0;
  // Close stands on the left of && so that it runs after a failure as well; the other way round, a
  // failed write would skip it.
  ok = w->Close() == 1 && ok;
  w->Release();
  return ok;
}

// Counts as a success only when every step passes and the expected number of elements arrives, so
// a shortened read is never taken for a good one.
bool ReadOnce(int kind, const std::string& path, int expected) {
  DesignReader* r = nullptr;
  if (CreateDesignReader(kind, 1, &r) != kDesignCreated || !r) return false;
  bool ok = r->Open(path) == 0 && r->Prepare(0) == 0;
  int count = 0;
  TranslatorElement** array = nullptr;
  ok = ok && r->ReadElements(kDesignSelector3d, &count, &array) == 0 && count == expected;
  // A failed read may leave array null; anything handed out is given back before the reader is
  // closed and released.
  if (array) r->FreeElements(kDesignSelector3d, count, array);
  r->Close();
  r->Release();
  return ok;
}

// Runs one format, with or without a seed, through each plan and checks the target and the folder
// after every run.
void WriteUnderFailures(int kind, const std::string& name, bool with_seed) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  const std::string target = dir.File(name);
  const std::string seed = dir.File("seed_" + name);
  std::vector<TranslatorElement> seed_elements{design_test::LineString({{5, 5, 5}, {6, 6, 6}}, 2, 0x02FFFFFF)};
  // The seed is written before any failure plan starts, so only the code under test meets the
  // failures.
  ASSERT_EQ(design_test::WriteDesign(kind, seed, seed_elements).close, 1);
  // Twenty triangles and the long string make 21; a seeded file also keeps the seed's own line,
  // which makes 22.
  const std::size_t expected = 21 + (with_seed ? 1 : 0);
  const std::string old_content = "the old target";
  std::vector<TranslatorElement> in = FailureElements();
  std::vector<TranslatorElement*> pointers;
  for (auto& e : in) pointers.push_back(&e);
  std::vector<failtest::PlanFor> plans = {failtest::nth_io_call(fail::kWrite), failtest::io_bytes(fail::kWrite, 997),
                                          failtest::nth_alloc()};
  // Reading the seed fails too.
  if (with_seed) plans.push_back(failtest::nth_io_call(fail::kRead));
  for (const auto& plan : plans) {
    // Known old content makes an untouched target recognisable: a truncated, partial or missing
    // file would not compare equal.
    design_test::WriteText(target, old_content);
    failtest::fail_each(
        name, plan, [&] { return WriteOnce(kind, target, with_seed ? seed.c_str() : nullptr, pointers); },
        [&](long long, bool, bool ok) {
          // There is no third outcome: a reported success must read back in full, and a reported
          // failure must leave the old bytes.
          if (ok) {
            EXPECT_EQ(design_test::ReadDesign(kind, target).elements.size(), expected);
          } else {
            EXPECT_EQ(design_test::ReadText(target), old_content);
          }
          // Only the target and the seed: no temporary is ever left.
          EXPECT_EQ(dir.Files().size(), 2u);
          // A successful run has replaced the target, so the old text is put back; otherwise the
          // next failing run would be compared with the wrong content.
          design_test::WriteText(target, old_content);
        });
  }
}

TEST(DesignWriteFailure, DgnWithoutSeed) { WriteUnderFailures(kDesignKindDgn, "f.dgn", false); }
TEST(DesignWriteFailure, DgnWithSeed) { WriteUnderFailures(kDesignKindDgn, "f.dgn", true); }
TEST(DesignWriteFailure, DxfWithoutSeed) { WriteUnderFailures(kDesignKindDxf, "f.dxf", false); }
TEST(DesignWriteFailure, DxfWithSeed) { WriteUnderFailures(kDesignKindDxf, "f.dxf", true); }

// The reading side of the same idea: one complete file for each format is written first, then read
// repeatedly while allocations and reads fail.
TEST(DesignReadFailure, ReadsFailCleanlyAtEveryStep) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  for (int kind : {kDesignKindDgn, kDesignKindDxf}) {
    const std::string path = dir.File(kind == 1 ? "r.dgn" : "r.dxf");
    std::vector<TranslatorElement> in = FailureElements();
    ASSERT_EQ(design_test::WriteDesign(kind, path, in).close, 1);
    // All elements count, the long string as one, so this is 21 for both formats.
    const int expected = static_cast<int>(in.size());
    for (const auto& plan : {failtest::nth_alloc(), failtest::io_bytes(fail::kRead, 4099)})
      failtest::fail_each(kind == 1 ? "read dgn" : "read dxf", plan, [&] { return ReadOnce(kind, path, expected); });
  }
}

}  // namespace
