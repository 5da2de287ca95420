// The layer dialogs and their commands run headless: controls are the
// platform's control objects, modal dialogs are driven by a modal driver
// and the file dialog answers through a responder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "gridding/ui/layer_dialogs.h"
#include "dialog_kit/dialog_helpers.h"
#include "gridding/gridlib/gridlib.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/redraw_suspend.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"

namespace ui = quandor::ui;
namespace res = quandor::res;

namespace {

// Gives each test its own resources, workspace and scratch folder. The state it touches is mostly
// global, so whatever SetUp installs has to be undone in TearDown or it leaks into the next test.
class LayerDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bundle = std::make_unique<res::Bundle>();
    std::string error;
    // Templates and strings must be parsed before a dialog is built from them. A failing ASSERT in
    // SetUp makes gtest skip the test body, so no test runs on a half-filled bundle.
    for (const char* name : {"dialogs_layers.qrs", "dialogs_prefs.qrs", "strings.qrs"})
      ASSERT_TRUE(res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + name, *bundle, error))
          << error;
    res::set_current(std::move(bundle));
    ui::install_backend(nullptr);
    // Stands in for the file dialog: each request is recorded, and next_file is the answer, where
    // an empty name means the user cancelled. The lambda captures this, so it must not outlive the
    // fixture; TearDown clears it.
    ui::headless_backend().file_responder = [this](const ui::FileDialogRequest& r) {
      requests.push_back(r);
      ui::FileDialogResult result;
      result.accepted = !next_file.empty();
      if (result.accepted) result.paths.push_back(next_file);
      return result;
    };
    VMreset_working_units();
    VMworking_units().z_storage_units = 1.0f;
    Workspace* ws = nullptr;
    VMcreate_workspace(&ws, "w");
    VMset_workspace(ws, nullptr);
    // mkdtemp replaces the six X characters in place, which is why it gets the writable buffer of
    // a std::string and not a literal.
    std::string tmpl = (std::filesystem::temp_directory_path() / "layerdlg.XXXXXX").string();
    folder = mkdtemp(tmpl.data());
    g_precision = 2;
  }
  // Removes the driver and responder first, since both can refer to objects of the finished test,
  // then resets the globals.
  void TearDown() override {
    ui::set_modal_driver(nullptr);
    ui::headless_backend().file_responder = nullptr;
    VMset_workspace(nullptr, nullptr);
    VMreset_working_units();
    g_precision = 6;
    // The error_code overload reports a failed removal instead of throwing, so leftovers in the
    // folder cannot fail a test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    // Every test thereby also checks that redraw suspensions were balanced, including on cancelled
    // and failing paths.
    EXPECT_EQ(g_redrawSuspendCount, 0);
  }
  // A 3 x 2 x y z grid at elevation z (x 10..14, y 20 and 16).
  std::string xyz(const std::string& name, double z, int columns = 3) {
    const std::string path = folder + "/" + name;
    std::ofstream out(path);
    // Rows run from high y to low y and x rises by 2, so three columns write six points and four
    // columns write eight, reaching x 16. The fourth column is how a test gets a lattice of
    // another size.
    for (double y : {20.0, 16.0})
      for (int c = 0; c < columns; ++c) out << 10 + 2 * c << ' ' << y << ' ' << z << '\n';
    return path;
  }
  // Drives every modal dialog by template id.
  void drive(std::map<int, std::function<void(ui::Dialog&)>> actions) {
    // The map is copied into the driver because the parameter dies when drive returns. The actions
    // themselves often capture test locals by reference, so they may only run while that test is
    // active.
    ui::set_modal_driver([actions](ui::Dialog& d) {
      auto it = actions.find(d.template_id());
      // A dialog with no entry is left without a click, which the volume command test uses with an
      // empty map to get a cancelled run.
      if (it != actions.end()) it->second(d);
    });
  }
  // Types into a control and moves the focus away (the control loses it).
  static void type(ui::Dialog& d, int id, const std::string& text) {
    d.item(id).user_focus();
    d.item(id).user_type(text);
    // Dropping the focus matters: range limits and default names are applied when a control loses
    // it, as when a row of 17 turns into 3. The cast picks the pointer overload of set_focus for a
    // null argument.
    d.set_focus(static_cast<ui::Control*>(nullptr));
  }
  std::string folder;
  // Path the next browse returns; while it is empty, every browse is cancelled.
  std::string next_file;
  // Requests in the order they were made, kept so a test can check the filters.
  std::vector<ui::FileDialogRequest> requests;
};

// ---- layer files (zones) ----------------------------------------------------------------

