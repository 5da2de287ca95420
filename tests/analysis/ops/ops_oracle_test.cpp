// The dataset operations against their peers on random fields: resampling
// modes 2 and 3 against scipy.ndimage.zoom(order=1), mode 1 against numpy
// block means, extraction against vtkExtractVOI and the value transpose of
// the axis-order operations against numpy.transpose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "analysis/ops/axis_order.h"
#include "analysis/ops/extract.h"
#include "analysis/ops/resample.h"
#include "tests/analysis/ops/ops_fixture.h"

namespace {

using namespace ops_test;

// Compares the dataset operations with independent Python implementations on random fields. A test
// hands a field to peer(), which writes its values to a file, runs a script with the operation's
// name, the grid counts and the parameters, and reads doubles back; expect_close then compares
// them with the result of the operation. The resampling settings are shared state, so they are
// reset before and after each test. The number type is not passed on, and the fields used here are
// all 32-bit floats.
class OpsPeerOracle : public ModelTest {
 protected:
  // The process id keeps test processes running at the same time from overwriting each other's
  // files.
  std::string in_ = ::testing::TempDir() + "ops_peer_in_" + std::to_string(::getpid()) + ".bin";
  std::string out_ = ::testing::TempDir() + "ops_peer_out_" + std::to_string(::getpid()) + ".bin";
  void SetUp() override {
    ModelTest::SetUp();
    ResampleState().reset();
  }
  void TearDown() override {
    std::remove(in_.c_str());
    std::remove(out_.c_str());
    ResampleState().reset();
    ModelTest::TearDown();
  }

  // Runs the peer on the field's values; its result, or empty on failure.
  std::vector<double> peer(const char* op, const Field* f, const StructuredGrid* g, const std::vector<int>& params) {
    {
      // The inner block closes the stream, so all bytes are in the file before the script opens
      // it.
      std::ofstream out(in_, std::ios::binary);
      out.write(static_cast<const char*>(f->values), std::streamsize(f->value_bytes));
    }
    std::ostringstream cmd;
    cmd << "/usr/bin/python3 '" << QUANDOR_SOURCE_DIR << "/tests/analysis/ops/ops_peers.py' " << op << " '" << in_
        << "' '" << out_ << "' " << g->dims[0] << " " << g->dims[1] << " " << g->dims[2];
    for (int p : params) cmd << " " << p;
    if (std::system(cmd.str().c_str()) != 0) return {};
    // Opened at the end, so the position gives the size in bytes and hence the number of doubles;
    // reading then starts again from the front.
    std::ifstream in(out_, std::ios::binary | std::ios::ate);
    std::vector<double> v(std::size_t(in.tellg()) / sizeof(double));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size() * sizeof(double)));
    return v;
  }

  // The fixed seed makes a run repeatable. The generator is captured by reference, so its state
  // advances from node to node in storage order.
  static Field* random_field(StructuredGrid* g, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-50, 50);
    return index_field(g, kNumberFloat32, [&](unsigned, unsigned, unsigned) { return double(u(rng)); });
  }

  // The tolerance is absolute near zero and relative for large values: 1e-5 at 0 and about 5e-4 at
  // 50, which leaves room for results stored as floats.
  static void expect_close(const Field* f, const std::vector<double>& expected) {
    ASSERT_EQ(std::size_t(f->count), expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n)
      ASSERT_NEAR(f->get_value(f, n), expected[n], 1e-5 * (1 + std::fabs(expected[n]))) << "node " << n;
  }
};

// The block sizes do not all divide the counts: 13 nodes in blocks of 2 leave one over, as do 7 in
// blocks of 3, so both sides must also agree on incomplete blocks.
TEST_F(OpsPeerOracle, ResamplingMatchesScipyZoomAndNumpyBlockMeans) {
  Workspace* ws = make_workspace();
  StructuredGrid* g = make_grid(13, 9, 7);
  Field* f = random_field(g, 7);
  Dataset* src = dataset_with("src", g, {f});
  struct Case {
    int mode, f0, f1, f2;
    const char* op;
  } cases[] = {
      {kResampleNodeCount, 20, 5, 11, "zoom"},  {kResampleNodeCount, 4, 17, 2, "zoom"},
      {kResampleInsertNodes, 1, 2, 3, "zoom"},  {kResampleBlockAverage, 2, 3, 2, "blockmean"},
      {kResampleBlockAverage, 6, 1, 3, "blockmean"},
  };
  int n = 0;
  for (const Case& c : cases) {
    ResampleSettings& st = ResampleState();
    // Each case starts again from src, not from the previous output, because the peer is given f
    // every time.
    ASSERT_TRUE(SetResampleSource(st, src));
    SetResampleMode(st, c.mode);
    st.factor[0] = c.f0;
    st.factor[1] = c.f1;
    st.factor[2] = c.f2;
    // Has to follow the factors: the counts derived here are what the zoom peer receives as its
    // target size.
    UpdateResampleCounts(st);
    const std::string name = "out" + std::to_string(n++);
    ASSERT_EQ(BuildResampledDataset(name.c_str(), st), kStatusSuccess);
    // Block means are described by the block sizes themselves, zooms by the resulting node counts.
    const std::vector<int> params = c.mode == kResampleBlockAverage
                                        ? std::vector<int>{c.f0, c.f1, c.f2}
                                        : std::vector<int>{st.newCount[0], st.newCount[1], st.newCount[2]};
    const auto expected = peer(c.op, f, g, params);
    ASSERT_FALSE(expected.empty()) << "the peer did not run (python3-scipy, python3-vtk9)";
    expect_close(ws->current->fields[0], expected);
  }
}

TEST_F(OpsPeerOracle, ExtractionMatchesVtkExtractVoi) {
  Workspace* ws = make_workspace();
  StructuredGrid* g = make_grid(11, 8, 6);
  Field* f = random_field(g, 11);
  Dataset* src = dataset_with("src", g, {f});
  // Besides a plain block these take a single layer (7 to 7) and a line of eight nodes (4 to 4, 0
  // to 7, 5 to 5), where an axis shrinks to one node.
  const SubVolumeRequest cases[] = {{"a", nullptr, 2, 9, 1, 5, 0, 3}, {"b", nullptr, 0, 10, 7, 7, 2, 5},
                                    {"c", nullptr, 4, 4, 0, 7, 5, 5}};
  for (const SubVolumeRequest& r : cases) {
    ASSERT_EQ(ExtractSubVolume(src, r), kStatusSuccess);
    const auto expected = peer("voi", f, g, {r.first1, r.last1, r.first2, r.last2, r.first3, r.last3});
    ASSERT_FALSE(expected.empty());
    expect_close(ws->current->fields[0], expected);
  }
}

TEST_F(OpsPeerOracle, WholeGridAndValueRowOneTransposeAsNumpyDoes) {
  StructuredGrid* g = make_grid(4, 3, 2, nullptr, kIndexIJK);
  Field* f = random_field(g, 3);
  // Asked for before anything is permuted, because peer() sends the values and counts as they
  // stand at the call.
  const auto expected = peer("swap01", f, g, {});
  ASSERT_FALSE(expected.empty());
  PermuteGeometryAxes(g, kAxisObjectGrid, 1);
  ASSERT_EQ(PermuteValueAxes(f, 1), kStatusSuccess);
  expect_close(f, expected);
  VMfree_field(f);
  PermuteGeometryAxes(g, kAxisObjectGrid, 0);
  VMfree_grid(g);
}

}  // namespace
