// The views a workspace keeps: written and read back exactly (numbers
// that are no short decimals, far from the origin, negative, every part of
// a record), a file without views, minimal hand-written views, views
// sections anywhere in the file, records that cannot be kept, and a table
// of damaged view sections, each of which loads the datasets and displays,
// keeps no view and names its line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "exchange/workspace/workspace_text.h"
#include "workspace_fixture.h"

namespace workspace_views_test {

using namespace wstest;

namespace {

constexpr double kViewsDeg = 3.14159265358979323846 / 180.0;

// A record as a view makes it: the normal and up vector of its angles.
ViewRecord view_of(int id, double azimuth, double declination) {
  ViewRecord v;
  v.id = id;
  v.azimuth = azimuth;
  v.declination = declination;
  const double a = azimuth * kViewsDeg, d = declination * kViewsDeg;
  const double vpn[3] = {std::cos(a) * std::sin(d), std::sin(a) * std::sin(d), std::cos(d)};
  const double vup[3] = {-std::cos(a) * std::cos(d), -std::sin(a) * std::cos(d), std::sin(d)};
  std::memcpy(v.vpn, vpn, sizeof vpn);
  std::memcpy(v.vup, vup, sizeof vup);
  return v;
}

std::vector<ViewRecord> two_views() {
  ViewRecord a = view_of(1, 217.50000000000003, -33.3);
  a.placed = true;
  a.x = -4;
  a.y = 17;
  a.width = 481;
  a.height = 359;
  a.window_state = 1;  // maximised
  a.layers[1] = 0x00F0;
  a.standard_view = 9;
  a.perspective = true;
  a.user_centre = true;
  a.distance = 1.0 / 3.0;
  a.field = 23.456789012345678;
  a.fitted_field = 0.1;
  a.distance_factor = 2.0 / 7.0;
  const double vrp[3] = {512345.678901234, -7000123.25, 1e-300};
  std::memcpy(a.vrp, vrp, sizeof vrp);
  a.has_model_box = true;
  const double box[6] = {512000.1, -7000200.5, -3.25, 512700.9, -7000000, 1e-30};
  std::memcpy(a.model_box, box, sizeof box);
  a.has_view_volume = true;
  const double volume[4] = {-0.1 / 3, 0.7, -1e-9, 5e8};
  std::memcpy(a.view_volume, volume, sizeof volume);
  a.has_depth_range = true;
  a.near_plane = 1.0 / 30;
  a.far_plane = 1234.5678;
  a.z_scale = 0.1f;
  const float light[4] = {0.1f, -0.7f, 0.3f, 0};
  std::memcpy(a.light, light, sizeof light);
  ViewRecord b = view_of(2, 45, 55);
  b.standard_view = 8;
  b.user_centre = false;
  b.has_model_box = true;
  b.has_view_volume = true;
  b.has_depth_range = true;
  b.active = true;
  return {a, b};
}

void expect_same(const ViewRecord& a, const ViewRecord& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.active, b.active);
  EXPECT_EQ(a.placed, b.placed);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.window_state, b.window_state);
  EXPECT_EQ(0, std::memcmp(a.layers, b.layers, sizeof a.layers));
  EXPECT_EQ(a.standard_view, b.standard_view);
  EXPECT_EQ(a.perspective, b.perspective);
  EXPECT_EQ(a.user_centre, b.user_centre);
  EXPECT_EQ(a.azimuth, b.azimuth);
  EXPECT_EQ(a.declination, b.declination);
  EXPECT_EQ(a.distance, b.distance);
  EXPECT_EQ(a.field, b.field);
  EXPECT_EQ(a.fitted_field, b.fitted_field);
  EXPECT_EQ(a.distance_factor, b.distance_factor);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.vrp[i], b.vrp[i]);
    EXPECT_EQ(a.vpn[i], b.vpn[i]);
    EXPECT_EQ(a.vup[i], b.vup[i]);
  }
  EXPECT_EQ(a.has_model_box, b.has_model_box);
  EXPECT_EQ(0, std::memcmp(a.model_box, b.model_box, sizeof a.model_box));
  EXPECT_EQ(a.has_view_volume, b.has_view_volume);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.view_volume[i], b.view_volume[i]);
  EXPECT_EQ(a.has_depth_range, b.has_depth_range);
  EXPECT_EQ(a.near_plane, b.near_plane);
  EXPECT_EQ(a.far_plane, b.far_plane);
  EXPECT_EQ(a.z_scale, b.z_scale);
  EXPECT_EQ(0, std::memcmp(a.light, b.light, sizeof a.light));
}