TEST_F(LayerDialogsTest, ThreeEntriesGiveZoneValuesZeroOneTwoTwo) {
  // Elevations fall from 30 to 10 in the order of entry, matching the top down order the dialog
  // starts with.
  const std::string a = xyz("a.xyz", 30), b = xyz("b.xyz", 20), c = xyz("c.xyz", 10);
  Workspace* ws = nullptr;
  VMget_workspace(&ws, nullptr);
  CLayerFilesDlg dlg;
  drive({{CLayerFilesDlg::IDD, [&](ui::Dialog& d) {
            for (const std::string& f : {a, b, c}) {
              type(d, CLayerFilesDlg::kFile, f);
              d.item(CLayerFilesDlg::kAdd).user_click();
            }
            d.item(ui::kIdOk).user_click();
          }}});
  Dataset* target = nullptr;
  GridLayerList* list = nullptr;
  ASSERT_EQ(dlg.Run(ws, &target, &list), 28433);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->layer_count, 3);
  // Three surfaces separate four zones, so layer_values has one slot more than layer_count.
  // Untouched entries take their own number as zone value, giving 0, 1, 2, and the slot beyond the
  // last surface repeats 2.
  EXPECT_EQ(list->layer_values[0], 0);
  EXPECT_EQ(list->layer_values[1], 1);
  EXPECT_EQ(list->layer_values[2], 2);
  EXPECT_EQ(list->layer_values[3], 2);
  EXPECT_EQ(list->ascending, 0);  // top down is the initial order
  // No field name was typed, so the generated default is used; the workspace is new, hence number
  // 0.
  EXPECT_STREQ(list->name, "Field0");
  EXPECT_STREQ(list->description, "created from grid layers");
  EXPECT_EQ(dlg.item(CLayerFilesDlg::kRows).count(), 3);
  // The row shows the bare file name although the full path was typed. Both zone columns of entry
  // 1 hold 1, its own number.
  EXPECT_EQ(dlg.item(CLayerFilesDlg::kRows).item_text(1), "1\t0.0\tb.xyz\t1.000000\t1.000000\t");
  // Run hands the list over to the caller, who has to free it.
  VMfree_grid_layer_list(&list);
}

TEST_F(LayerDialogsTest, NumbersAboveTheAdditionsAndDuplicatesAreRefused) {
  CLayerFilesDlg dlg;
  drive({{CLayerFilesDlg::IDD, [&](ui::Dialog& d) {
            auto& rows = d.item(CLayerFilesDlg::kRows);
            // With no additions yet the only acceptable number is 0, so 5 adds nothing and the
            // control falls back to 0.
            type(d, CLayerFilesDlg::kNumber, "5");
            d.item(CLayerFilesDlg::kAdd).user_click();
            EXPECT_EQ(rows.count(), 0);
            EXPECT_EQ(d.GetDlgItemText(CLayerFilesDlg::kNumber), "0");
            // These two adds take numbers 0 and 1 without any file name, so an empty name is
            // accepted at this stage.
            d.item(CLayerFilesDlg::kAdd).user_click();
            d.item(CLayerFilesDlg::kAdd).user_click();
            EXPECT_EQ(rows.count(), 2);
            rows.set_cur_sel(0);
            d.item(CLayerFilesDlg::kRemove).user_click();
            EXPECT_EQ(rows.count(), 1);
            // The next number is still the count of additions, which entry 1 holds.
            EXPECT_EQ(d.GetDlgItemText(CLayerFilesDlg::kNumber), "2");
            // 1 is below the two additions and passes the upper limit, but the surviving entry
            // already has it, so the row count stays at 1.
            type(d, CLayerFilesDlg::kNumber, "1");
            d.item(CLayerFilesDlg::kAdd).user_click();
            EXPECT_EQ(rows.count(), 1);
            d.item(ui::kIdCancel).user_click();
          }}});
  EXPECT_EQ(dlg.DoModal(), ui::kIdCancel);
}

