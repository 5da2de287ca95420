// The survey export and import dialogs run headless: controls are the
// platform's control objects, modal dialogs are driven by a modal driver,
// message boxes and file dialogs answer through responders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dialog_kit/multi_column_list.h"
#include "exchange/ui/survey_dialogs.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"

namespace ui = quandor::ui;
namespace res = quandor::res;
namespace hooks = quandor::hooks;

namespace {

// ---- the order rules --------------------------------------------------------------

struct OrderCase {
  const char* what;
  // Indexed by row. Each entry is the row's place in the written order, counted from 1; 0 marks an
  // excluded row.
  std::vector<int> before;
  // Edits the list in place and returns whether it changed anything. The int is the row index, not
  // the place in the order.
  bool (*rule)(std::vector<int>&, int);
  int row;
  std::vector<int> after;
  bool changed;
};

// Including a row gives it the next free place: in {1, 0, 2} two rows are written, so row 1
// becomes 3. Excluding closes the gap: {1, 2, 3} without row 0 becomes {0, 1, 2}. A move trades
// places with the row that holds the neighbouring number, which need not be the neighbouring row.
// A row index outside the list, -1 included, changes nothing.
TEST(SurveyOrderRules, IncludeExcludeAndMoves) {
  const OrderCase cases[] = {
      {"include an excluded row", {1, 0, 2}, AdfOrderInclude, 1, {1, 3, 2}, true},
      {"include a written row", {1, 2, 3}, AdfOrderInclude, 0, {1, 2, 3}, false},
      {"include into an empty list", {0, 0, 0}, AdfOrderInclude, 2, {0, 0, 1}, true},
      {"exclude renumbers the later rows", {1, 2, 3}, AdfOrderExclude, 0, {0, 1, 2}, true},
      {"exclude the last", {2, 1, 3}, AdfOrderExclude, 2, {2, 1, 0}, true},
      {"exclude an excluded row", {1, 0, 2}, AdfOrderExclude, 1, {1, 0, 2}, false},
      {"move up swaps places", {1, 2, 3}, AdfOrderMoveUp, 2, {1, 3, 2}, true},
      {"move up the first", {1, 2, 3}, AdfOrderMoveUp, 0, {1, 2, 3}, false},
      {"move down swaps places", {2, 1, 3}, AdfOrderMoveDown, 1, {1, 2, 3}, true},
      {"move down past the written rows", {1, 0, 2}, AdfOrderMoveDown, 2, {1, 0, 2}, false},
      {"move down the last of three", {1, 2, 3}, AdfOrderMoveDown, 2, {1, 2, 3}, false},
      {"move an excluded row", {1, 0, 2}, AdfOrderMoveUp, 1, {1, 0, 2}, false},
      {"a row outside the list", {1, 2}, AdfOrderInclude, 5, {1, 2}, false},
      {"no row selected", {1, 2}, AdfOrderMoveDown, -1, {1, 2}, false},
  };
  for (const OrderCase& c : cases) {
    std::vector<int> orders = c.before;
    // The rule runs here on the copy, so the comparison of the lists has to come after it.
    EXPECT_EQ(c.rule(orders, c.row), c.changed) << c.what;
    EXPECT_EQ(orders, c.after) << c.what;
  }
}

// ---- the dialogs ------------------------------------------------------------------

class SurveyDialogsTest : public ::testing::Test {
 protected:
  // Puts the global state that the dialogs read into a known condition before each test. A failed
  // ASSERT in here makes the test framework skip the test body, so no dialog opens without its
  // strings.
  void SetUp() override {
    auto bundle = std::make_unique<res::Bundle>();
    std::string error;
    for (const char* name :
         {"dialogs_exchange.qrs", "strings.qrs", "units_ascii.qrs", "dialogs_prefs.qrs", "volume_files.qrs"})
      ASSERT_TRUE(res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + name, *bundle, error))
          << error;
    res::set_current(std::move(bundle));
    // Drops any backend installed earlier in the process, so that the headless one configured next
    // is in use.
    ui::install_backend(nullptr);
    // Stands in for the user at a file dialog: an empty next_file means the user cancelled,
    // anything else is the path chosen. The requests are kept because their filter and flags can
    // only be checked after the fact.
    ui::headless_backend().file_responder = [this](const ui::FileDialogRequest& r) {
      requests.push_back(r);
      ui::FileDialogResult result;
      result.accepted = !next_file.empty();
      if (result.accepted) result.paths.push_back(next_file);
      return result;
    };
    auto& h = hooks::headless();
    // The headless hooks outlive a test. Without clearing them, checks such as "exactly one box"
    // would count boxes from earlier tests.
    h.boxes.clear();
    h.status_history.clear();
    // Reads answer when the box opens, not now, so a test can change its reply between two
    // questions of one dialog.
    h.responder = [this](const hooks::HeadlessHooks::Box&) { return answer; };
    VMreset_working_units();
    VMworking_units().xy_storage_units = 1.0f;
    VMworking_units().z_storage_units = 1.0f;
    Workspace* ws = nullptr;
    VMcreate_workspace(&ws, "w");
    VMset_workspace(ws, nullptr);
    std::string tmpl = (std::filesystem::temp_directory_path() / "surveydlg.XXXXXX").string();
    // mkdtemp writes the unique suffix over the X characters, so it needs the string's own
    // writable buffer. Each test gets a folder of its own.
    folder = mkdtemp(tmpl.data());
    // Both classes hold first-use state that outlasts a single dialog object; resetting it keeps
    // the tests independent of the order they run in.
    CAdfExportDlg::ResetFirstUseForTesting();
    CAdfImportDlg::ResetFirstUseForTesting();
  }
  void TearDown() override {
    // The responders capture this fixture, which is destroyed after the test, so they must not
    // stay installed.
    ui::set_modal_driver(nullptr);
    ui::headless_backend().file_responder = nullptr;
    hooks::headless().responder = nullptr;
    VMset_workspace(nullptr, nullptr);
    VMreset_working_units();
    // With an error code, a folder that cannot be removed does not throw out of the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // A structured dataset with n[a] nodes along axes 0, 1, 2 and the named
  // float fields (values: the node index times the field's number).
  static Dataset* dataset(const char* name, const int n[3], const std::vector<std::string>& fields) {
    // The grid takes its dimensions with axis 2 first, the reverse of n: {4, 5, 6} is passed as
    // {6, 5, 4}.
    const unsigned dims[3] = {static_cast<unsigned>(n[2]), static_cast<unsigned>(n[1]), static_cast<unsigned>(n[0])};
    const int methods[3] = {kIndexDelta, kIndexDelta, kIndexDelta};
    const float box[6] = {0, 10, 0, 20, 0, 30};
    StructuredGrid* g = nullptr;
    EXPECT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
    Dataset* ds = nullptr;
    // The slot count covers the named fields plus 9 more, so the coordinate fields added below
    // have room behind them.
    EXPECT_EQ(VMcreate_dataset(&ds, name, "", kGridStructured, g, static_cast<int>(fields.size()) + 9, 0),
              kStatusSuccess);
    for (std::size_t f = 0; f < fields.size(); ++f) {
      Field* field = nullptr;
      VMcreate_field(&field, g, 0, kNumberFloat32, 1, g->node_count);
      VMset_field_name(field, fields[f].c_str());
      // For example, node 3 holds 3 in the first field and 6 in the second.
      for (int p = 0; p < g->node_count; ++p) field->set_value(field, p, p * (f + 1.0));
      ds->fields[f] = field;
    }
    // Starts right behind the named fields, so slots 0 up to the last name stay with the
    // attributes.
    VMadd_coordinate_fields_at(ds, static_cast<int>(fields.size()));
    return ds;
  }
  // Sets what the user does in the next modal run; nothing happens until DoModal is called. The
  // driver keeps its own copy of the action, but the actions capture locals of the test by
  // reference, so DoModal has to run while those are still in scope. The driver stays installed
  // until it is replaced or the teardown clears it.
  void drive(std::function<void(ui::Dialog&)> action) {
    ui::set_modal_driver([action](ui::Dialog& d) { action(d); });
  }
  // Enters text as a user would and then takes the focus away, since the dialogs act on a field
  // when the focus leaves it. Any message box about the text has therefore been answered by the
  // time this returns.
  static void type(ui::Dialog& d, int id, const std::string& text) {
    d.item(id).user_focus();
    d.item(id).user_type(text);
    // The cast picks the overload that takes a control; null means that no control has the focus.
    d.set_focus(static_cast<ui::Control*>(nullptr));
  }
  // Joins the three columns as name, written or not, and place. An excluded row has an empty
  // place, as in "Y Coordinate|No|".
  static std::vector<std::string> rows(ui::Dialog& d, int id) {
    MultiColumnList list(&d, id);
    std::vector<std::string> out;
    for (int r = 0; r < list.RowCount(); ++r)
      out.push_back(list.GetCell(r, 0) + "|" + list.GetCell(r, 1) + "|" + list.GetCell(r, 2));
    return out;
  }
  static void select(ui::Dialog& d, int list, int row) { d.item(list).user_select(row); }
  std::vector<std::string> box_texts() const {
    std::vector<std::string> t;
    for (const auto& b : hooks::headless().boxes) t.push_back(b.text);
    return t;
  }
  std::string folder;
  // Path the file dialog hands back; left empty, the file dialog counts as cancelled.
  std::string next_file;
  // Button that answers every message box; Yes unless a test changes it.
  int answer = hooks::kIdYes;
  std::vector<ui::FileDialogRequest> requests;
};

TEST_F(SurveyDialogsTest, TheExportOpensOnTheCurrentDatasetWithEveryRowWritten) {
  const int n[3] = {4, 5, 6};
  dataset("grid", n, {"Cu ppm", "Au"});
  CAdfExportDlg dlg;
  drive([&](ui::Dialog& d) {
    EXPECT_EQ(d.GetDlgItemText(CAdfExportDlg::kIdcDataset), "grid");
    EXPECT_EQ(d.item(CAdfExportDlg::kIdcDataset).cur_sel(), 0);
    EXPECT_EQ(d.item(CAdfExportDlg::kIdcAxis).count(), 3);
    // The export starts on axis 2, which has 6 nodes here, so the slabs run from 0 to 5 and the
    // whole range is chosen.
    EXPECT_EQ(d.item(CAdfExportDlg::kIdcAxis).cur_sel(), 2);
    EXPECT_EQ(d.GetDlgItemText(CAdfExportDlg::kIdcFirst), "0");
    EXPECT_EQ(d.GetDlgItemText(CAdfExportDlg::kIdcLast), "5");
    EXPECT_EQ(d.GetDlgItemText(CAdfExportDlg::kIdcMinimum), "0");
    EXPECT_EQ(d.GetDlgItemText(CAdfExportDlg::kIdcMaximum), "5");
    EXPECT_TRUE(d.item(CAdfExportDlg::kIdcMaximum).read_only());
    EXPECT_EQ(d.IsDlgButtonChecked(CAdfExportDlg::kIdcHigherOuter), 1);
    EXPECT_EQ(rows(d, CAdfExportDlg::kIdcCoordinates),
              (std::vector<std::string>{"X Coordinate|Yes|1", "Y Coordinate|Yes|2", "Z Coordinate|Yes|3"}));
    EXPECT_EQ(rows(d, CAdfExportDlg::kIdcAttributes), (std::vector<std::string>{"Cu ppm|Yes|1", "Au|Yes|2"}));
    d.item(ui::kIdCancel).user_click();
  });
  EXPECT_EQ(dlg.DoModal(), ui::kIdCancel);
}

TEST_F(SurveyDialogsTest, SlabRangesAreClampedToTheAxis) {
  const int n[3] = {4, 5, 6};
  dataset("grid", n, {});
  CAdfExportDlg dlg;
  drive([&](ui::Dialog& d) {
    // The driver is handed the very dialog that DoModal was called on, so the downcast is valid
    // and the options behind the controls can be compared with the text shown.
    auto& e = static_cast<CAdfExportDlg&>(d);
    type(d, CAdfExportDlg::kIdcFirst, "2");
    EXPECT_EQ(e.options().first, 2);
    d.item(CAdfExportDlg::kIdcAxis).user_select(0);  // 4 slabs: 0..3
    EXPECT_EQ(d.GetDlgItemText(CAdfExportDlg::kIdcMaximum), "3");
    EXPECT_EQ(e.options().first, 2);
    EXPECT_EQ(e.options().last, 3);  // 5 clamped
    // The steps build on each other, starting from 2..3. "99" is cut to the top slab 3 and "-7"
    // raised to 0. When the two ends would cross, the end just typed wins and drags the other
    // along: 0..1 with first set to 3 becomes 3..3, and last set to 0 then gives 0..0. Text that
    // is not a number leaves 0..0.
    const struct {
      int id;
      const char* typed;
      int first, last;
    } steps[] = {{CAdfExportDlg::kIdcLast, "99", 2, 3},  {CAdfExportDlg::kIdcFirst, "-7", 0, 3},
                 {CAdfExportDlg::kIdcLast, "1", 0, 1},   {CAdfExportDlg::kIdcFirst, "3", 3, 3},
                 {CAdfExportDlg::kIdcLast, "0", 0, 0},   {CAdfExportDlg::kIdcFirst, "x", 0, 0}};
    for (const auto& s : steps) {
      type(d, s.id, s.typed);
      EXPECT_EQ(e.options().first, s.first) << s.typed;
      EXPECT_EQ(e.options().last, s.last) << s.typed;
      // The edits must show the corrected numbers too, not the text that was typed.
      EXPECT_EQ(d.GetDlgItemText(CAdfExportDlg::kIdcFirst), std::to_string(s.first));
      EXPECT_EQ(d.GetDlgItemText(CAdfExportDlg::kIdcLast), std::to_string(s.last));
    }
    d.item(CAdfExportDlg::kIdcAxis).user_select(1);
    EXPECT_EQ(e.options().slab_axis, 1);
    // Axis 1 has 5 nodes, so its last slab is 4.
    EXPECT_EQ(d.GetDlgItemText(CAdfExportDlg::kIdcMaximum), "4");
    d.item(CAdfExportDlg::kIdcLowerOuter).user_click();
    // 1 stands for the lower-numbered axis outside; 0 is the opposite choice that the dialog opens
    // with.
    EXPECT_EQ(e.options().inner_order, 1);
    EXPECT_EQ(d.IsDlgButtonChecked(CAdfExportDlg::kIdcHigherOuter), 0);
    d.item(ui::kIdCancel).user_click();
  });
  dlg.DoModal();
}

TEST_F(SurveyDialogsTest, TheListsFollowTheOrderRules) {
  const int n[3] = {2, 2, 2};
  dataset("grid", n, {"a", "b", "c"});
  CAdfExportDlg dlg;
  drive([&](ui::Dialog& d) {
    auto& e = static_cast<CAdfExportDlg&>(d);
    select(d, CAdfExportDlg::kIdcCoordinates, 1);
    // Selecting a row brings the include and exclude buttons in line with that row's state.
    EXPECT_EQ(d.IsDlgButtonChecked(CAdfExportDlg::kIdcCoordinateInclude), 1);
    d.item(CAdfExportDlg::kIdcCoordinateExclude).user_click();
    EXPECT_EQ(rows(d, CAdfExportDlg::kIdcCoordinates),
              (std::vector<std::string>{"X Coordinate|Yes|1", "Y Coordinate|No|", "Z Coordinate|Yes|2"}));
    EXPECT_EQ(e.options().y_order, 0);
    EXPECT_EQ(d.IsDlgButtonChecked(CAdfExportDlg::kIdcCoordinateExclude), 1);
    select(d, CAdfExportDlg::kIdcCoordinates, 2);
    d.item(CAdfExportDlg::kIdcCoordinateDown).user_click();  // already last of two
    // Z trades places with X although the excluded Y lies between them in the list: X goes from 1
    // to 2 and Z from 2 to 1.
    d.item(CAdfExportDlg::kIdcCoordinateUp).user_click();
    EXPECT_EQ(rows(d, CAdfExportDlg::kIdcCoordinates),
              (std::vector<std::string>{"X Coordinate|Yes|2", "Y Coordinate|No|", "Z Coordinate|Yes|1"}));
    select(d, CAdfExportDlg::kIdcCoordinates, 1);
    d.item(CAdfExportDlg::kIdcCoordinateInclude).user_click();
    // X and Z hold 2 and 1, so Y comes back behind them in third place, not in its old second one.
    EXPECT_EQ(e.options().y_order, 3);
    select(d, CAdfExportDlg::kIdcAttributes, 0);
    // The row stays selected between the clicks, so "a" moves twice: {1, 2, 3} becomes {2, 1, 3}
    // and then {3, 1, 2}.
    d.item(CAdfExportDlg::kIdcAttributeDown).user_click();
    d.item(CAdfExportDlg::kIdcAttributeDown).user_click();
    EXPECT_EQ(rows(d, CAdfExportDlg::kIdcAttributes), (std::vector<std::string>{"a|Yes|3", "b|Yes|1", "c|Yes|2"}));
    select(d, CAdfExportDlg::kIdcAttributes, 1);
    d.item(CAdfExportDlg::kIdcAttributeExclude).user_click();
    // Row 1 held place 1 in {3, 1, 2}; taking it out moves both others down by one.
    EXPECT_EQ(e.options().attribute_orders, (std::vector<int>{2, 0, 1}));
    d.item(CAdfExportDlg::kIdcAttributeDown).user_click();  // an excluded row does not move
    EXPECT_EQ(e.options().attribute_orders, (std::vector<int>{2, 0, 1}));
    d.item(ui::kIdCancel).user_click();
  });
  dlg.DoModal();
}

TEST_F(SurveyDialogsTest, ExportWritesAndStartsOverWithCloseOnTheCancelButton) {
  const int n[3] = {3, 3, 3};
  dataset("grid", n, {"v"});
  const std::string target = folder + "/out.adf";
  CAdfExportDlg dlg;
  drive([&](ui::Dialog& d) {
    d.item(CAdfExportDlg::kIdcExport).user_click();  // no file yet
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_EQ(box_texts()[0], "Please give the file to create.");
    // The attribute is left out so that the written file can be told from one made with the
    // default settings.
    select(d, CAdfExportDlg::kIdcAttributes, 0);
    d.item(CAdfExportDlg::kIdcAttributeExclude).user_click();
    type(d, CAdfExportDlg::kIdcFile, target);
    d.item(CAdfExportDlg::kIdcExport).user_click();
    EXPECT_TRUE(std::filesystem::exists(target));
    // After a successful export the dialog stays open with its settings back at the start. The
    // button gets a new label but keeps its id, which is why DoModal still returns kIdCancel.
    EXPECT_EQ(d.GetDlgItemText(ui::kIdCancel), "Close");
    EXPECT_EQ(d.GetDlgItemText(CAdfExportDlg::kIdcFile), "");
    EXPECT_EQ(rows(d, CAdfExportDlg::kIdcAttributes), (std::vector<std::string>{"v|Yes|1"}));  // reset
    d.item(ui::kIdCancel).user_click();
  });
  EXPECT_EQ(dlg.DoModal(), ui::kIdCancel);
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The point format names the three coordinates and no "v": the file was written with the choices
  // made before the reset put the attribute back. The space after the last name belongs to the
  // format.
  EXPECT_NE(text.find("POINT_FORMAT {\nEASTING NORTHING ELEVATION \n}"), std::string::npos) << text;
}

TEST_F(SurveyDialogsTest, ResetStartsOverWithoutWriting) {
  const int n[3] = {3, 4, 5};
  dataset("grid", n, {"v"});
  const std::string target = folder + "/never.adf";
  CAdfExportDlg dlg;
  drive([&](ui::Dialog& d) {
    auto& e = static_cast<CAdfExportDlg&>(d);
    // Each setting is moved away from its default first, so that the checks after the reset prove
    // something.
    d.item(CAdfExportDlg::kIdcAxis).user_select(0);
    d.item(CAdfExportDlg::kIdcLowerOuter).user_click();
    select(d, CAdfExportDlg::kIdcAttributes, 0);
    d.item(CAdfExportDlg::kIdcAttributeExclude).user_click();
    type(d, CAdfExportDlg::kIdcFile, target);
    d.item(CAdfExportDlg::kIdcReset).user_click();
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(d.GetDlgItemText(CAdfExportDlg::kIdcFile), "");
    EXPECT_EQ(d.GetDlgItemText(ui::kIdCancel), "Close");
    EXPECT_EQ(e.options().slab_axis, 2);
    // The slab axis is 2 again, with 5 nodes, where axis 0 had only 3.
    EXPECT_EQ(d.GetDlgItemText(CAdfExportDlg::kIdcMaximum), "4");
    EXPECT_EQ(e.options().inner_order, 0);
    EXPECT_EQ(d.IsDlgButtonChecked(CAdfExportDlg::kIdcHigherOuter), 1);
    EXPECT_EQ(rows(d, CAdfExportDlg::kIdcAttributes), (std::vector<std::string>{"v|Yes|1"}));
    // The higher-numbered axis outside, chosen again after the lower.
    d.item(CAdfExportDlg::kIdcLowerOuter).user_click();
    d.item(CAdfExportDlg::kIdcHigherOuter).user_click();
    EXPECT_EQ(e.options().inner_order, 0);
    EXPECT_EQ(d.IsDlgButtonChecked(CAdfExportDlg::kIdcLowerOuter), 0);
    d.item(ui::kIdCancel).user_click();
  });
  EXPECT_EQ(dlg.DoModal(), ui::kIdCancel);
  // A reset asks nothing and reports nothing, even with a file name filled in.
  EXPECT_TRUE(box_texts().empty());
}

TEST_F(SurveyDialogsTest, ExportAndCloseEndsTheDialog) {
  const int n[3] = {2, 2, 2};
  dataset("grid", n, {"v"});
  const std::string target = folder + "/closed.adf";
  CAdfExportDlg dlg;
  drive([&](ui::Dialog& d) {
    type(d, CAdfExportDlg::kIdcFile, target);
    // No click on Cancel follows: a successful export ends the modal run by itself, with kIdOk.
    d.item(CAdfExportDlg::kIdcExportClose).user_click();
  });
  EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
  EXPECT_TRUE(std::filesystem::exists(target));
}

TEST_F(SurveyDialogsTest, AnExportThatCannotWriteSaysSoAndStaysOpen) {
  const int n[3] = {2, 2, 2};
  dataset("grid", n, {"v"});
  // The folder "missing" is never created, so no file can be opened there.
  const std::string target = folder + "/missing/out.adf";
  CAdfExportDlg dlg;
  drive([&](ui::Dialog& d) {
    type(d, CAdfExportDlg::kIdcFile, target);
    d.item(CAdfExportDlg::kIdcExportClose).user_click();
    ASSERT_FALSE(box_texts().empty());
    // Searching backwards from position 0 matches only at the start, so this tests the beginning
    // of the message and leaves open what follows it.
    EXPECT_EQ(box_texts().back().rfind("The file \"" + target + "\" is not writable.", 0), 0u) << box_texts().back();
    EXPECT_TRUE(d.is_open());
    d.item(ui::kIdCancel).user_click();
  });
  EXPECT_EQ(dlg.DoModal(), ui::kIdCancel);
}

TEST_F(SurveyDialogsTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
  const int n[3] = {2, 2, 2};
  dataset("grid", n, {});
  const std::string target = folder + "/exists.adf";
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // dialog looks for it.
  std::ofstream(target) << "old";
  CAdfExportDlg dlg;
  drive([&](ui::Dialog& d) {
    // Has to be set before the name is typed, because the question comes up as soon as the focus
    // leaves the field.
    answer = hooks::kIdNo;
    type(d, CAdfExportDlg::kIdcFile, target);
    // Refusing the replacement clears the name, so a later export cannot reach the old file by
    // accident.
    EXPECT_EQ(d.GetDlgItemText(CAdfExportDlg::kIdcFile), "");
    EXPECT_EQ(box_texts().back(), "The file \"" + target + "\" exists. Do you want to replace it?");
    answer = hooks::kIdYes;
    type(d, CAdfExportDlg::kIdcFile, target);
    EXPECT_EQ(d.GetDlgItemText(CAdfExportDlg::kIdcFile), target);
    if (::geteuid() != 0) {  // the superuser may write any file
      ::chmod(target.c_str(), 0444);
      // The answer is still Yes here, yet the name is refused: agreeing to a replacement does not
      // help with a read-only file.
      type(d, CAdfExportDlg::kIdcFile, target);
      EXPECT_EQ(d.GetDlgItemText(CAdfExportDlg::kIdcFile), "");
      EXPECT_EQ(box_texts().back(), "The file \"" + target + "\" is not writable.");
    }
    d.item(ui::kIdCancel).user_click();
  });
  dlg.DoModal();
}

TEST_F(SurveyDialogsTest, BrowseOffersSurveyFiles) {
  const int n[3] = {2, 2, 2};
  dataset("grid", n, {});
  CAdfExportDlg dlg;
  next_file = folder + "/chosen.adf";
  drive([&](ui::Dialog& d) {
    d.item(CAdfExportDlg::kIdcBrowse).user_click();
    EXPECT_EQ(d.GetDlgItemText(CAdfExportDlg::kIdcFile), next_file);
    d.item(ui::kIdCancel).user_click();
  });
  dlg.DoModal();
  ASSERT_EQ(requests.size(), 1u);
  // False marks a dialog for saving; the import's request has true here.
  EXPECT_FALSE(requests[0].open);
  EXPECT_EQ(requests[0].filter, "Survey files (*.adf)|*.adf|All files (*.*)|*.*||");
  EXPECT_EQ(requests[0].default_extension, "adf");
  EXPECT_EQ(requests[0].flags, 43030u);
}

TEST_F(SurveyDialogsTest, ChoosingAnotherDatasetStartsOver) {
  const int a[3] = {2, 2, 2}, b[3] = {3, 4, 5};
  dataset("first", a, {"x"});
  Dataset* second = dataset("second", b, {"p", "q"});
  CAdfExportDlg dlg;
  drive([&](ui::Dialog& d) {
    auto& e = static_cast<CAdfExportDlg&>(d);
    const int index = d.item(CAdfExportDlg::kIdcDataset).find_string_exact(-1, "second");
    ASSERT_GE(index, 0);
    // Moves away from the target first, so that choosing it afterwards is a real change, whichever
    // dataset the dialog opened on.
    d.item(CAdfExportDlg::kIdcDataset).user_select(0);  // the other one first
    d.item(CAdfExportDlg::kIdcDataset).user_select(index);
    EXPECT_EQ(e.dataset(), second);
    EXPECT_EQ(rows(d, CAdfExportDlg::kIdcAttributes), (std::vector<std::string>{"p|Yes|1", "q|Yes|2"}));
    // The second dataset has 5 nodes along axis 2; the first would give 1.
    EXPECT_EQ(d.GetDlgItemText(CAdfExportDlg::kIdcMaximum), "4");
    d.item(ui::kIdCancel).user_click();
  });
  dlg.DoModal();
}

// ---- the import dialog ---------------------------------------------------------------

std::string survey_file(const std::string& folder, const std::string& name, const std::string& kind, int records) {
  // The header promises 1 x 2 x 2 = 4 nodes whatever records says, so a caller can pass fewer to
  // provoke the count check, or another kind to provoke the grid type check.
  std::string text = "ATTRIBUTE grid_type " + kind +
                     "\nATTRIBUTE nodes_along_i 1\nATTRIBUTE nodes_along_j 2\nATTRIBUTE nodes_along_k 2\n"
                     "ATTRIBUTE loop_order lower_axis_outside\nATTRIBUTE slab_axis 1\nATTRIBUTE v \"the values\"\n"
                     "POINT_FORMAT {\nEASTING NORTHING ELEVATION v \n}\nPOINTS {\n";
  // Record 3, for example, reads "3 1 2 30". The first coordinate differs from record to record,
  // so no two nodes coincide.
  for (int r = 0; r < records; ++r) text += std::to_string(r) + " 1 2 " + std::to_string(r * 10) + "\n";
  text += "}\n";
  const std::string path = folder + "/" + name;
  std::ofstream(path) << text;
  return path;
}

TEST_F(SurveyDialogsTest, TheImportShowsTheHeaderAndBuildsTheDataset) {
  const std::string path = survey_file(folder, "in.adf", "structured_grid", 4);
  CAdfImportDlg dlg;
  drive([&](ui::Dialog& d) {
    EXPECT_EQ(d.GetDlgItemText(CAdfImportDlg::kIdcName).rfind("Dataset", 0), 0u);
    type(d, CAdfImportDlg::kIdcFile, path);
    // Axis numbers count from 0, so the slab_axis 1 of the file appears as the letter J.
    EXPECT_EQ(d.GetDlgItemText(CAdfImportDlg::kIdcAxis), "J");
    EXPECT_EQ(d.GetDlgItemText(CAdfImportDlg::kIdcCountI), "1");
    EXPECT_EQ(d.GetDlgItemText(CAdfImportDlg::kIdcCountJ), "2");
    EXPECT_EQ(d.GetDlgItemText(CAdfImportDlg::kIdcCountK), "2");
    EXPECT_EQ(d.GetDlgItemText(CAdfImportDlg::kIdcOrder), "Lower-numbered axis outside");
    type(d, CAdfImportDlg::kIdcName, "imported");
    type(d, CAdfImportDlg::kIdcDescription, "from a survey");
    d.item(CAdfImportDlg::kIdcImport).user_click();
    // The message after the check is evaluated only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(box_texts().empty()) << box_texts().front();
    EXPECT_EQ(d.GetDlgItemText(CAdfImportDlg::kIdcFile), "");
    EXPECT_EQ(d.GetDlgItemText(CAdfImportDlg::kIdcCountI), "");
    EXPECT_EQ(d.GetDlgItemText(ui::kIdCancel), "Close");
    d.item(ui::kIdCancel).user_click();
  });
  EXPECT_EQ(dlg.DoModal(), ui::kIdCancel);
  Dataset* ds = nullptr;
  // An import makes the new dataset the current one, which is how the test finds it.
  ASSERT_EQ(VMget_current_dataset(&ds, nullptr), kStatusSuccess);
  EXPECT_STREQ(ds->name, "imported");
  EXPECT_STREQ(ds->description, "from a survey");
  // The attribute takes slot 0; the three coordinate columns do not come before it.
  EXPECT_STREQ(ds->fields[0]->name, "v");
  EXPECT_STREQ(ds->fields[0]->description, "the values");
}

TEST_F(SurveyDialogsTest, ImportAndCloseTakesADefaultNameForAnEmptyOne) {
  const std::string path = survey_file(folder, "in.adf", "structured_grid", 4);
  CAdfImportDlg dlg;
  drive([&](ui::Dialog& d) {
    type(d, CAdfImportDlg::kIdcFile, path);
    type(d, CAdfImportDlg::kIdcName, "");
    d.item(CAdfImportDlg::kIdcImportClose).user_click();
  });
  EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
  Dataset* ds = nullptr;
  ASSERT_EQ(VMget_current_dataset(&ds, nullptr), kStatusSuccess);
  // An empty name is not an error: the dataset gets a generated one with the same beginning as the
  // name the dialog offers.
  EXPECT_EQ(std::string(ds->name).rfind("Dataset", 0), 0u);
}

TEST_F(SurveyDialogsTest, AFileNameIsReadWhenTheFocusLeavesIt) {
  const std::string path = survey_file(folder, "typed.adf", "structured_grid", 4);
  CAdfImportDlg dlg;
  drive([&](ui::Dialog& d) {
    d.item(CAdfImportDlg::kIdcFile).user_focus();
    d.item(CAdfImportDlg::kIdcFile).user_type(path);
    type(d, CAdfImportDlg::kIdcName, "typed");  // focus moves on to the name: the file is read
    EXPECT_EQ(d.GetDlgItemText(CAdfImportDlg::kIdcCountJ), "2");
    d.item(CAdfImportDlg::kIdcFile).user_focus();
    d.item(CAdfImportDlg::kIdcFile).user_type(folder + "/none.adf");
    d.item(CAdfImportDlg::kIdcImport).user_click();  // the click reads it first: it does not exist
    // Guards the index below, which reaches back to the second last box. Two boxes come from the
    // one click: leaving the field reports the missing file and clears the name, and the import
    // then finds no name at all.
    ASSERT_GE(box_texts().size(), 2u);
    EXPECT_EQ(box_texts()[box_texts().size() - 2], "The file \"" + folder + "/none.adf\" does not exist.");
    EXPECT_EQ(box_texts().back(), "Please give the survey file to read.");
    d.item(CAdfImportDlg::kIdcFile).user_focus();
    d.item(CAdfImportDlg::kIdcFile).user_type(path);
    // The click again takes the focus from the file field first, so the file is read and imported
    // in one go. The dataset name typed earlier has survived the refused file.
    d.item(CAdfImportDlg::kIdcImportClose).user_click();
  });
  EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
  Dataset* ds = nullptr;
  ASSERT_EQ(VMget_current_dataset(&ds, nullptr), kStatusSuccess);
  EXPECT_STREQ(ds->name, "typed");
}

TEST_F(SurveyDialogsTest, ImportMessages) {
  const std::string mesh = survey_file(folder, "mesh.adf", "tetrahedral_mesh", 4);
  const std::string points = survey_file(folder, "points.adf", "point_grid", 4);
  const std::string few = survey_file(folder, "few.adf", "structured_grid", 3);
  const std::string bad = folder + "/bad.adf";
  std::ofstream(bad) << "ATTRIBUTE nodes_along_i 1\nHISTORY\n";
  CAdfImportDlg dlg;
  drive([&](ui::Dialog& d) {
    d.item(CAdfImportDlg::kIdcImport).user_click();
    EXPECT_EQ(box_texts().back(), "Please give the survey file to read.");
    type(d, CAdfImportDlg::kIdcFile, folder + "/none.adf");
    EXPECT_EQ(box_texts().back(), "The file \"" + folder + "/none.adf\" does not exist.");
    EXPECT_EQ(d.GetDlgItemText(CAdfImportDlg::kIdcFile), "");
    for (const std::string& kind_file : {mesh, points}) {
      type(d, CAdfImportDlg::kIdcFile, kind_file);
      EXPECT_EQ(d.GetDlgItemText(CAdfImportDlg::kIdcCountI), "");  // no structured grid to show
      // Makes sure that the status text found below comes from this click and not from the
      // previous file.
      hooks::headless().status_history.clear();
      d.item(CAdfImportDlg::kIdcImport).user_click();
      EXPECT_EQ(box_texts().back(), "This works only with datasets on structured grids.");
      ASSERT_FALSE(hooks::headless().status_history.empty());
      EXPECT_EQ(hooks::headless().status_history.back(), "This works only with datasets on structured grids.");
    }
    type(d, CAdfImportDlg::kIdcFile, few);
    d.item(CAdfImportDlg::kIdcImportClose).user_click();
    // The grid needs 1 x 2 x 2 = 4 nodes and the file has 3 records. The count is checked before
    // anything is added to the workspace.
    EXPECT_EQ(box_texts().back(),
              "The survey file holds 3 point records, but the grid has 4 nodes. Nothing was imported.");
    EXPECT_TRUE(d.is_open());
    // A node count too large for a grid shows as the file gives it and is
    // refused as too large.
    const std::string huge = std::string(QUANDOR_SOURCE_DIR) + "/tests/exchange/survey/data/huge_node_count.adf";
    type(d, CAdfImportDlg::kIdcFile, huge);
    // This number does not fit in 32 bits, so the text shown must not have passed through an int.
    EXPECT_EQ(d.GetDlgItemText(CAdfImportDlg::kIdcCountI), "99999999999");
    EXPECT_EQ(d.GetDlgItemText(CAdfImportDlg::kIdcCountJ), "100000");
    d.item(CAdfImportDlg::kIdcImport).user_click();
    EXPECT_NE(box_texts().back().find("the node count is too large (nodes_along_i 99999999999)"), std::string::npos)
        << box_texts().back();
    // A file that is refused says which file and why, and shows nothing
    // as read from it: an empty file, a record the reader does not know, a
    // binary file (its bytes shown escaped).
    type(d, CAdfImportDlg::kIdcFile, bad);
    EXPECT_EQ(box_texts().back(),
              "The survey file " + bad + " cannot be imported.\n\n"
              "unknown record \"HISTORY\" at line 2, column 1");
    EXPECT_EQ(d.GetDlgItemText(CAdfImportDlg::kIdcCountI), "");
    const std::string empty = folder + "/empty.adf";
    std::ofstream(empty).close();
    type(d, CAdfImportDlg::kIdcFile, empty);
    EXPECT_EQ(box_texts().back(), "The survey file " + empty + " cannot be imported.\n\nThe file is empty.");
    for (int id : {CAdfImportDlg::kIdcCountI, CAdfImportDlg::kIdcCountJ, CAdfImportDlg::kIdcCountK,
                   CAdfImportDlg::kIdcFile})
      EXPECT_EQ(d.GetDlgItemText(id), "") << id;
    const std::string binary = folder + "/binary.adf";
    // The length is given explicitly, so the bytes are taken by count and not up to a terminator.
    std::ofstream(binary, std::ios::binary) << std::string("\x01\xff\x02GRID\xfe\x7f\xc3\xa9\n", 11);
    type(d, CAdfImportDlg::kIdcFile, binary);
    const std::string said = box_texts().back();
    EXPECT_EQ(said.rfind("The survey file " + binary + " cannot be imported.\n\n", 0), 0u) << said;
    // C3 A9 is a valid UTF-8 pair and stays as it is. The control bytes, 7F, and the bytes FF and
    // FE, which cannot occur in UTF-8, turn into backslash escapes.
    EXPECT_NE(said.find("\\x01\\xFF\\x02GRID\\xFE\\x7F\xc3\xa9"), std::string::npos) << said;
    // Starts behind the blank line that ends the heading, so the heading's own line breaks do not
    // count. The cast matters where char is signed: bytes from 0x80 up would be negative and fail
    // the comparison.
    for (char c : said.substr(said.find("\n\n") + 2))
      EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) << int(static_cast<unsigned char>(c));
    d.item(CAdfImportDlg::kIdcReset).user_click();
    EXPECT_EQ(d.GetDlgItemText(CAdfImportDlg::kIdcFile), "");
    d.item(ui::kIdCancel).user_click();
  });
  // Taken before DoModal, since the driver above runs only inside it. Equal counts afterwards show
  // that none of the refused files left a dataset behind.
  const int before = [] {
    Workspace* ws = nullptr;
    VMget_workspace(&ws, nullptr);
    return ws->ndatasets;
  }();
  EXPECT_EQ(dlg.DoModal(), ui::kIdCancel);
  Workspace* ws = nullptr;
  VMget_workspace(&ws, nullptr);
  EXPECT_EQ(ws->ndatasets, before);
}