class WorkspaceKeptViews : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    VMws_views() = WorkspaceViews();
  }
  void TearDown() override {
    VMws_views() = WorkspaceViews();
    WorkspaceTest::TearDown();
  }
  // A workspace of one dataset in a volume file with one display, saved
  // with `views`: the file's text.
  std::string saved_with(const std::vector<ViewRecord>& views) {
    Dataset* ds = load_grid_dataset("d", path("d.hdf"), 3, 4, 5);
    add_display(ds, kDisplayBox);
    VMws_views().views = views;
    EXPECT_EQ(VMws_save(path("views.qux").c_str()), kStatusSuccess);
    return read_text(path("views.qux"));
  }
  // Loads `text` as a workspace: its status.
  int load_text(const std::string& text) {
    write_text(path("edited.qux"), text);
    quandor::hooks::headless().boxes.clear();
    VMws_views() = WorkspaceViews();
    return VMws_load(path("edited.qux").c_str());
  }
};

// `text` with line `number` (from 1) replaced by `line` (or removed when
// `line` is null).
std::string with_line(const std::string& text, int number, const char* line) {
  std::vector<std::string> lines = lines_of(text);
  std::string out;
  for (int i = 0; i < int(lines.size()); ++i) {
    if (i + 1 == number) {
      if (line) out += std::string(line) + "\n";
      continue;
    }
    out += lines[std::size_t(i)] + "\n";
  }
  return out;
}

// The number (from 1) of the first line that starts with `start` after
// line `after`; 0 when none does.
int line_of(const std::string& text, const std::string& start, int after = 0) {
  const std::vector<std::string> lines = lines_of(text);
  for (int i = after; i < int(lines.size()); ++i)
    if (lines[std::size_t(i)].rfind(start, 0) == 0) return i + 1;
  return 0;
}

}  // namespace

TEST_F(WorkspaceKeptViews, ViewsAreWrittenAndReadBackExactly) {
  const std::vector<ViewRecord> views = two_views();
  const std::string text = saved_with(views);
  // The table of views, then one section per view, after the working units.
  EXPECT_GT(line_of(text, "VIEWS"), line_of(text, "WORKINGUNITS"));
  EXPECT_NE(text.find("\nVIEWS\nVIEW.ID 1\nVIEW.ID 2\nVIEW.ACTIVE 2\nEND\nVIEW\nVIEW.ID 1\nVIEW.X -4\nVIEW.Y 17\n"
                      "VIEW.WIDTH 481\nVIEW.HEIGHT 359\nVIEW.STAT 1\nVIEW.LEVEL 65535 240 65535 65535\nVIEW.VS 9\nVIEW.MAP.PROJ 1\n"
                      "VIEW.FLAGS 1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nVIEW.CAMERA 217.50000000000003 -33.3 "), std::string::npos) << text;
  EXPECT_NE(text.find("\nVIEW.VRP 512345.678901234 -7000123.25 1e-300\n"), std::string::npos) << text;
  ASSERT_EQ(load_text(text), kStatusSuccess);
  EXPECT_EQ(VMws_views().damaged_line, 0);
  ASSERT_EQ(VMws_views().views.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    expect_same(VMws_views().views[i], views[i]);
  }
  // Saved again, the same text.
  write_text(path("first.qux"), text);
  EXPECT_EQ(VMws_save(path("again.qux").c_str()), kStatusSuccess);
  const std::string again = read_text(path("again.qux"));
  EXPECT_EQ(again.substr(again.find("\nVIEWS\n")), text.substr(text.find("\nVIEWS\n")));
  EXPECT_TRUE(quandor::hooks::headless().boxes.empty());
}

TEST_F(WorkspaceKeptViews, AFileWithoutViewsKeepsNone) {
  const std::string text = saved_with({});
  EXPECT_EQ(text.find("VIEW"), std::string::npos);
  VMws_views().views = two_views();
  ASSERT_EQ(load_text(text), kStatusSuccess);
  EXPECT_TRUE(VMws_views().views.empty());
  EXPECT_EQ(VMws_views().damaged_line, 0);
  EXPECT_TRUE(quandor::hooks::headless().boxes.empty());
}