TEST_F(LayerDialogsTest, BrowsingRoundsTheMiddleOnlyInTheListDialog) {
  g_precision = 1;
  const std::string f = folder + "/m.xyz";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the dialog browses to it.
  std::ofstream(f) << "0 0 1.26\n1 0 1.26\n0 1 1.26\n1 1 1.26\n";
  next_file = f;
  CLayerFilesDlg dlg;
  drive({{CLayerFilesDlg::IDD,
          [&](ui::Dialog& d) {
            d.item(CLayerFilesDlg::kBrowse).user_click();
            EXPECT_EQ(d.GetDlgItemText(CLayerFilesDlg::kFile), f);
            auto& self = static_cast<CLayerFilesDlg&>(d);
            // 1.26 ends as 1.2 and not 1.3, so the second decimal is cut and not rounded to
            // nearest. The comparison is at double precision: a float 1.2, about 1.20000005, would
            // fail here yet pass the looser check in the entry dialog.
            EXPECT_DOUBLE_EQ(self.m_middle, 1.2);  // the x y z factor of precision 1 keeps 1.2
            d.item(CLayerFilesDlg::kAdd).user_click();
            d.item(CLayerFilesDlg::kRows).set_cur_sel(0);
            // Edit opens the entry dialog inside this one. The driver is entered again for that
            // template and finishes before user_click returns, so the Cancel below comes after the
            // edit was confirmed.
            d.item(CLayerFilesDlg::kEdit).user_click();
            d.item(ui::kIdCancel).user_click();
          }},
         {CLayerEntryDlg::IDD, [&](ui::Dialog& d) {
            d.item(CLayerEntryDlg::kBrowse).user_click();
            EXPECT_NEAR(static_cast<CLayerEntryDlg&>(d).m_middle, 1.2, 1e-6);
            type(d, CLayerEntryDlg::kZoneAbove, "7");
            d.item(ui::kIdOk).user_click();
          }}});
  dlg.DoModal();
  ASSERT_EQ(dlg.entries.size(), 1u);
  // The list dialog was cancelled, yet the 7 is there: OK in the entry dialog writes straight into
  // the entry, and the outer Cancel does not roll it back.
  EXPECT_EQ(dlg.entries[0]->zone_above, 7);
  ASSERT_FALSE(requests.empty());
  // The first request comes from the list dialog and the last from the entry dialog, which offers
  // grid files only.
  EXPECT_EQ(requests[0].filter, "Grid files (*.grd)|*.grd|Text files (*.txt)|*.txt|All files (*.*)|*.*||");
  EXPECT_EQ(requests.back().filter, "Grid files (*.grd)|*.grd||");
}

// Loading goes in entry order and ends at the first file that fails. Slot 2 stays null although
// later.xyz is readable, and the partly filled list is still handed back, so the caller must free
// it even after an error.
TEST_F(LayerDialogsTest, UnreadableSurfaceStopsLoading) {
  CLayerFilesDlg dlg;
  // Fills entries directly, bypassing the controls, so that only the loader is tested. The number
  // comes from the size before the push and therefore equals the index.
  auto add = [&](const std::string& f) {
    auto e = std::make_unique<CLayerFileItem>();
    e->number = static_cast<int>(dlg.entries.size());
    e->file_name = f;
    dlg.entries.push_back(std::move(e));
  };
  add(xyz("ok.xyz", 5));
  add(folder + "/missing.grd");
  add(xyz("later.xyz", 1));
  GridLayerList* list = nullptr;
  int st = 0;
  dlg.LoadZoneList(&list, &st);
  EXPECT_EQ(st, 28045);
  ASSERT_NE(list, nullptr);
  EXPECT_NE(list->grids[0], nullptr);
  EXPECT_EQ(list->grids[2], nullptr);
  VMfree_grid_layer_list(&list);
}

// ---- surface layers ----------------------------------------------------------------------

struct LoadCase {
  // Selects the branch that fills the dialog and also labels a failed expectation.
  const char* what;
  int status;
};

// Each case builds a fresh dialog and loads it once. "none" matches no branch below, so its entry
// list stays empty. Unlike the zone loader, this one returns no list at all when it fails.
TEST_F(LayerDialogsTest, SurfaceLoaderStatuses) {
  // Same origin and spacing but 3 and 4 columns, so the two files differ in size alone.
  const std::string small = xyz("s.xyz", 1, 3), large = xyz("l.xyz", 2, 4);
  for (const LoadCase& k : std::vector<LoadCase>{
           {"ok", 28433}, {"none", 28046}, {"constants only", 28046}, {"sizes differ", 28047}, {"unreadable", 28045}}) {
    CSourceFileDlg dlg("", 0, 0, 0, nullptr, false);
    const std::string what = k.what;
    auto add = [&](int kind, const std::string& file, double value = -1) {
      auto e = std::make_unique<CGridLayerItem>();
      e->number = static_cast<int>(dlg.entries.size());
      e->kind = kind;
      e->file_name = file;
      // The flag follows the name: an entry without a file counts as having none, whatever its
      // kind.
      e->has_file = file.empty() ? 0 : 1;
      e->value = value;
      dlg.entries.push_back(std::move(e));
    };
    if (what == "ok") {
      add(0, small);
      add(1, "", 50);
    } else if (what == "constants only") {
      // Neither entry brings a file, so nothing defines the lattice and the status is the same as
      // for an empty list.
      add(1, "", 1);
      add(3, "", 2);
    } else if (what == "sizes differ") {
      add(0, small);
      // Each file loads on its own; the error arises only when the second is compared with the
      // first.
      add(0, large);
    } else if (what == "unreadable") {
      add(0, folder + "/nothing.grd");
    }
    GridLayerList* list = nullptr;
    int st = 0;
    dlg.LoadLayerList(&list, &st);
    EXPECT_EQ(st, k.status) << what;
    // Ties the two results together: a null list exactly when the status is not 28433.
    EXPECT_EQ(list == nullptr, k.status != 28433) << what;
    if (list) {
      EXPECT_EQ(list->working_units, 1);
      EXPECT_EQ(list->layer_values[1], 50);
      EXPECT_EQ(list->ascending, 0);
    }
    // Also reached with a null list in the failing cases, so the free function has to accept one.
    VMfree_grid_layer_list(&list);
  }
}