// A file the import refuses once its records are read (a value or a
// coordinate beyond a float, nodes that become one point, nodes farther out
// than a dataset keeps their places, too few records)
// shows no node counts afterwards, whichever way the import was asked for;
// asked again, it is read again and refused again.
TEST_F(SurveyDialogsTest, AFileRefusedAtImportShowsNoNodeCounts) {
  // A complete header for 1 x 2 x 2 nodes, so each case differs only in its point records.
  const std::string head =
      "ATTRIBUTE grid_type structured_grid\nATTRIBUTE nodes_along_i 1\nATTRIBUTE nodes_along_j 2\n"
      "ATTRIBUTE nodes_along_k 2\nATTRIBUTE slab_axis 1\nPOINT_FORMAT {\nEASTING NORTHING ELEVATION v \n}\n"
      "POINTS {\n";
  // The limits behind the numbers: a float ends near 3.4e38, so -4e38 is too large for it although
  // a double holds it. Near 1 neighbouring floats lie about 1e-7 apart, so 1.00000001 and 1 become
  // the same float. Coordinates near 1e12 with an extent of 100 lie ten billion times their extent
  // away, beyond the allowed billion.
  struct Case {
    const char* what;
    std::string records;
    // A part of the expected message that only has to occur somewhere in it.
    const char* said;
  } cases[] = {
      {"a value beyond a float", "0 1 2 3\n1 1 2 1e400\n2 1 2 3\n3 1 2 3\n", "\"1e400\""},
      {"a coordinate beyond a float", "0 1 2 3\n-4e38 1 2 3\n2 1 2 3\n3 1 2 3\n", "storage coordinates"},
      {"nodes that become one point", "1 1 2 3\n1.00000001 1 2 3\n1 2 2 3\n1.00000001 2 2 3\n",
       "cannot be told apart"},
      {"nodes beyond a billion times their extent",
       "1e12 1 2 3\n1000000000100 1 2 3\n1e12 2 2 3\n1000000000100 2 2 3\n", "a billion times"},
      {"too few records", "0 1 2 3\n1 1 2 3\n", "2 point records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder + "/refused.adf";
    // Opening the stream empties the file, so each case replaces the records of the one before
    // under the same name.
    std::ofstream(path) << head + c.records + "}\n";
    for (int button : {int(CAdfImportDlg::kIdcImport), int(CAdfImportDlg::kIdcImportClose)}) {
      CAdfImportDlg dlg;
      drive([&](ui::Dialog& d) {
        type(d, CAdfImportDlg::kIdcFile, path);
        // Leaving the field reads the header without complaint, so the refusal below comes from
        // the import itself.
        EXPECT_EQ(d.GetDlgItemText(CAdfImportDlg::kIdcCountJ), "2");
        // In the second round the counts are already blank but the file name is still there; the
        // click alone has to read the file again and reach the same refusal.
        for (int round = 0; round < 2; ++round) {
          hooks::headless().boxes.clear();
          d.item(button).user_click();
          // Exactly one box: the refusal must not be followed by a second message, such as a
          // request for a file name.
          ASSERT_EQ(box_texts().size(), 1u);
          EXPECT_NE(box_texts().back().find(c.said), std::string::npos) << box_texts().back();
          EXPECT_TRUE(d.is_open());
          for (int id : {CAdfImportDlg::kIdcAxis, CAdfImportDlg::kIdcCountI, CAdfImportDlg::kIdcCountJ,
                         CAdfImportDlg::kIdcCountK, CAdfImportDlg::kIdcOrder})
            EXPECT_EQ(d.GetDlgItemText(id), "") << id << ", round " << round;
          // Unlike a file refused when its name is entered, this one keeps its name, so the user
          // can correct the file and click again.
          EXPECT_EQ(d.GetDlgItemText(CAdfImportDlg::kIdcFile), path);
        }
        d.item(ui::kIdCancel).user_click();
      });
      EXPECT_EQ(dlg.DoModal(), ui::kIdCancel);
    }
  }
}

// An import refused, or the dialog closed without one, leaves the default
// name it offered free: the next dialog offers the same name.
TEST_F(SurveyDialogsTest, RefusedImportsLeaveTheDefaultNameFree) {
  const std::string few = survey_file(folder, "few.adf", "structured_grid", 3);
  std::vector<std::string> offered;
  for (int round = 0; round < 3; ++round) {
    CAdfImportDlg dlg;
    drive([&](ui::Dialog& d) {
      // Recorded before anything is typed, so this is the name the dialog came up with by itself.
      offered.push_back(d.GetDlgItemText(CAdfImportDlg::kIdcName));
      type(d, CAdfImportDlg::kIdcFile, few);
      d.item(CAdfImportDlg::kIdcImport).user_click();  // 3 records for 4 nodes: refused
      d.item(ui::kIdCancel).user_click();
    });
    EXPECT_EQ(dlg.DoModal(), ui::kIdCancel);
  }
  ASSERT_EQ(offered.size(), 3u);
  EXPECT_EQ(offered[0].rfind("Dataset", 0), 0u);
  // A name used up by a refused import would make the later dialogs offer a different one.
  EXPECT_EQ(offered[1], offered[0]);
  EXPECT_EQ(offered[2], offered[0]);
}

TEST_F(SurveyDialogsTest, TheImportBrowsesForSurveyFiles) {
  next_file = survey_file(folder, "browsed.adf", "structured_grid", 4);
  CAdfImportDlg dlg;
  drive([&](ui::Dialog& d) {
    d.item(CAdfImportDlg::kIdcBrowse).user_click();
    EXPECT_EQ(d.GetDlgItemText(CAdfImportDlg::kIdcFile), next_file);
    // A browsed file is read at once; unlike a typed name, it does not wait for the focus to leave
    // the field.
    EXPECT_EQ(d.GetDlgItemText(CAdfImportDlg::kIdcCountK), "2");
    d.item(ui::kIdCancel).user_click();
  });
  dlg.DoModal();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].open);
  EXPECT_EQ(requests[0].flags, 6164u);
  EXPECT_EQ(requests[0].filter, "Survey files (*.adf)|*.adf|All files (*.*)|*.*||");
}

}  // namespace
