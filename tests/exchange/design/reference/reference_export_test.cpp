// The export's design-file writer against a recording writer component:
// the records it makes of captured strips and line strips, the range, the
// unit factor, and what a refused create or write does; and the size
// estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "exchange/design/reference/reference_export.h"
#include "exchange/design/reference/reference_list.h"
#include "model/extents.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "shading/color_word.h"

namespace {

// What the recording writer saw.
struct CadRecorded {
  // Copies of the elements of all accepted batches, in the order written, so they can be examined
  // after the caller has let go of its own.
  std::vector<TranslatorElement> elements;
  // One count per accepted batch. Its length is therefore the index of the batch that comes next,
  // which fail_write_at is compared with.
  std::vector<int> batch_sizes;
  DesignRange range;
  std::string created, seed;
  bool closed = false, released = false;
  // The default of -1 equals no vector length, so nothing fails unless a test sets an index.
  int fail_write_at = -1;  // batch index whose write fails
  bool refuse_create = false;
  // Handed out by GetHeader, so a test that wants a certain master unit has to fill this in before
  // it calls Create.
  DesignFileHeader header;
};
// The factory is a plain function with no context argument, so the writer finds its record through
// this pointer. It points into the running fixture, and a writer must be released before TearDown
// clears it.
CadRecorded* g_cadRecorded = nullptr;

// Keeps no state of its own: what it sees goes into the fixture's record, which can still be read
// after the writer has deleted itself.
class CadRecordingWriter final : public DesignWriter {
 public:
  // The writer frees itself, so it must come from new, as the factory makes it, and its pointer is
  // dead after this call.
  void Release() override {
    g_cadRecorded->released = true;
    delete this;
  }
  int LoadSettings(const std::string&) override { return 1; }
  // Path and seed are noted before the refusal, so a test can check what was asked for even when
  // the create fails. A null seed is recorded as an empty string.
  int Create(const std::string& path, int, const char* seed) override {
    g_cadRecorded->created = path;
    g_cadRecorded->seed = seed ? seed : "";
    return g_cadRecorded->refuse_create ? kDesignErrorSeed : 0;
  }
  // The result 1 counts as success here: CCadFile::Close turns it into kStatusSuccess, whereas
  // Create, SetRange and WriteElements report success with 0.
  int Close() override {
    g_cadRecorded->closed = true;
    return 1;
  }
  int SetRange(std::uint16_t, const DesignRange& range) override {
    g_cadRecorded->range = range;
    return 0;
  }
  int WriteElements(std::uint16_t, int count, TranslatorElement* const* elements, int, int) override {
    // A failing batch returns before it is counted, so the index does not advance and later writes
    // to the same record fail as well.
    if (static_cast<int>(g_cadRecorded->batch_sizes.size()) == g_cadRecorded->fail_write_at) return kDesignErrorWrite;
    g_cadRecorded->batch_sizes.push_back(count);
    for (int i = 0; i < count; ++i) g_cadRecorded->elements.push_back(*elements[i]);
    return 0;
  }
  // The address stays valid when a test assigns a fresh CadRecorded, because the assignment
  // replaces the contents in place.
  const DesignFileHeader* GetHeader() override { return &g_cadRecorded->header; }
  int GetUnitCount() override { return 1; }
  std::string LastError() const override { return "disk full"; }
};

// Accepts whatever kind it is asked for, so a refusal by file type has to come from CCadFile. The
// caller owns the new writer and ends it with Release.
int cad_recording_factory(int, int, DesignWriter** w) {
  *w = new CadRecordingWriter;
  return 0;
}

// Swaps the real writer component for the recorder and sets the globals the export reads to known
// values. Tests run the real CCadFile and then look at what arrived in the record.
class CadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/strings.qrs", *bundle,
                                                error))
        << error;
    quandor::res::set_current(std::move(bundle));
    g_cadRecorded = &recorded;
    cad_writer_factory() = cad_recording_factory;
    // A value other than the 0 that TearDown restores, so an element that carries 7 must have
    // taken its level from this global.
    g_cadExportLevel = 7;
    // Line strings are numbered on from this global; starting at 0 makes the first one of each
    // test number 1.
    g_cadLineStringNumber = 0;
    z_scale = 1.0f;
    Workspace* ws = nullptr;
    VMcreate_workspace(&ws, "w");
    VMset_workspace(ws, nullptr);
    // Lowest corner, then highest. The three upper values differ so that exchanged axes show up in
    // the range.
    const float box[6] = {0, 0, 0, 10, 20, 30};
    std::copy(box, box + 6, ws->world_box);
    // Metres of one storage unit each: the written coordinates of a metre
    // file are the scene's own.
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    VMset_direct_working_units("m", "m", 1.0f, 1.0f, origin);
  }
  void TearDown() override {
    VMreset_working_units();
    // Without this a later user of the factory would get a recorder that writes through the null
    // pointer set on the next line.
    cad_writer_factory() = CreateDesignWriter;
    g_cadRecorded = nullptr;
    g_cadExportLevel = 0;
    z_scale = 1.0f;
    VMset_workspace(nullptr, nullptr);
  }
  CadRecorded recorded;
};