TEST_F(LayerDialogsTest, SurfaceDialogAddsEditsAndReopensWithTheFiles) {
  const std::string f = xyz("v.xyz", 3);
  {
    std::ofstream(folder + "/holes.xyz") << "0 0 1\n1 0 2\n0 1 3\n1 1 4\n";
  }
  GridLayerList* slot = nullptr;
  next_file = f;
  drive({{CSourceFileDlg::IDD,
          [&](ui::Dialog& d) {
            // Nothing is selected yet, so there is no row to edit, and the source starts as a
            // grid, which keeps the constant disabled.
            EXPECT_FALSE(d.item(CSourceFileDlg::kEdit).enabled());
            EXPECT_FALSE(d.item(CSourceFileDlg::kConstant).enabled());
            d.item(CSourceFileDlg::kBrowse).user_click();
            // No void cells: the void level stays disabled.
            EXPECT_FALSE(d.item(CSourceFileDlg::kVoidLevel).enabled());
            d.item(CSourceFileDlg::kAdd).user_click();
            // Switching the source leaves the browsed file name in place. The second entry
            // therefore carries both a constant and a file, which is checked through grids[1]
            // after the run.
            d.item(CSourceFileDlg::kSourceConstant).user_click();
            EXPECT_TRUE(d.item(CSourceFileDlg::kConstant).enabled());
            type(d, CSourceFileDlg::kConstant, "12.5");
            d.item(CSourceFileDlg::kAdd).user_click();  // a constant layer on the same lattice file
            auto& rows = d.item(CSourceFileDlg::kRows);
            ASSERT_EQ(rows.count(), 2);
            EXPECT_EQ(rows.item_text(1), "1\tv.xyz\t12.500000\t");
            // Row 0 is the grid entry, so the edit below reaches the void level and not the
            // constant.
            rows.set_cur_sel(0);
            d.item(CSourceFileDlg::kEdit).user_click();
            d.item(ui::kIdOk).user_click();
          }},
         {CSourceValueDlg::IDD, [&](ui::Dialog& d) {
            // For a grid entry the value is locked but the void level can be set, even though the
            // file has no void cells and the parent dialog disables the same setting. The -7 typed
            // here must arrive in void_levels[0].
            EXPECT_FALSE(d.item(CSourceValueDlg::kValue).enabled());
            EXPECT_TRUE(d.item(CSourceValueDlg::kVoidLevel).enabled());
            type(d, CSourceValueDlg::kVoidLevel, "-7");
            d.item(ui::kIdOk).user_click();
          }}});
  ASSERT_EQ(CSourceFileDlg::Run("", 0, 0, 0, &slot, false), 28433);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->kinds[1], 1);
  EXPECT_EQ(slot->layer_values[1], 12.5f);
  EXPECT_EQ(slot->void_levels[0], -7);
  ASSERT_NE(slot->grids[1], nullptr);  // the constant layer's lattice file
  // Kept only to compare addresses. The second Run frees this list, so first must not be
  // dereferenced afterwards.
  GridLayerList* first = slot;
  // Reopened: the entries come back with their files; confirming again
  // replaces (and frees) the old list.
  drive({{CSourceFileDlg::IDD, [&](ui::Dialog& d) {
            auto& self = static_cast<CSourceFileDlg&>(d);
            EXPECT_EQ(d.item(CSourceFileDlg::kRows).count(), 2);
            // A constant layer must keep its lattice file through the round trip from list to
            // entries, or confirming again would lose grids[1].
            EXPECT_EQ(self.entries[1]->has_file, 1);
            EXPECT_EQ(self.entries[1]->value, 12.5);
            d.item(ui::kIdOk).user_click();
          }}});
  ASSERT_EQ(CSourceFileDlg::Run("", 0, 0, 0, &slot, true), 28433);
  // The addresses are sure to differ only if the new list is allocated before the old one is
  // freed.
  EXPECT_NE(slot, first);
  ASSERT_NE(slot->grids[1], nullptr);
  VMfree_grid_layer_list(&slot);
}

