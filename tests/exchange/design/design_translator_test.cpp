// The factory by kind, the component cache, the creation report, the read
// options and the unit table.
#include <gtest/gtest.h>

#include <string>

#include "exchange/design/translator.h"
#include "tests/exchange/design/design_test_support.h"

namespace {

// Runs each kind through both factories and expects the same result from each: 1 and 2 are made, 3
// is known but unavailable, and anything else is unknown.
TEST(DesignTranslatorFactory, KindsMakeTheirComponentsWhileTheCacheIsUp) {
  DesignReader* r = nullptr;
  DesignWriter* w = nullptr;
  // Another holder in the process may already have the cache up, so the refusal is checked only
  // when it is really down.
  if (!ComponentCacheReady()) {
    EXPECT_EQ(CreateDesignReader(kDesignKindDgn, 1, &r), kDesignCacheNotReady);
    EXPECT_EQ(r, nullptr);
  }
  design_test::CacheScope cache;
  struct Case {
    int kind;
    int result;
  } cases[] = {{1, kDesignCreated}, {2, kDesignCreated}, {3, kDesignComponentUnavailable}, {0, kDesignUnknownKind},
               {-1, kDesignUnknownKind}, {4, kDesignUnknownKind}};
  for (const Case& c : cases) {
    EXPECT_EQ(CreateDesignReader(c.kind, 1, &r), c.result) << c.kind;
    EXPECT_EQ(CreateDesignWriter(c.kind, 1, &w), c.result) << c.kind;
    // The pointers still hold the released objects of the previous round, so for kind 3, right
    // after kind 2, this also proves that a failing factory sets them back to null.
    EXPECT_EQ(r != nullptr, c.result == kDesignCreated);
    EXPECT_EQ(w != nullptr, c.result == kDesignCreated);
    // Failure codes have to be negative. A created case puts in -1 so that it passes without
    // testing anything.
    EXPECT_LT(c.result == kDesignCreated ? -1 : c.result, 0);
    if (r) r->Release();
    if (w) w->Release();
  }
  // Names are available even for a kind whose component cannot be made, which the failure report
  // below needs.
  EXPECT_EQ(DesignComponentName(3, false), "DWG reader");
  EXPECT_EQ(DesignComponentName(1, true), "DGN writer");
}

TEST(DesignTranslatorFactory, CacheCallsNest) {
  // The state on entry is remembered because the nested calls must bring the cache back to it,
  // whether it was up or down.
  const bool before = ComponentCacheReady();
  EXPECT_EQ(InitComponentCache(), 1);
  EXPECT_EQ(InitComponentCache(), 1);
  FreeComponentCache();
  // Two Init calls and one Free leave one holder, so the cache stays up until the second Free.
  EXPECT_TRUE(ComponentCacheReady());
  FreeComponentCache();
  EXPECT_EQ(ComponentCacheReady(), before);
  if (!before) {
    FreeComponentCache();  // one too many does nothing
    EXPECT_FALSE(ComponentCacheReady());
  }
}

TEST(DesignTranslatorFactory, CreationFailureIsReportedOnStandardError) {
  testing::internal::CaptureStderr();
  // The report has to carry the component's name, the place passed in and the result code in
  // hexadecimal digits.
  RCfatalerr(DesignComponentName(3, false), 1, kDesignComponentUnavailable, "design/read", 117);
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("DWG reader"), std::string::npos) << text;
  EXPECT_NE(text.find("design/read"), std::string::npos) << text;
  EXPECT_NE(text.find("80040154"), std::string::npos) << text;
}

TEST(DesignTranslatorOptions, LevelAndTypeBits) {
  DesignReadOptions o;
  // Default options select the full range 1 to 64, and the numbers just outside it are refused.
  EXPECT_TRUE(o.SelectsLevel(1));
  EXPECT_TRUE(o.SelectsLevel(64));
  EXPECT_FALSE(o.SelectsLevel(0));
  EXPECT_FALSE(o.SelectsLevel(65));
  // Level n sits in word (n - 1) / 16 at bit (n - 1) % 16: level 3 is word 0, bit 2, or 0x0004,
  // and level 64 is word 3, bit 15, or 0x8000.
  o.level_mask[0] = 0x0004;  // level 3
  o.level_mask[1] = o.level_mask[2] = o.level_mask[3] = 0;
  o.level_mask[3] = 0x8000;  // level 64
  struct Case {
    int level;
    bool selected;
  } levels[] = {{1, false}, {3, true}, {4, false}, {17, false}, {63, false}, {64, true}};
  for (const Case& c : levels) EXPECT_EQ(o.SelectsLevel(c.level), c.selected) << c.level;
  // Unlike levels, types are not shifted by one: type 3 is bit 3. Type 32 has no bit in the mask
  // and must come back unselected instead of wrapping round to type 0.
  o.element_types = (1u << 3) | (1u << 16);
  EXPECT_TRUE(o.SelectsType(3));
  EXPECT_TRUE(o.SelectsType(16));
  EXPECT_FALSE(o.SelectsType(4));
  EXPECT_FALSE(o.SelectsType(32));
}