// A strip of n vertices at x = 0.5 k, y = k mod 2, z = 2.7 k, each with its
// own colour.
struct CadStrip {
  // Three floats a vertex in positions and four in colors; both must describe the same number of
  // vertices, as capture counts them from positions alone.
  std::vector<float> positions, colors;
  // The capture borrows the vectors' storage, so the strip must outlive it and must not grow while
  // it is in use.
  StripCapture capture() { return {positions.data(), nullptr, colors.data(), static_cast<int>(positions.size() / 3)}; }
};
// Vertex 3, for example, is (1.5, 1, 8.1) with colour (0.3, 0.5, 0.7, 1). The alternating y keeps
// three successive vertices off one line, so filled triangles are not dropped for lack of area.
CadStrip cad_strip(int n) {
  CadStrip s;
  for (int k = 0; k < n; ++k) {
    s.positions.insert(s.positions.end(), {0.5f * k, 1.0f * (k % 2), 2.7f * k});
    s.colors.insert(s.colors.end(), {k / 10.0f, 0.5f, 1.0f - k / 10.0f, 1.0f});
  }
  return s;
}

// Five vertices make three triangles, and the filled and the outline call each send them as one
// batch: six elements, of which the first three are filled.
TEST_F(CadFileTest, StripsBecomeOneClosedShapePerTriangle) {
  CCadFile file;
  ASSERT_EQ(file.Create("/tmp/out.dgn", ""), kStatusSuccess);
  CadStrip s = cad_strip(5);
  const StripCapture cap = s.capture();
  // Filled before outline, as the exporter calls them.
  ASSERT_EQ(file.WriteTriangleStrips(cap, 0, 1), kStatusSuccess);
  ASSERT_EQ(file.WriteTriangles(cap, 0, 1), kStatusSuccess);
  ASSERT_EQ(recorded.elements.size(), 6u);
  EXPECT_EQ(recorded.batch_sizes, (std::vector<int>{3, 3}));
  for (int i = 0; i < 6; ++i) {
    const TranslatorElement& e = recorded.elements[i];
    const int k = i % 3;
    const bool filled = i < 3;
    EXPECT_EQ(e.type, 4);
    EXPECT_EQ(e.shape_code, 13);
    EXPECT_EQ(e.level, 7);
    EXPECT_EQ(e.line_string_flag, 0);
    const auto& l = std::get<DesignPointList>(e.geometry);
    EXPECT_EQ(l.form, filled ? 2 : 1);
    EXPECT_EQ(l.closure, 1);
    ASSERT_EQ(l.points.size(), 4u);
    // The ring repeats its first vertex at the end, so a triangle is stored as four points.
    const int v[4] = {k, k + 1, k + 2, k};
    for (int j = 0; j < 4; ++j) {
      EXPECT_DOUBLE_EQ(l.points[j].x, s.positions[3 * v[j]]);
      EXPECT_DOUBLE_EQ(l.points[j].z, s.positions[3 * v[j] + 2]);  // 2.7 stays 2.7
    }
    // A triangle has one colour: the first takes that of vertex 0, each later one that of the
    // vertex it adds. Triangles 0, 1 and 2 thus use vertices 0, 3 and 4.
    const int cv = k == 0 ? 0 : k + 2;
    const ColorWord want = PackColorWord(&s.colors[4 * cv]);
    EXPECT_EQ(e.color, want) << i;
    EXPECT_EQ(e.fill_color, filled ? want : 0);
  }
  EXPECT_EQ(file.Close(), kStatusSuccess);
  EXPECT_TRUE(recorded.closed);
}

