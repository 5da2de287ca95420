/*
 * Checks the generated sample dataset, both through the command that a user runs and through the
 * builder beneath it. VMmake_test_dataset supplies a workspace when there is none, makes the new
 * dataset current and refits the world box, while VMbuild_test_dataset is called here inside a
 * workspace that the test made. Geometry and field values are compared with formulas worked out in
 * the tests, and dimensions below 2 must be refused without adding a dataset.
 */
#include <cmath>

#include "model/test_dataset.h"
#include "model_fixture.h"

namespace {

using TestDatasetTest = ModelTest;

TEST_F(TestDatasetTest, CommandOnEmptyProgram) {
  ASSERT_EQ(VMmake_test_dataset(3, 3, 3), kStatusSuccess);
  Workspace* ws = nullptr;
  int code = 0;
  ASSERT_EQ(VMget_workspace(&ws, &code), kStatusSuccess);
  EXPECT_STREQ(ws->name, "default.qux");
  ASSERT_EQ(ws->ndatasets, 1);
  Dataset* ds = ws->current;
  ASSERT_NE(ds, nullptr);
  // Copied, since it is compared with the name of the second dataset further down.
  const std::string name = ds->name;
  EXPECT_EQ(name.substr(0, 13), "Test Dataset ");
  EXPECT_STREQ(ds->description, "Test if it works");
  EXPECT_EQ(ds->grid->node_count, 27);
  ASSERT_EQ(ds->nfields, 10);
  EXPECT_STREQ(ds->current_field->name, "Symbolic");
  const char* names[10] = {"X field", "Y field", "Z field", "I field", "J field", "K field",
                           "x*y+z*z", "x*y*z", "1-sqrt(x^2+x^2+z^2)", "Symbolic"};
  for (int s = 0; s < 10; ++s) EXPECT_STREQ(ds->fields[s]->name, names[s]);
  Field* sym = ds->fields[9];
  EXPECT_EQ(sym->get_int(sym, 0), 0);
  // Node 26 is the last corner of the 3 x 3 x 3 grid, with indices 2, 2, 2; its value equals their
  // sum.
  EXPECT_EQ(sym->get_int(sym, 26), 6);
  EXPECT_TRUE(sym->flags & kFieldSymbol);

  // The world box was refitted to the grid once and the refit flag cleared.
  EXPECT_EQ(quandor::hooks::headless().model_box_refits, 1);
  EXPECT_EQ(ws->flags & kWorkspaceRefit, 0);
  // The two boxes are laid out differently: the grid box holds a minimum and maximum per axis, the
  // world box three minima and then three maxima. The largest y is therefore b[3] but
  // world_box[4].
  const float* b = ds->grid->box;
  EXPECT_FLOAT_EQ(ws->world_box[0], b[0]);
  EXPECT_FLOAT_EQ(ws->world_box[4], b[3]);

  ASSERT_EQ(VMmake_test_dataset(3, 3, 3), kStatusSuccess);
  EXPECT_EQ(ws->ndatasets, 2);
  // The second dataset gets a name of its own, whose last character is one higher.
  EXPECT_EQ(std::string(ws->current->name).back(), name.back() + 1);
}

TEST_F(TestDatasetTest, GeometryAndFormulas) {
  make_workspace();
  Dataset* ds = nullptr;
  ASSERT_EQ(VMbuild_test_dataset(&ds, 3, 3, 3), kStatusSuccess);
  auto* g = static_cast<StructuredGrid*>(ds->grid);
  const double r = std::sqrt(0.5);
  float p[3];
  VMgrid_node_position(g, 0, p);
  EXPECT_NEAR(p[0], r - 2, 1e-6);
  EXPECT_NEAR(p[1], -r, 1e-6);
  EXPECT_NEAR(p[2], -1, 1e-6);
  VMgrid_node_position(g, 26, p);
  EXPECT_NEAR(p[0], 3 * r - 2, 1e-6);
  EXPECT_NEAR(p[1], 3 * r, 1e-6);
  // The sine term vanishes at this node, up to rounding, so z is about 1.
  EXPECT_NEAR(p[2], 1 + 0.25 * std::sin(3 * M_PI), 1e-6);
  EXPECT_LT(g->box[0], -1.0f);
  EXPECT_LT(g->box[2], -1.0f);
  EXPECT_GT(g->box[3], 1.0f);
  // Expected values are computed from the stored single-precision positions, which is why a small
  // tolerance is needed.
  for (int n = 0; n < 27; ++n) {
    VMgrid_node_position(g, n, p);
    const double x = p[0], y = p[1], z = p[2];
    EXPECT_NEAR(ds->fields[6]->get_value(ds->fields[6], n), x * y + z * z, 1e-5);
    EXPECT_NEAR(ds->fields[7]->get_value(ds->fields[7], n), x * y * z, 1e-5);
    EXPECT_NEAR(ds->fields[8]->get_value(ds->fields[8], n), 1 - std::sqrt(x * x + y * y + z * z), 1e-5);
  }
}

TEST_F(TestDatasetTest, SmallDimensionsAreRefused) {
  Workspace* ws = make_workspace();
  Dataset* ds = nullptr;
  // Each dimension in turn is too small while the other two are valid, so one good dimension
  // cannot hide a bad one.
  for (int bad : {1, 0, -3}) {
    EXPECT_EQ(VMbuild_test_dataset(&ds, bad, 3, 3), kStatusBadArgument);
    EXPECT_EQ(VMbuild_test_dataset(&ds, 3, bad, 3), kStatusBadArgument);
    EXPECT_EQ(VMbuild_test_dataset(&ds, 3, 3, bad), kStatusBadArgument);
    EXPECT_EQ(ds, nullptr);
  }
  EXPECT_EQ(ws->ndatasets, 0);
  EXPECT_EQ(VMmake_test_dataset(1, 1, 1), kStatusBadArgument);
}

}  // namespace
