// The units of an exported DGN file against GDAL: a scene drawn under
// working units of feet is written in the master unit of its seed (the
// default seed's metres, or the feet of a seed ogr2ogr makes), as the
// extent ogrinfo prints shows, and attaches back where it was drawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "exchange/design/reference/reference_export.h"
#include "exchange/design/reference/reference_list.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "tests/exchange/design/design_test_support.h"
#include "tests/support/program_texts.h"

namespace {

using design_test::Words;

class DesignUnitsOracle : public testing::Test {
 protected:
  void SetUp() override {
    int status = 0;
    design_test::Run("ogr2ogr --version >/dev/null 2>&1 && ogrinfo --version >/dev/null 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "ogr2ogr or ogrinfo is not installed";
    // The design-file extensions are texts of the language library.
    ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    ASSERT_EQ(VMset_direct_working_units("ft", "ft", 100.0f, 100.0f, origin), kStatusSuccess);
  }
  void TearDown() override {
    FreeCadReferenceList(&g_cadReferenceList);
    VMreset_working_units();
  }
  design_test::CacheScope cache_;
  design_test::ScratchDir dir_;
};

// The extent ogrinfo prints: minimum x, minimum y, maximum x, maximum y;
// nothing when it prints none.
std::vector<double> OgrExtent(const std::string& path) {
  std::vector<double> e;
  for (const std::string& w : Words(design_test::Run(design_test::Oracle() + "extent '" + path + "' 2>/dev/null")))
    if (w != "none") e.push_back(std::strtod(w.c_str(), nullptr));
  return e;
}

TEST_F(DesignUnitsOracle, ASceneInFeetIsWrittenInTheSeedsMasterUnitAndAttachesBack) {
  // An empty seed in feet (12 inches of 1000 units of resolution, the
  // global origin at 0), made by ogr2ogr from a source whose one feature
  // the filter leaves out.
  const std::string source = dir_.File("none.csv");
  design_test::WriteText(source, "WKT,Level\n\"LINESTRING Z (0 0 0,1 1 1)\",4\n");
  const std::string feet_seed = dir_.File("feet_seed.dgn");
  design_test::Run("ogr2ogr -f DGN -dsco 3D=YES -dsco MASTER_UNIT_NAME=ft -dsco SUB_UNIT_NAME=in "
                   "-dsco SUB_UNITS_PER_MASTER_UNIT=12 -dsco UOR_PER_SUB_UNIT=1000 -dsco ORIGIN=0,0,0 -where \"Level = '9'\" '" +
                   feet_seed + "' '" + source + "' >/dev/null 2>&1");
  ASSERT_TRUE(design_test::Exists(feet_seed));
  ASSERT_EQ(OgrExtent(feet_seed), std::vector<double>{});  // no feature of its own
  // The outline of a ball between 20 and 80 ft on every axis (storage
  // units 2000 to 8000): two diagonals through its box.
  const std::vector<float> diagonals[2] = {{2000, 2000, 2000, 8000, 8000, 8000},
                                          {2000, 8000, 5000, 8000, 2000, 5000}};
  const struct Seed {
    const char* name;
    std::string path;
    double low, high;  // the extent in the master unit
  } seeds[] = {{"metre seed", "", 6.096, 24.384}, {"foot seed", feet_seed, 20, 80}};
  for (const Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    const std::string path = dir_.File(std::string(seed.name[0] == 'm' ? "metres" : "feet") + ".dgn");
    CCadFile file;
    ASSERT_EQ(file.Create(path, seed.path), kStatusSuccess) << file.last_error();
    for (const auto& d : diagonals) {
      std::vector<float> pos = d, col(8, 1.0f);
      LineCapture lines{pos.data(), col.data(), 2, 2};
      ASSERT_EQ(file.WriteLineString(lines, 0), kStatusSuccess) << file.last_error();
    }
    ASSERT_EQ(file.Close(), kStatusSuccess) << file.last_error();
    const std::vector<double> extent = OgrExtent(path);
    ASSERT_EQ(extent.size(), 4u);
    EXPECT_NEAR(extent[0], seed.low, 1e-4);
    EXPECT_NEAR(extent[1], seed.low, 1e-4);
    EXPECT_NEAR(extent[2], seed.high, 1e-4);
    EXPECT_NEAR(extent[3], seed.high, 1e-4);
    // Attached again: where it was drawn (the metre seed keeps a tenth of
    // a millimetre, a thirtieth of a storage unit).
    ASSERT_EQ(AddCadReferenceSlot(&g_cadReferenceList), kStatusSuccess);
    g_cadReferenceList->files.back().path = path;
    ASSERT_EQ(LoadCadReference(g_cadReferenceList), kStatusSuccess);
    ASSERT_EQ(ComputeCadReferenceExtents(g_cadReferenceList), kStatusSuccess);
    float box[6];
    ASSERT_EQ(GetCadReferenceExtents(box), 1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(box[i], 2000, 0.02) << i;
      EXPECT_NEAR(box[i + 3], 8000, 0.02) << i;
    }
    FreeCadReferenceList(&g_cadReferenceList);
  }
}

}  // namespace