// The area test applies to WriteTriangleStrips alone; WriteTriangles sends all five triangles of
// the same seven vertices.
TEST_F(CadFileTest, FilledFacesOfNoAreaAreLeftOutButTheirOutlinesAreNot) {
  CCadFile file;
  ASSERT_EQ(file.Create("/tmp/out.dgn", ""), kStatusSuccess);
  // Triangles 0 and 1 share a corner twice over, triangle 4 lies on a
  // line; triangles 2 and 3 have an area.
  const float corners[7][2] = {{0, 0}, {1, 0}, {1, 0}, {0, 1}, {2, 0}, {3, 0}, {4, 0}};
  CadStrip s;
  for (int k = 0; k < 7; ++k) {
    s.positions.insert(s.positions.end(), {corners[k][0], corners[k][1], 0.5f});
    s.colors.insert(s.colors.end(), {k / 10.0f, 0.5f, 0.25f, 1.0f});
  }
  const StripCapture cap = s.capture();
  ASSERT_EQ(file.WriteTriangleStrips(cap, 0, 1), kStatusSuccess);
  ASSERT_EQ(recorded.elements.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    // The first two triangles are skipped, so recorded element 0 is triangle 2 and element 1 is
    // triangle 3.
    const int k = i + 2;
    const auto& l = std::get<DesignPointList>(recorded.elements[i].geometry);
    EXPECT_EQ(l.points[0].x, s.positions[3 * k]);
    EXPECT_EQ(l.points[1].y, s.positions[3 * (k + 1) + 1]);
    // Colours follow the position in the strip, not in the output: the first element written takes
    // vertex 4, not vertex 0.
    EXPECT_EQ(recorded.elements[i].color, PackColorWord(&s.colors[4 * (k + 2)]));
  }
  ASSERT_EQ(file.WriteTriangles(cap, 0, 1), kStatusSuccess);
  EXPECT_EQ(recorded.elements.size(), 2u + 5u);
  // A strip of nothing but such faces writes nothing.
  CadStrip flat;
  flat.positions = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
  flat.colors.assign(16, 1.0f);
  ASSERT_EQ(file.WriteTriangleStrips(flat.capture(), 0, 1), kStatusSuccess);
  EXPECT_EQ(recorded.elements.size(), 7u);
  // The flat strip added no entry, not even a 0, so the writer is not called at all for an empty
  // batch.
  EXPECT_EQ(recorded.batch_sizes, (std::vector<int>{2, 5}));
  EXPECT_EQ(file.Close(), kStatusSuccess);
}

// Fewer than three vertices make no triangle, which counts as success rather than as an error.
TEST_F(CadFileTest, ShortStripsWriteNothingAndColoursDefault) {
  CCadFile file;
  ASSERT_EQ(file.Create("/tmp/out.dgn", ""), kStatusSuccess);
  for (int n : {0, 1, 2}) {
    CadStrip s = cad_strip(n);
    EXPECT_EQ(file.WriteTriangles(s.capture(), 0, 1), kStatusSuccess);
  }
  EXPECT_TRUE(recorded.elements.empty());
  CadStrip s = cad_strip(3);
  // With 0 as the last argument the strip's own colours are ignored and a fixed one is used;
  // vertex 0 would have given (0, 0.5, 1).
  ASSERT_EQ(file.WriteTriangles(s.capture(), 0, 0), kStatusSuccess);
  ColorWord green = 0;
  PackColorWord(0.5f, 1.0f, 0.0f, &green);
  ASSERT_EQ(recorded.elements.size(), 1u);
  EXPECT_EQ(recorded.elements[0].color, green);
}