TEST_F(LayerDialogsTest, VoidLevelRuleFollowsFileSourceAndVoids) {
  const std::string f = folder + "/void.trv";
  // Value-initialised, so every parameter not set below is zero.
  GridCreateParams p{};
  p.data_type = 4;
  p.rows = 2;
  p.columns = 2;
  p.column_spacing = p.row_spacing = 1;
  p.axis_angle = 90;
  std::snprintf(p.units, sizeof p.units, "m");
  GridHeader* g = GRcreate(&p, nullptr);  // every cell void
  GridHeader* out = GRnew();
  int32_t gs = 0;
  ASSERT_EQ(GRopen_scanline_output(g, f.c_str(), out, &gs), 0);
  // Copies all 2 x 2 cells, void values included, from the grid in memory to the output file.
  for (int i = 0; i < 4; ++i) out->access.put_at(out, i, g->access.get_at(g, i));
  // Writing goes through out, so it is released before the dialog opens the same file.
  GRfree(out, &gs);
  GRfree(g, &gs);
  next_file = f;
  drive({{CSourceFileDlg::IDD, [&](ui::Dialog& d) {
            d.item(CSourceFileDlg::kBrowse).user_click();
            // The void level needs three things at once: a file in use, a grid source and void
            // cells in that file. The steps below take away the source, restore it, then take away
            // the file, and the control must follow each time.
            EXPECT_TRUE(d.item(CSourceFileDlg::kVoidLevel).enabled());
            d.item(CSourceFileDlg::kSourceConstant).user_click();
            EXPECT_FALSE(d.item(CSourceFileDlg::kVoidLevel).enabled());
            d.item(CSourceFileDlg::kSourceGrid).user_click();
            // The click switches the file off, which disables the browse button along with the
            // void level.
            d.item(CSourceFileDlg::kUseFile).user_click();
            EXPECT_FALSE(d.item(CSourceFileDlg::kVoidLevel).enabled());
            EXPECT_FALSE(d.item(CSourceFileDlg::kBrowse).enabled());
            type(d, CSourceFileDlg::kNumber, "10000");
            d.item(ui::kIdOk).user_click();  // refused by the range check
            // A refused OK must leave the dialog open with its input, so the test has to cancel to
            // get out.
            EXPECT_TRUE(d.is_open());
            d.item(ui::kIdCancel).user_click();
          }}});
  GridLayerList* slot = nullptr;
  EXPECT_EQ(CSourceFileDlg::Run("", 0, 0, 0, &slot, false), 28435);
}

// ---- attribute sources -------------------------------------------------------------------