TEST(DesignTranslatorUnits, NamesIdsAndConversions) {
  // Each row gives a name, its length in metres and its DXF $INSUNITS code. "M ", " mm" and
  // "Metres" show that case and surrounding blanks do not matter and that long names are accepted.
  struct Case {
    const char* name;
    double metres;
    int insunits;
  } cases[] = {{"m", 1.0, 6},          {"M ", 1.0, 6},         {" mm", 0.001, 4}, {"cm", 0.01, 5},
               {"km", 1000.0, 7},      {"ft", 0.3048, 2},      {"in", 0.0254, 1}, {"yd", 0.9144, 10},
               {"mi", 1609.344, 3},    {"feet", 0.3048, 2},    {"Metres", 1.0, 6}, {"um", 1e-6, 13},
               {"dm", 0.1, 14},        {"sf", 1200.0 / 3937.0, 21}};
  for (const Case& c : cases) {
    int id = -1;
    ASSERT_NE(GetUnitId(0, 1, c.name, &id), 0) << c.name;
    EXPECT_GT(id, 0);
    double metres = 0.0;
    // Converts 2.0 rather than 1.0, so a result that ignored the input value would show: 2 ft must
    // give 0.6096.
    EXPECT_NE(ConvertDbuToUnit(1, 2.0, &metres, id), 0);
    EXPECT_DOUBLE_EQ(metres, 2.0 * c.metres) << c.name;
    EXPECT_EQ(DxfInsunitsOfUnit(id), c.insunits) << c.name;
  }
  // Starts at a value that is not 0, to prove that a failed lookup clears the id rather than
  // leaving it alone.
  int id = 7;
  EXPECT_EQ(GetUnitId(0, 1, "", &id), 0);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(GetUnitId(0, 1, "MU", &id), 0);
  EXPECT_EQ(GetUnitId(0, 1, nullptr, &id), 0);
  double out = 0.0;
  EXPECT_EQ(ConvertDbuToUnit(1, 5.0, &out, 0), 0);
  // A conversion without a known unit reports failure yet hands the number through unscaled.
  EXPECT_EQ(out, 5.0);
  EXPECT_EQ(ConvertDbuToUnit(2, 5.0, &out, 1), 0);
  EXPECT_STREQ(DxfInsunitsName(6), "m");
  EXPECT_STREQ(DxfInsunitsName(2), "ft");
  // Codes without a name give an empty string rather than null, so the result can be used directly
  // as text.
  EXPECT_STREQ(DxfInsunitsName(0), "");
  EXPECT_STREQ(DxfInsunitsName(99), "");
}

}  // namespace

namespace {

// Callers read, close, convert, then free: the elements handed out stay
// valid after Close (the sanitizer build catches a read of freed records),
// and FreeElements after Close frees them.
TEST(DesignTranslatorOrder, ElementsOutliveCloseUntilFreed) {
  using namespace design_test;
  CacheScope cache;
  ScratchDir dir;
  for (const int kind : {kDesignKindDgn, kDesignKindDxf}) {
    const std::string path = dir.File(kind == kDesignKindDgn ? "order.dgn" : "order.dxf");
    std::vector<TranslatorElement> elements = {LineString({{0, 0, 0}, {10, 0, 0}, {10, 5, 2}}, 3, 0)};
    ASSERT_EQ(WriteDesign(kind, path, elements).close, 1) << kind;
    DesignReader* reader = nullptr;
    ASSERT_EQ(CreateDesignReader(kind, 1, &reader), kDesignCreated);
    ASSERT_EQ(reader->Open(path), 0) << kind;
    int count = 0;
    TranslatorElement** array = nullptr;
    // There is no Prepare call here, unlike in ReadDesign, so reading has to work straight after
    // Open.
    ASSERT_EQ(reader->ReadElements(kDesignSelector3d, &count, &array), 0) << kind;
    ASSERT_EQ(reader->Close(), 1) << kind;
    ASSERT_GE(count, 1) << kind;
    EXPECT_EQ(array[0]->level, 3) << kind;
    reader->FreeElements(kDesignSelector3d, count, array);
    // Open again after all that: a clean start.
    ASSERT_EQ(reader->Open(path), 0) << kind;
    ASSERT_EQ(reader->ReadElements(kDesignSelector3d, &count, &array), 0) << kind;
    EXPECT_GE(count, 1) << kind;
    reader->Release();  // frees what is still out
  }
}

}  // namespace