// The fractions would expose a cast to whole numbers: 2.7 would arrive as 2 and -1.5 as -1. Line
// strings stay open, so three points remain three.
TEST_F(CadFileTest, LineStringsAreScaledNotTruncated) {
  CCadFile file;
  ASSERT_EQ(file.Create("/tmp/out.dgn", ""), kStatusSuccess);
  std::vector<float> pos = {2.7f, -1.5f, 0.25f, 3.9f, 4.0f, 1.0f, 5.5f, 6.5f, 7.5f};
  std::vector<float> col(12, 0.2f);
  LineCapture lines{pos.data(), col.data(), 3, 3};
  ASSERT_EQ(file.WriteLineString(lines, 1), kStatusSuccess);
  ASSERT_EQ(file.WriteLineString(lines, 1), kStatusSuccess);
  ASSERT_EQ(recorded.elements.size(), 2u);
  const TranslatorElement& e = recorded.elements[0];
  const auto& l = std::get<DesignPointList>(e.geometry);
  ASSERT_EQ(l.points.size(), 3u);
  EXPECT_DOUBLE_EQ(l.points[0].x, 2.7f);
  EXPECT_DOUBLE_EQ(l.points[0].y, -1.5f);
  EXPECT_EQ(l.closure, 0);
  EXPECT_EQ(e.line_string_flag, 1);
  EXPECT_EQ(e.shape_code, 0);
  EXPECT_EQ(e.number, 1);
  EXPECT_EQ(recorded.elements[1].number, 2);
  LineCapture lone{pos.data(), col.data(), 1, 1};
  EXPECT_EQ(file.WriteLineString(lone, 1), kStatusSuccess);  // no line in one point
  EXPECT_EQ(recorded.elements.size(), 2u);
}

// Covers both ways to treat exaggeration: the value passed to Create decides the range, whatever
// z_scale holds at the time. With 1 the upper z is 30 / 0.001 = 30000 although z_scale is 3.
TEST_F(CadFileTest, TheRangeTakesTheElementsExaggerationAndTheUnit) {
  // Master unit "mm": one master unit is 0.001 m, so s = 1000.
  std::copy("mm", "mm" + 3, recorded.header.master_unit);
  z_scale = 3.0f;
  CCadFile file;
  ASSERT_EQ(file.Create("/tmp/out.dgn", "", 1.0f), kStatusSuccess);  // exaggeration not kept
  EXPECT_DOUBLE_EQ(file.unit_factor(), 0.001);
  EXPECT_DOUBLE_EQ(recorded.range.high[0], 10000);
  EXPECT_DOUBLE_EQ(recorded.range.high[1], 20000);
  EXPECT_DOUBLE_EQ(recorded.range.high[2], 30000);  // not 90000: the elements are drawn at 1
  EXPECT_NE(recorded.range.unit_id, 0);
  z_scale = 1.0f;
  CadStrip s = cad_strip(3);
  ASSERT_EQ(file.WriteTriangles(s.capture(), 0, 0), kStatusSuccess);
  const auto& l = std::get<DesignPointList>(recorded.elements[0].geometry);
  // Vertex 1 is (0.5, 1, 2.7) in metres, which is (500, 1000, 2700) in millimetres.
  EXPECT_NEAR(l.points[1].z, 2700, 1e-3);
  EXPECT_NEAR(l.points[1].x, 500, 1e-6);
  // Kept exaggeration: range and elements both times 3.
  // Drawing files hold working units: storage / storage units + origin,
  // and the range names the working unit.
  recorded = CadRecorded{};
  z_scale = 3.0f;
  const float origin[3] = {0.0f, 0.0f, 1.0f};
  ASSERT_EQ(VMset_direct_working_units("m", "m", 10.0f, 10.0f, origin), kStatusSuccess);
  CCadFile kept;
  ASSERT_EQ(kept.Create("/tmp/out.dxf", "", 3.0f), kStatusSuccess);
  EXPECT_DOUBLE_EQ(kept.unit_factor(), 1.0);
  EXPECT_DOUBLE_EQ(kept.unit_count(), 10.0);
  // The box's 30 times 3 is 90; divided by 10 storage units and moved by the origin's 1 that gives
  // 10.
  EXPECT_DOUBLE_EQ(recorded.range.high[2], 90 / 10.0 + 1);
  EXPECT_EQ(DxfInsunitsOfUnit(recorded.range.unit_id), 6);  // metres
  ASSERT_EQ(kept.WriteTriangles(s.capture(), 0, 0), kStatusSuccess);
  // The same steps for an element: 2.7 times 3 is 8.1, then 0.81, then 1.81 with the origin.
  EXPECT_NEAR(std::get<DesignPointList>(recorded.elements[0].geometry).points[1].z, 8.1 / 10 + 1, 1e-5);
  EXPECT_NEAR(std::get<DesignPointList>(recorded.elements[0].geometry).points[1].x, 0.5 / 10, 1e-6);
  VMreset_working_units();
}