TEST_F(WorkspaceKeptViews, ARecordThatCannotBeReadBackIsNotWritten) {
  std::vector<ViewRecord> views = two_views();
  views[1].distance = std::nan("");
  const std::string text = saved_with(views);
  EXPECT_EQ(text.find("VIEW"), std::string::npos) << text;
  views = two_views();
  views[0].vpn[2] += 0.01;  // not the angles' normal
  VMws_views().views = views;
  ASSERT_EQ(VMws_save(path("normal.qux").c_str()), kStatusSuccess);
  EXPECT_EQ(read_text(path("normal.qux")).find("VIEW"), std::string::npos);
}

TEST_F(WorkspaceKeptViews, HandWrittenViewsAnywhereInTheFile) {
  const std::string text = saved_with({});
  // A minimal view (the camera and the point it looks at) before the
  // datasets, without a table of views.
  const int first = line_of(text, "USER.PREF");
  std::vector<std::string> lines = lines_of(text);
  std::string edited;
  for (int i = 0; i < int(lines.size()); ++i) {
    if (i + 1 == first) edited += "VIEW\nVIEW.CAMERA 30 60 2.5 40\nVIEW.VRP 1 2 3\nEND\n";
    edited += lines[std::size_t(i)] + "\n";
  }
  ASSERT_EQ(load_text(edited), kStatusSuccess);
  EXPECT_EQ(dataset_count(), 1);
  EXPECT_EQ(displays_of(dataset_at(0)).size(), 1u);
  ASSERT_EQ(VMws_views().views.size(), 1u);
  const ViewRecord& v = VMws_views().views[0];
  EXPECT_EQ(v.id, 1);
  EXPECT_TRUE(v.active);
  EXPECT_EQ(v.azimuth, 30);
  EXPECT_EQ(v.declination, 60);
  EXPECT_EQ(v.distance, 2.5);
  EXPECT_EQ(v.field, 40);
  EXPECT_EQ(v.fitted_field, 40);
  EXPECT_EQ(v.distance_factor, 0);  // from the model box when taken back
  EXPECT_FALSE(v.placed || v.has_model_box || v.has_view_volume || v.has_depth_range);
  EXPECT_NEAR(v.vpn[2], 0.5, 1e-15);
  EXPECT_EQ(v.vrp[2], 3);
}

struct DamageCase {
  const char* what;
  const char* line_start;   // the line edited: the first that starts so after the table of views
  int occurrence;           // the n-th such line (from 1)
  const char* replacement;  // null: the line removed
  enum { kEditedLine, kTableLine, kSectionLine } named;  // the line the message names
  const char* tag;
};