TEST_F(LayerDialogsTest, FourSetsFillRowsZeroToThree) {
  const std::string f = xyz("attr.xyz", 0.25);
  GridLayerList* slot = nullptr;
  drive({{CSecondSourceDlg::IDD, [&](ui::Dialog& d) {
            auto& rows = d.item(CSecondSourceDlg::kRows);
            // The rows exist from the start, one for each of the 4 levels passed to Run; sets fill
            // them and never add any.
            ASSERT_EQ(rows.count(), 4);
            EXPECT_EQ(rows.item_text(3), "3\t\t\t");
            EXPECT_EQ(d.GetDlgItemText(CSecondSourceDlg::kDataset), "target");
            EXPECT_FALSE(d.item(CSecondSourceDlg::kDataset).enabled());
            auto& self = static_cast<CSecondSourceDlg&>(d);
            // OnSet stores the controls into the current row and moves on to the next, so no row
            // number is typed. Rows 0 and 1 are plain grids, row 2 a constant and row 3 a relative
            // grid, giving kinds 0, 0, 1 and 2.
            for (int i = 0; i < 4; ++i) {
              if (i == 2) {
                d.item(CSecondSourceDlg::kSourceConstant).user_click();
                type(d, CSecondSourceDlg::kConstant, "9");
              } else if (i == 3) {
                // The source has to return to grid first, as row 2 left it on constant.
                d.item(CSecondSourceDlg::kSourceGrid).user_click();
                d.item(CSecondSourceDlg::kRelative).user_click();
                type(d, CSecondSourceDlg::kReference, "1");
              }
              if (i != 2) type(d, CSecondSourceDlg::kFile, f);
              EXPECT_EQ(self.OnSet(), 28433);
            }
            // The advance stops at the last row: after the fourth set it is still 3, not 4.
            EXPECT_EQ(d.GetDlgItemText(CSecondSourceDlg::kRow), "3");
            EXPECT_EQ(rows.item_text(0), "0\tattr.xyz\t\t");
            EXPECT_EQ(rows.item_text(2), "2\t\t9.000000\t");
            // Row numbers are clamped to 0..3 when the focus leaves: -4 becomes 0 and 17 becomes
            // 3.
            type(d, CSecondSourceDlg::kRow, "-4");
            EXPECT_EQ(d.GetDlgItemText(CSecondSourceDlg::kRow), "0");
            type(d, CSecondSourceDlg::kRow, "17");
            EXPECT_EQ(d.GetDlgItemText(CSecondSourceDlg::kRow), "3");
            type(d, CSecondSourceDlg::kFieldName, "");
            // An emptied name is replaced by a generated one. Searching backwards from position 0
            // finds only a prefix, and the number behind it is left open.
            EXPECT_EQ(d.GetDlgItemText(CSecondSourceDlg::kFieldName).rfind("Field", 0), 0u);
            d.item(ui::kIdOk).user_click();
          }}});
  ASSERT_EQ(CSecondSourceDlg::Run("target", 4, 3, 2, &slot), 28433);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->kinds[2], 1);
  EXPECT_EQ(slot->layer_values[2], 9);
  EXPECT_EQ(slot->kinds[3], 2);
  EXPECT_EQ(slot->reference_levels[3], 1);
  EXPECT_NE(slot->grids[0], nullptr);
  VMfree_grid_layer_list(&slot);
}

TEST_F(LayerDialogsTest, ClearedOrEmptyGridRowsFailLoadingAndKeepThePreviousList) {
  GridLayerList* previous = nullptr;
  ASSERT_EQ(VMnew_grid_layer_list(kAttributeList, 1, &previous), 28433);
  // slot and previous are the same list, which lets the test see whether a failed run replaced it.
  GridLayerList* slot = previous;
  drive({{CSecondSourceDlg::IDD, [&](ui::Dialog& d) {
            auto& self = static_cast<CSecondSourceDlg&>(d);
            d.item(CSecondSourceDlg::kSourceConstant).user_click();
            type(d, CSecondSourceDlg::kConstant, "4");
            EXPECT_EQ(self.OnSet(), 28433);
            d.item(CSecondSourceDlg::kRows).set_cur_sel(0);
            // Clearing turns the row back into a grid row without a file. Row 1 was never set
            // either, so OK has no surface to load and the run ends with 28045.
            d.item(CSecondSourceDlg::kClear).user_click();
            EXPECT_EQ(self.entries[0]->kind, 0);
            d.item(ui::kIdOk).user_click();
          }}});
  EXPECT_EQ(CSecondSourceDlg::Run("t", 2, 1, 1, &slot), 28045);
  // The old list is given up only once a new one has loaded, so after a failure the caller still
  // owns a valid list.
  EXPECT_EQ(slot, previous);
  // A set beyond the rows.
  drive({{CSecondSourceDlg::IDD, [&](ui::Dialog& d) {
            type(d, CSecondSourceDlg::kRow, "1");
            EXPECT_EQ(static_cast<CSecondSourceDlg&>(d).OnSet(), 28053);
            d.item(ui::kIdCancel).user_click();
          }}});
  // With 0 levels there is no row to fill, so a set is refused. The null slot is acceptable here
  // because the dialog is cancelled and no list is delivered.
  EXPECT_EQ(CSecondSourceDlg::Run("t", 0, 1, 1, nullptr), 28435);
  VMfree_grid_layer_list(&slot);
}

// ---- create dataset and the commands --------------------------------------------------------