TEST_F(CadFileTest, ADgnFileHoldsWorkingCoordinatesInItsMasterUnit) {
  // The storage point (2000, 8000, 500) and the world box (0, 0, 0) to
  // (10, 20, 30) written to a DGN file of a master unit under working
  // units: (storage / storage units + origin) in working units, then in
  // the master unit; a name the unit table does not know (on either side)
  // leaves working units as they are.
  const double ft = 0.3048;
  // The fourth case mixes units: z is 500 / 10 + 5 = 55 m, stored as 55 / 0.3048 ft, while x is
  // already in feet at 2000 / 100 + 1000 = 1020. In the last case "units" is unknown, so z stays
  // 500 / 50 + 1 = 11.
  const struct Case {
    const char* master;
    const char *xy, *z;
    float xy_units, z_units, origin[3];
    double point[3], high[3];
  } cases[] = {
      {"m ", "ft", "ft", 100, 100, {0, 0, 0}, {20 * ft, 80 * ft, 5 * ft}, {0.1 * ft, 0.2 * ft, 0.3 * ft}},
      {"ft", "ft", "ft", 100, 100, {0, 0, 0}, {20, 80, 5}, {0.1, 0.2, 0.3}},
      {"mm", "m", "m", 1, 1, {0, 0, 0}, {2e6, 8e6, 5e5}, {1e4, 2e4, 3e4}},
      {"ft", "ft", "m", 100, 10, {1000, 2000, 5}, {1020, 2080, 55 / ft}, {1000.1, 2000.2, 8 / ft}},
      {"xx", "ft", "ft", 100, 100, {0, 0, 0}, {20, 80, 5}, {0.1, 0.2, 0.3}},
      {"m ", "units", "units", 100, 50, {0, 0, 1}, {20, 80, 11}, {0.1, 0.2, 1.6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.master) + " under " + c.xy + "/" + c.z);
    recorded = CadRecorded{};
    // Copies two characters and the terminator, so a master name in the table needs two
    // characters; that is why metres are written with a trailing blank.
    std::copy(c.master, c.master + 3, recorded.header.master_unit);
    // Header and working units must both be in place before Create, which already passes the range
    // to the writer.
    ASSERT_EQ(VMset_direct_working_units(c.xy, c.z, c.xy_units, c.z_units, c.origin), kStatusSuccess);
    CCadFile file;
    ASSERT_EQ(file.Create("/tmp/out.dgn", ""), kStatusSuccess);
    // The tolerance is tighter than float precision: 0.1 rounded to float is off by about 1.5e-8
    // of its value and would fail, so the conversion has to be done in double.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(recorded.range.high[i], c.high[i], 1e-9 * std::abs(c.high[i]) + 1e-12) << i;
    // The point is given twice because a line string of a single point writes nothing.
    std::vector<float> pos = {2000, 8000, 500, 2000, 8000, 500};
    std::vector<float> col(8, 1.0f);
    LineCapture lines{pos.data(), col.data(), 2, 2};
    ASSERT_EQ(file.WriteLineString(lines, 0), kStatusSuccess);
    ASSERT_EQ(recorded.elements.size(), 1u);
    const DesignPoint p = std::get<DesignPointList>(recorded.elements[0].geometry).points[0];
    const double got[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.point[i], 1e-9 * std::abs(c.point[i])) << i;
    EXPECT_EQ(file.Close(), kStatusSuccess);
  }
}