TEST_F(WorkspaceKeptViews, DamagedViewSectionsKeepNoViewAndNameTheirLine) {
  const std::string good = saved_with(two_views());
  const DamageCase cases[] = {
      {"a camera of three numbers", "VIEW.CAMERA", 1, "VIEW.CAMERA 1 2 3", DamageCase::kEditedLine, "VIEW.CAMERA"},
      {"a distance of 0", "VIEW.CAMERA", 1, "VIEW.CAMERA 10 20 0 30", DamageCase::kEditedLine, "VIEW.CAMERA"},
      {"a field angle of 200", "VIEW.CAMERA", 2, "VIEW.CAMERA 10 20 1 200", DamageCase::kEditedLine, "VIEW.CAMERA"},
      {"a word for a number", "VIEW.VRP", 1, "VIEW.VRP 1 two 3", DamageCase::kEditedLine, "VIEW.VRP"},
      {"a number not finite", "VIEW.VRP", 1, "VIEW.VRP 1 nan 3", DamageCase::kEditedLine, "VIEW.VRP"},
      {"a normal not the angles'", "VIEW.VPN", 1, "VIEW.VPN 0 0 1", DamageCase::kEditedLine, "VIEW.VPN"},
      {"no reference point", "VIEW.VRP", 1, nullptr, DamageCase::kSectionLine, "VIEW.VRP"},
      {"a layer word too large", "VIEW.LEVEL", 1, "VIEW.LEVEL 1 2 3 70000", DamageCase::kEditedLine, "VIEW.LEVEL"},
      {"a view volume turned over", "VIEW.MAP.PLANELIM", 1, "VIEW.MAP.PLANELIM 1 -1 -1 1", DamageCase::kEditedLine,
       "VIEW.MAP.PLANELIM"},
      {"a standard view 12", "VIEW.VS", 1, "VIEW.VS 12", DamageCase::kEditedLine, "VIEW.VS"},
      {"an exaggeration of 0", "VIEW.ZSCALE", 1, "VIEW.ZSCALE 0", DamageCase::kEditedLine, "VIEW.ZSCALE"},
      {"a window of no width", "VIEW.WIDTH", 1, "VIEW.WIDTH 0", DamageCase::kEditedLine, "VIEW.WIDTH"},
      {"a window state of 3", "VIEW.STAT", 1, "VIEW.STAT 3", DamageCase::kEditedLine, "VIEW.STAT"},
      // Distances a view cannot draw: far beyond what a zoom reaches of the
      // model the view was fitted to (its diagonal about 730), or nearer.
      {"a distance of 1e300", "VIEW.CAMERA", 1, "VIEW.CAMERA 10 20 1e300 30", DamageCase::kEditedLine,
       "VIEW.CAMERA"},
      {"a distance of 1e-9", "VIEW.CAMERA", 1, "VIEW.CAMERA 10 20 1e-9 30", DamageCase::kEditedLine, "VIEW.CAMERA"},
      {"a distance factor of 1e300", "VIEW.CAMERA", 2, "VIEW.CAMERA 45 55 1 46 46 1e300", DamageCase::kEditedLine,
       "VIEW.CAMERA"},
      {"a model box of seven numbers", "VIEW.MBC", 1, "VIEW.MBC 0 0 0 1 1 1 2", DamageCase::kEditedLine, "VIEW.MBC"},
      {"a camera of seven numbers", "VIEW.CAMERA", 1, "VIEW.CAMERA 10 20 1 30 30 1 5", DamageCase::kEditedLine,
       "VIEW.CAMERA"},
      {"a light of five numbers", "VIEW.LIGHT.DIRECTION", 1, "VIEW.LIGHT.DIRECTION 0 0 1 0 9", DamageCase::kEditedLine,
       "VIEW.LIGHT.DIRECTION"},
      {"the table names a view that is not there", "VIEW.ID 2", 1, "VIEW.ID 3", DamageCase::kTableLine, "VIEW.ID"},
      {"an active view that is not there", "VIEW.ACTIVE", 1, "VIEW.ACTIVE 5", DamageCase::kTableLine, "VIEW.ACTIVE"},
      {"two views of one id", "VIEW.ID 2", 2, "VIEW.ID 1", DamageCase::kEditedLine, "VIEW.ID"},
  };
  const int table = line_of(good, "VIEWS");
  ASSERT_GT(table, 0);
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    int edited = table;
    for (int n = 0; n < c.occurrence; ++n) edited = line_of(good, c.line_start, edited);
    ASSERT_GT(edited, 0);
    const std::string text = with_line(good, edited, c.replacement);
    int named = edited;
    if (c.named == DamageCase::kTableLine) named = table;
    if (c.named == DamageCase::kSectionLine) {
      // The VIEW line of the section the edit was in.
      const std::vector<std::string> lines = lines_of(text);
      for (int i = edited - 1; i >= 1; --i)
        if (lines[std::size_t(i - 1)] == "VIEW") {
          named = i;
          break;
        }
    }
    VMws_views().views = two_views();
    EXPECT_EQ(load_text(text), kStatusSuccess);
    // The datasets and displays load; no view is kept; the line is named.
    EXPECT_EQ(dataset_count(), 1);
    EXPECT_EQ(displays_of(dataset_at(0)).size(), 1u);
    EXPECT_TRUE(VMws_views().views.empty());
    EXPECT_EQ(VMws_views().damaged_line, named);
    EXPECT_EQ(boxes_with("(line " + std::to_string(named) + ", " + c.tag + ")"), 1)
        << (quandor::hooks::headless().boxes.empty() ? std::string("no message")
                                                     : quandor::hooks::headless().boxes.back().text);
  }
}

}  // namespace workspace_views_test