TEST_F(LayerDialogsTest, CreateDatasetWithoutDatasetsStartsWithNewAndOkDisabled) {
  // Takes away the workspace from SetUp, so there is no existing dataset to choose and the source
  // starts as new.
  VMset_workspace(nullptr, nullptr);
  drive({{CCreateDatasetDlg::IDD, [&](ui::Dialog& d) {
            auto& self = static_cast<CCreateDatasetDlg&>(d);
            EXPECT_EQ(self.m_source, 1);
            // OK waits for surfaces; the geometry test below sees it enabled once two are loaded.
            EXPECT_FALSE(d.item(ui::kIdOk).enabled());
            EXPECT_FALSE(d.item(CCreateDatasetDlg::kExisting).enabled());
            EXPECT_FALSE(d.item(CCreateDatasetDlg::kModeStep).enabled());
            d.item(CCreateDatasetDlg::kResample).user_click();
            EXPECT_TRUE(d.item(CCreateDatasetDlg::kModeStep).enabled());
            EXPECT_TRUE(d.item(CCreateDatasetDlg::kRows).enabled());
            // The lower limit depends on the mode. In the initial mode 2 a typed 0 is raised to 2;
            // after switching to mode 0 the same input for the columns is raised to only 1.
            type(d, CCreateDatasetDlg::kRows, "0");
            EXPECT_EQ(d.GetDlgItemText(CCreateDatasetDlg::kRows), "2");  // mode 2
            d.item(CCreateDatasetDlg::kModeStep).user_click();
            EXPECT_EQ(self.params.mode, 0);
            type(d, CCreateDatasetDlg::kColumns, "0");
            EXPECT_EQ(d.GetDlgItemText(CCreateDatasetDlg::kColumns), "1");
            // The click switches the given column count off, and the edit control is disabled with
            // it.
            d.item(CCreateDatasetDlg::kColumnsGiven).user_click();
            EXPECT_FALSE(d.item(CCreateDatasetDlg::kColumns).enabled());
            // Attributes are set per level, so without surfaces the button opens no dialog.
            d.item(CCreateDatasetDlg::kAttributes).user_click();  // no levels: nothing
            d.item(ui::kIdCancel).user_click();
          }}});
  CCreateDatasetDlg dlg;
  EXPECT_EQ(dlg.Run(), 28435);
}

TEST_F(LayerDialogsTest, VolumeFromGridLayersCommand) {
  // The base is entered first and becomes level 0; the top at 25 becomes level 1.
  const std::string base = xyz("base.xyz", 5), top = xyz("top.xyz", 25);
  drive({{CSourceFileDlg::IDD, [&](ui::Dialog& d) {
            EXPECT_TRUE(d.item(CSourceFileDlg::kName).enabled());
            type(d, CSourceFileDlg::kName, "layered");
            type(d, CSourceFileDlg::kFile, base);
            d.item(CSourceFileDlg::kAdd).user_click();
            type(d, CSourceFileDlg::kFile, top);
            d.item(CSourceFileDlg::kAdd).user_click();
            d.item(ui::kIdOk).user_click();
          }}});
  int st = 0;
  OnVolumeFromGridLayers(&st);
  ASSERT_EQ(st, 28433);
  Dataset* ds = nullptr;
  VMget_current_dataset(&ds, nullptr);
  ASSERT_NE(ds, nullptr);
  EXPECT_STREQ(ds->name, "layered");
  auto* g = static_cast<StructuredGrid*>(ds->grid);
  // Columns and rows come from the files, 3 x 2, and the third dimension is the number of
  // surfaces.
  EXPECT_EQ(g->dims[0], 3u);
  EXPECT_EQ(g->dims[1], 2u);
  EXPECT_EQ(g->dims[2], 2u);
  // Column 2, row 1, level 1 is the last node; component 2 is its z, so the top surface's
  // elevation must come back.
  EXPECT_FLOAT_EQ(VMgrid_coordinate(g, 2, 1, 1, 2), 25);
  // Cancelled: nothing built.
  drive({});
  OnVolumeFromGridLayers(&st);
  EXPECT_EQ(st, 28435);
}