TEST_F(CadFileTest, RefusalsAndWriteErrorsEndInFailure) {
  {
    recorded.refuse_create = true;
    CCadFile file;
    EXPECT_EQ(file.Create("/tmp/out.dgn", "/tmp/seed.dgn"), kStatusDesignUnreadable);
    EXPECT_EQ(recorded.seed, "/tmp/seed.dgn");
    // The file object is still in scope, so the release was made by the failed Create itself and
    // not by a destructor.
    EXPECT_TRUE(recorded.released);
    EXPECT_FALSE(file.open());
    // The writer is gone by now, so the file must have taken its error text before releasing it.
    EXPECT_EQ(file.last_error(), "disk full");
  }
  // The recorder takes any kind and is still set to refuse, which would give
  // kStatusDesignUnreadable. This status therefore shows that Create stopped before asking the
  // writer.
  for (const char* path : {"/tmp/out.dwg", "/tmp/out.txt", "/tmp/noextension"}) {
    CCadFile file;
    EXPECT_EQ(file.Create(path, ""), kStatusDesignNoComponent) << path;
  }
  recorded = CadRecorded{};
  // Batch 0 is accepted and batch 1 fails. The error then sticks to the file: later writes return
  // it again, and Close reports that nothing was started.
  recorded.fail_write_at = 1;
  CCadFile file;
  ASSERT_EQ(file.Create("/tmp/out.dxf", ""), kStatusSuccess);
  CadStrip s = cad_strip(4);
  EXPECT_EQ(file.WriteTriangles(s.capture(), 0, 0), kStatusSuccess);
  EXPECT_EQ(file.WriteTriangles(s.capture(), 0, 0), kDesignErrorWrite);
  EXPECT_EQ(file.WriteTriangles(s.capture(), 0, 0), kDesignErrorWrite);  // nothing more is written
  EXPECT_EQ(recorded.batch_sizes.size(), 1u);
  EXPECT_EQ(file.Close(), kStatusDesignNotStarted);
  EXPECT_FALSE(recorded.closed);  // abandoned, never finished onto the target
  EXPECT_TRUE(recorded.released);
}

// A strip of n vertices is charged for n - 2 triangles plus a fixed part: kind 1 with 5 vertices
// and shape 1 gives 36 * 3 + 32 = 140. Kinds -1 and 0 cost nothing for strips, while the line
// estimate takes no kind and charges 12 bytes a point.
TEST_F(CadFileTest, EstimatesByKind) {
  struct Case {
    int kind, n, shape;
    long long strip, line;
  } cases[] = {
      {1, 5, 1, 36 * 3 + 32, 12 * 5 + 32}, {1, 5, 0, 36 * 3 + 46, 12 * 5},
      {2, 4, 1, 144 * 2 + 111, 12 * 4 + 32}, {3, 4, 1, 432 * 2 + 111, 12 * 4 + 32},
      {-1, 9, 1, 0, 12 * 9 + 32},           {0, 9, 0, 0, 12 * 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CadEstimateStripBytes(c.kind, c.n, c.shape), c.strip) << c.kind;
    EXPECT_EQ(CadEstimateLineBytes(c.n, c.shape), c.line) << c.kind;
  }
  EXPECT_EQ(CadEstimateStartBytes(1), 15872);
  EXPECT_EQ(CadEstimateStartBytes(2), 5277);
  EXPECT_EQ(CadEstimateStartBytes(3), 59569);
  EXPECT_EQ(CadEstimateStartBytes(-1), 0);
  // The count is the whole blocks of 512 plus one, not a plain rounding up: 0 bytes still take one
  // block, and exactly 512 take two.
  const long long blocks[][2] = {{0, 1}, {511, 1}, {512, 2}, {1023, 2}, {1024, 3}};
  for (const auto& b : blocks) EXPECT_EQ(CadEstimateBlocks(b[0]), b[1]) << b[0];
}

}  // namespace
