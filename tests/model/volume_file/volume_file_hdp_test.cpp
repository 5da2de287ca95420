// Files saved here, read by HDF's own dump tool (hdp).
#include <cstdio>
#include <sstream>

#include "tests/model/volume_file/volume_test_support.h"

namespace {

using volume_test::ScratchDir;

// Saves small datasets through the code under test, runs HDF's hdp tool on the files and checks
// its text output, so nothing depends on the project's own reader. run() returns what a command
// printed, or an empty string if no pipe could be opened; words() and occurrences() turn that text
// into values a test can compare. A test first skips if hdp is not installed. Writing or closing
// has to finish before hdp looks at the file.
std::string run(const std::string& command) {
  std::string out;
  // Only standard output comes through the pipe, so callers append 2>&1 to get hdp's error
  // messages into the failure text as well.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The whitespace-separated words of a data dump (hdp dumpvd -d).
std::vector<std::string> words(const std::string& text) {
  // Line breaks and column padding count as plain whitespace here, so a dump compares equal
  // however hdp lays it out.
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class VolumeFileHdp : public ModelTest {};

TEST_F(VolumeFileHdp, SavedDatasetHasTheExpectedVgroupsAndVdatas) {
  // The shell returns non-zero when hdp is not on the PATH; the test then skips before building
  // anything.
  if (std::system("command -v hdp > /dev/null 2>&1") != 0) GTEST_SKIP() << "hdp is not installed";
  make_workspace();
  ScratchDir dir;
  StructuredGrid* g = make_grid(4, 3, 2, nullptr, kIndexIJK);
  volume_test::fill_coordinates(g);
  Field* f = volume_test::make_value_field(g, "Temperature", kNumberFloat32, 1);
  VMset_field_units(f, "degC");
  VMset_field_description(f, "Measured");
  Dataset* ds = volume_test::make_dataset("Model A", g, {f}, "A model");
  const std::string path = dir.file("model.hdf");
  int status = 0;
  ASSERT_EQ(WriteDatasetVolume(path.c_str(), ds, 1, kVflCreate, &status), kStatusSuccess);

  const std::string vg = run("hdp dumpvg " + path + " 2>&1");
  EXPECT_NE(vg.find("File Label #0: 1.0"), std::string::npos) << vg;
  EXPECT_NE(vg.find("name = TRVN_ATTRIBUTES; class = TRVN_VOLUME"), std::string::npos) << vg;
  EXPECT_NE(vg.find("name = TRVN_GEOMETRY; class = TRVN_VOLUME"), std::string::npos) << vg;
  EXPECT_NE(vg.find("name = Model A; class = TRVN_VOLUME"), std::string::npos) << vg;
  // One vgroup for the object and one each for its attributes and geometry.
  EXPECT_EQ(occurrences(vg, "Vgroup:"), 3u) << vg;

  const std::string vd = run("hdp dumpvd " + path + " 2>&1");
  for (const char* name : {"TRVN_TRN", "TRVN_MBV", "TRVN_DIMS", "TRVN_INDEX", "TRVN_PX", "TRVN_PY", "TRVN_PZ"})
    EXPECT_NE(vd.find(std::string("name = ") + name + "; class = TRVN_GRID"), std::string::npos) << name << vd;
  EXPECT_NE(vd.find("name = Temperature; class = TRVN_VECTOR"), std::string::npos) << vd;
  EXPECT_NE(vd.find("name = TRVN_APARMS; class = <Undefined>;"), std::string::npos) << vd;
  // Seven grid vdatas, plus Temperature and its TRVN_APARMS record, make nine.
  EXPECT_EQ(occurrences(vd, "Vdata: "), 9u) << vd;

  // Values as HDF reads them: the dimensions, the curvilinear x array.
  const std::string dims = run("hdp dumpvd -n TRVN_DIMS -d " + path + " 2>&1");
  EXPECT_EQ(words(dims), (std::vector<std::string>{"4", "3", "2"})) << dims;
  const std::string index = run("hdp dumpvd -n TRVN_INDEX -d " + path + " 2>&1");
  EXPECT_EQ(words(index), (std::vector<std::string>{"10", "10", "10"})) << index;
  const std::string params = run("hdp dumpvd -n TRVN_APARMS " + path + " 2>&1");
  for (const char* field : {"TRVN_ATTRLO", "TRVN_ATTRHI", "TRVN_ATTRVOID", "TRVN_ATTRMULT", "TRVN_ATTRFLAGS"})
    EXPECT_NE(params.find(field), std::string::npos) << params;
  // Four 8-byte doubles and a 4-byte flags field take 36 bytes, so the record has no padding.
  EXPECT_NE(params.find("record size (in bytes) = 36"), std::string::npos) << params;
  const std::string px = run("hdp dumpvd -n TRVN_PX " + path + " 2>&1");
  // A curvilinear grid stores x for each node, 4 * 3 * 2 = 24 records, not just 4 along the axis.
  EXPECT_NE(px.find("number of records = 24"), std::string::npos) << px;

  // Annotations: the object description and the parameter text.
  EXPECT_NE(vd.find("Description=Measured"), std::string::npos) << vd;
  // Two description annotations: the object's (on the vdata-header tag and
  // the object vgroup's reference) and the attribute's parameter text.
  const std::string list = run("hdp list -l " + path + " 2>&1");
  EXPECT_EQ(occurrences(list, "Data Id Annotation"), 2u) << list;
}

TEST_F(VolumeFileHdp, OpeningTwiceForWritingLeavesTwoLabels) {
  if (std::system("command -v hdp > /dev/null 2>&1") != 0) GTEST_SKIP() << "hdp is not installed";
  make_workspace();
  ScratchDir dir;
  Dataset* ds = volume_test::make_dataset("m", make_grid(2, 2, 2), {});
  const std::string path = dir.file("twice.hdf");
  int status = 0;
  ASSERT_EQ(WriteDatasetVolume(path.c_str(), ds, 1, kVflCreate, &status), kStatusSuccess);
  VflFile* file = nullptr;
  std::uint32_t st = 0;
  // Nothing is written between this open and the close, so the second label comes from reopening
  // alone.
  ASSERT_EQ(VFLopen(path.c_str(), kVflWrite, &file, &st), 0);
  VFLclose(file, &st);
  const std::string out = run("hdp dumpvg " + path + " 2>&1");
  EXPECT_NE(out.find("File Label #0: 1.0"), std::string::npos) << out;
  EXPECT_NE(out.find("File Label #1: 1.0"), std::string::npos) << out;
}

}  // namespace