TEST_F(LayerDialogsTest, VolumeFromGridsBuildsGeometryThenAttributes) {
  // The command has to work with no workspace set and still leave a current dataset behind.
  VMset_workspace(nullptr, nullptr);
  const std::string base = xyz("b.xyz", 5), top = xyz("t.xyz", 25), attr = xyz("a.xyz", 0.5);
  drive({{CCreateDatasetDlg::IDD,
          [&](ui::Dialog& d) {
            type(d, CCreateDatasetDlg::kName, "stack");
            // Opens the surface dialog within this one; when the click returns, both surfaces are
            // loaded and OK is free.
            d.item(CCreateDatasetDlg::kSurfaces).user_click();
            EXPECT_TRUE(d.item(ui::kIdOk).enabled());
            EXPECT_EQ(d.item(CCreateDatasetDlg::kSurfaceRows).count(), 2);
            // Must follow the surfaces, because their number decides how many attribute rows there
            // are.
            d.item(CCreateDatasetDlg::kAttributes).user_click();
            EXPECT_EQ(d.item(CCreateDatasetDlg::kAttributeRows).count(), 2);
            d.item(ui::kIdOk).user_click();
          }},
         {CSourceFileDlg::IDD,
          [&](ui::Dialog& d) {
            // The name was already given in the create dialog, so it is passed on and locked here;
            // when the surface dialog is opened by its own command the name can be edited.
            EXPECT_EQ(d.GetDlgItemText(CSourceFileDlg::kName), "stack");
            EXPECT_FALSE(d.item(CSourceFileDlg::kName).enabled());
            type(d, CSourceFileDlg::kFile, base);
            d.item(CSourceFileDlg::kAdd).user_click();
            type(d, CSourceFileDlg::kFile, top);
            d.item(CSourceFileDlg::kAdd).user_click();
            d.item(ui::kIdOk).user_click();
          }},
         {CSecondSourceDlg::IDD, [&](ui::Dialog& d) {
            auto& self = static_cast<CSecondSourceDlg&>(d);
            type(d, CSecondSourceDlg::kFieldName, "grade");
            type(d, CSecondSourceDlg::kFile, attr);
            // Fills row 0 and moves to row 1, so the constant below lands on the second level.
            self.OnSet();
            d.item(CSecondSourceDlg::kSourceConstant).user_click();
            type(d, CSecondSourceDlg::kConstant, "2");
            self.OnSet();
            d.item(ui::kIdOk).user_click();
          }}});
  int st = 0;
  OnVolumeFromGrids(&st);
  ASSERT_EQ(st, 28433);
  Dataset* ds = nullptr;
  VMget_current_dataset(&ds, nullptr);
  ASSERT_NE(ds, nullptr);
  EXPECT_STREQ(ds->name, "stack");
  Field* f = ds->fields[0];
  EXPECT_STREQ(f->name, "grade");
  EXPECT_FLOAT_EQ(f->get_value(f, 0), 0.5);
  // A level has 3 x 2 = 6 nodes, so index 6 is the first node of level 1, which got the constant
  // 2, while index 0 lies in level 0 with 0.5 from the file.
  EXPECT_FLOAT_EQ(f->get_value(f, 6), 2);
  // The field's range must span both levels, the file value and the constant.
  EXPECT_EQ(f->low, 0.5);
  EXPECT_EQ(f->high, 2);
}

TEST_F(LayerDialogsTest, ZonesFromLayerFilesCommand) {
  int st = 0;
  OnZonesFromLayerFiles(&st);  // no dataset: nothing to classify
  EXPECT_EQ(st, 28104);
  // Limits in pairs for x, y and z. The x and y ranges match the lattice of the test files, and z
  // 0..30 over 4 levels puts nodes at 0, 10, 20 and 30.
  const float box[6] = {10, 14, 16, 20, 0, 30};
  const unsigned dims[3] = {3, 2, 4};
  const int methods[3] = {0, 0, 0};
  StructuredGrid* g = nullptr;
  VMcreate_grid(&g, box, dims, methods);
  Dataset* ds = nullptr;
  VMcreate_dataset(&ds, "drill", nullptr, kGridStructured, g, 0, 0);
  const std::string s = xyz("s.xyz", 15);
  drive({{CLayerFilesDlg::IDD, [&](ui::Dialog& d) {
            // Shows that the dataset just created is the current one, which the command picks as
            // its target.
            EXPECT_EQ(d.GetDlgItemText(CLayerFilesDlg::kDataset), "drill");
            type(d, CLayerFilesDlg::kFieldName, "zone");
            type(d, CLayerFilesDlg::kFile, s);
            // Only the value below is typed; the one above keeps its default 0, the number of the
            // first entry.
            type(d, CLayerFilesDlg::kZoneBelow, "1");
            d.item(CLayerFilesDlg::kAdd).user_click();
            d.item(ui::kIdOk).user_click();
          }}});
  OnZonesFromLayerFiles(&st);
  ASSERT_EQ(st, 28433);
  ASSERT_EQ(ds->nfields, 1);
  Field* f = ds->fields[0];
  EXPECT_STREQ(f->name, "zone");
  // Levels 0, 10 below the surface at 15; 20, 30 above.
  EXPECT_EQ(f->get_value(f, 0), 1);
  // Indices 0, 6, 12 and 18 are the first nodes of the four levels, 6 nodes apart, so one column
  // is checked from bottom to top.
  EXPECT_EQ(f->get_value(f, 6), 1);
  EXPECT_EQ(f->get_value(f, 12), 0);
  EXPECT_EQ(f->get_value(f, 18), 0);
}

}  // namespace
