// The workspace commands (New, Open, Save, Save As) and the scattered-point
// import dialog, headless: the file dialogs answered by the backend's
// responder, the question boxes by the headless hooks, the dialog driven
// through its controls.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <tuple>

#include "analysis/ui/dataset_info_dlg.h"
#include "exchange/ascii_exchange.h"
#include "dialog_kit/multi_column_list.h"
#include "exchange/ui/exchange_commands.h"
#include "exchange/ui/point_import_dialog.h"
#include "exchange/ui/working_units_dialog.h"
#include "exchange/ui/workspace_commands.h"
#include "model/status.h"
#include "platform/sys/fail_inject.h"
#include "platform/ui/core/backend.h"
#include "views/axis_annotation.h"
#include "tests/exchange/workspace/workspace_scene.h"
#include "tests/support/unprivileged.h"

namespace ui = quandor::ui;
namespace hk = quandor::hooks;
namespace fs = std::filesystem;

namespace {

using wstest::read_text;
using wstest::write_text;

// The file dialog answers with `paths` (accepted) or is cancelled (empty),
// and keeps the requests it saw.
struct FileAnswers {
  std::vector<std::vector<std::string>> answers;
  std::vector<ui::FileDialogRequest> requests;
  void install() {
    ui::headless_backend().file_responder = [this](const ui::FileDialogRequest& r) {
      requests.push_back(r);
      ui::FileDialogResult result;
      if (!answers.empty()) {
        result.paths = answers.front();
        answers.erase(answers.begin());
        result.accepted = !result.paths.empty();
      }
      return result;
    };
  }
};

class WorkspaceCommandsTest : public wstest::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    files_.install();
    old_cwd_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    ui::set_modal_driver(nullptr);
    ui::headless_backend().file_responder = nullptr;
    WorkspaceTest::TearDown();
  }
  // A point file of `n` records x y z gold copper under a "*" header.
  std::string assay(const std::string& name, int n = 100, const char* header = "* X Y Z gold copper\n") {
    std::string text = header;
    for (int i = 0; i < n; ++i)
      text += std::to_string(i) + " " + std::to_string(i % 10) + " " + std::to_string(-i) + " " +
              std::to_string(i) + ".5 " + std::to_string(2 * i) + "\n";
    write_text(path(name), text);
    return path(name);
  }
  // A workspace with one point dataset (never saved).
  void point_workspace() {
    const std::string file = assay("assay.xyz", 20);
    const char* names[1] = {"gold"};
    const int columns[1] = {1};
    int st = 0;
    ImportPointFiles(file.c_str(), "Assay", names, columns, 2, 1, &st);
    ASSERT_EQ(st, kStatusSuccess);
  }
  // Dataset0 from Dataset0.hdf, and the same file loaded again under the
  // name the question offers (Dataset0_2).
  void load_dataset0_twice() {
    load_grid_dataset("Dataset0", path("Dataset0.hdf"), 3, 3, 3);
    hk::install_name_conflict_handler([](hk::NameConflictQuestion& q) {
      q.choice = hk::kConflictRename;
      return int{hk::kIdOk};
    });
    int st = 0;
    LoadVolumeFile(path("Dataset0.hdf").c_str(), &st);
    hk::install_name_conflict_handler(nullptr);
    ASSERT_EQ(st, kStatusSuccess);
  }
  static int datasets() {
    Workspace* ws = workspace();
    return ws ? ws->ndatasets : -1;
  }
  // Runs the dialog with `act` driving it; returns its last status.
  static int run_dialog(std::function<void(CScatterImportDlg&)> act) {
    ui::set_modal_driver([act](ui::Dialog& d) { act(static_cast<CScatterImportDlg&>(d)); });
    return OnImportPointFiles();
  }
  static int rows(CScatterImportDlg& d) { return MultiColumnList(&d, CScatterImportDlg::kList).RowCount(); }
  static std::string cell(CScatterImportDlg& d, int row, int column) {
    return MultiColumnList(&d, CScatterImportDlg::kList).GetCell(row, column);
  }
  FileAnswers files_;
  fs::path old_cwd_;
};

// ---- the import dialog ----------------------------------------------------

TEST_F(WorkspaceCommandsTest, HeaderNamesListOneRowPerColumn) {
  const std::string file = assay("gold copper.xyz");  // a blank in the name
  files_.answers = {{file}};
  run_dialog([&](CScatterImportDlg& d) {
    EXPECT_FALSE(d.item(CScatterImportDlg::kImport).enabled());
    EXPECT_FALSE(d.item(ui::kIdOk).enabled());
    d.item(CScatterImportDlg::kAdd).user_click();
    ASSERT_EQ(rows(d), 2);
    EXPECT_EQ(cell(d, 0, 0), file);
    EXPECT_EQ(cell(d, 0, 1), "1");
    EXPECT_EQ(cell(d, 0, 2), "100");
    EXPECT_EQ(cell(d, 0, 3), "gold");
    EXPECT_EQ(cell(d, 1, 1), "2");
    EXPECT_EQ(cell(d, 1, 3), "copper");
    EXPECT_TRUE(d.item(CScatterImportDlg::kImport).enabled());
    EXPECT_TRUE(d.item(ui::kIdOk).enabled());
    EXPECT_TRUE(d.item(CScatterImportDlg::kRemoveFile).enabled());
    EXPECT_FALSE(d.item(CScatterImportDlg::kAdd).enabled());
    // The point files' filter, several files at once.
    ASSERT_EQ(files_.requests.size(), 1u);
    EXPECT_EQ(files_.requests[0].filter,
              "Scattered-point files (*.xyz)|*.xyz|CSV files (*.csv)|*.csv|GSLIB files (*.gslib)|*.gslib|"
              "LAS well logs (*.las)|*.las|All files (*.*)|*.*||");
    EXPECT_NE(files_.requests[0].flags & ui::kOfnAllowMultiSelect, 0u);
    d.item(CScatterImportDlg::kDatasetName).user_type("Assay");
    d.item(ui::kIdOk).user_click();
  });
  Dataset* ds = nullptr;
  int st = 0;
  VMget_current_dataset(&ds, &st);
  ASSERT_TRUE(ds);
  EXPECT_STREQ(ds->name, "Assay");
  ASSERT_EQ(ds->nfields, 8);
  EXPECT_STREQ(ds->fields[0]->name, "gold");
  EXPECT_STREQ(ds->fields[1]->name, "copper");
  EXPECT_DOUBLE_EQ(ds->fields[1]->high, 198.0);
  EXPECT_EQ(static_cast<const PointGrid*>(ds->grid)->node_count, 100);
}

TEST_F(WorkspaceCommandsTest, FilesWithoutHeaderAreNamedAfterTheFile) {
  std::string text;
  for (int i = 0; i < 7; ++i) text += "1 2 3 4 5\n";
  write_text(path("well.dat"), text);
  files_.answers = {{path("well.dat")}};
  run_dialog([&](CScatterImportDlg& d) {
    d.item(CScatterImportDlg::kAdd).user_click();
    ASSERT_EQ(rows(d), 2);
    EXPECT_EQ(cell(d, 0, 3), "well_1");
    EXPECT_EQ(cell(d, 1, 3), "well_2");
    EXPECT_EQ(cell(d, 1, 2), "7");
    d.item(ui::kIdCancel).user_click();
  });
  EXPECT_EQ(datasets(), -1);  // Cancel makes nothing
}

TEST_F(WorkspaceCommandsTest, HeaderThatDisagreesWithTheDataStopsWith28682) {
  assay("short.xyz", 10, "* X Y Z a b c\n");
  files_.answers = {{path("short.xyz")}};
  const int st = run_dialog([&](CScatterImportDlg& d) {
    d.item(CScatterImportDlg::kAdd).user_click();
    d.item(CScatterImportDlg::kImport).user_click();
    d.item(ui::kIdCancel).user_click();
  });
  EXPECT_EQ(st, CScatterImportDlg::kMessageHeaderMismatch);
  auto& boxes = hk::headless().boxes;
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("different number of columns"), std::string::npos);
  EXPECT_EQ(datasets(), -1);
}

// A file without one complete record lists nothing and says so; a file
// whose lines do not all hold one record is refused with the line.
TEST_F(WorkspaceCommandsTest, FilesWithoutCompleteRecordsAreRefusedWithAMessage) {
  const std::string data = std::string(QUANDOR_SOURCE_DIR) + "/tests/exchange/points/data/";
  files_.answers = {{data + "no_complete_record.xyz"}};
  run_dialog([&](CScatterImportDlg& d) {
    d.item(CScatterImportDlg::kAdd).user_click();
    EXPECT_EQ(rows(d), 0);
    EXPECT_FALSE(d.item(CScatterImportDlg::kImport).enabled());
    d.item(ui::kIdCancel).user_click();
  });
  auto& boxes = hk::headless().boxes;
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("no_complete_record.xyz holds no complete record"), std::string::npos) << boxes[0].text;
  boxes.clear();

  files_.answers = {{data + "last_line_cut.xyz"}};
  const int st = run_dialog([&](CScatterImportDlg& d) {
    d.item(CScatterImportDlg::kAdd).user_click();
    EXPECT_EQ(rows(d), 2);
    d.item(CScatterImportDlg::kImport).user_click();
    d.item(ui::kIdCancel).user_click();
  });
  EXPECT_EQ(st, kStatusPointFileBadLine);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("Line 4 of the point file"), std::string::npos) << boxes[0].text;
  EXPECT_LE(datasets(), 0);
}

// A file that is no point file (a PNG image under a point file's name, a
// table whose column names are no "*" line) lists nothing and says why,
// naming the file.
TEST_F(WorkspaceCommandsTest, AFileThatIsNoPointFileIsRefusedWithAMessage) {
  write_text(path("table.xyz"), "# drill holes\nX Y Z gold\n1 2 3 4\n");
  const std::string png = std::string(QUANDOR_SOURCE_DIR) + "/tests/exchange/points/data/png_named_xyz.xyz";
  const std::pair<std::string, std::string> cases[] = {
      {png, "The file " + png + " is not a point file: it is not text."},
      {path("table.xyz"),
       "The file " + path("table.xyz") + " is not a point file: line 2 begins with \"X\", which is not a number."},
  };
  for (const auto& [file, said] : cases) {
    files_.answers = {{file}};
    run_dialog([&](CScatterImportDlg& d) {
      d.item(CScatterImportDlg::kAdd).user_click();
      EXPECT_EQ(rows(d), 0);
      EXPECT_FALSE(d.item(CScatterImportDlg::kImport).enabled());
      EXPECT_TRUE(d.item(CScatterImportDlg::kAdd).enabled());
      d.item(ui::kIdCancel).user_click();
    });
    auto& boxes = hk::headless().boxes;
    ASSERT_EQ(boxes.size(), 1u) << file;
    EXPECT_EQ(boxes[0].text.rfind(said, 0), 0u) << boxes[0].text;
    boxes.clear();
  }
  EXPECT_EQ(datasets(), -1);
}

TEST_F(WorkspaceCommandsTest, RemovingColumnOneStillReadsColumnTwo) {
  const std::string file = assay("assay.xyz", 30);
  files_.answers = {{file}};
  run_dialog([&](CScatterImportDlg& d) {
    d.item(CScatterImportDlg::kAdd).user_click();
    d.item(CScatterImportDlg::kList).user_select(0);
    EXPECT_EQ(d.GetDlgItemText(CScatterImportDlg::kColumnName), "gold");
    EXPECT_TRUE(d.item(CScatterImportDlg::kRemoveColumn).enabled());
    d.item(CScatterImportDlg::kRemoveColumn).user_click();
    ASSERT_EQ(rows(d), 1);
    EXPECT_EQ(cell(d, 0, 3), "copper");
    // Import and OK stay while a row remains.
    EXPECT_TRUE(d.item(CScatterImportDlg::kImport).enabled());
    EXPECT_TRUE(d.item(ui::kIdOk).enabled());
    // Renamed in the edit, renamed in the list.
    d.item(CScatterImportDlg::kList).user_select(0);
    d.item(CScatterImportDlg::kColumnName).user_type("Cu");
    EXPECT_EQ(cell(d, 0, 3), "Cu");
    d.item(ui::kIdOk).user_click();
  });
  Dataset* ds = nullptr;
  int st = 0;
  VMget_current_dataset(&ds, &st);
  ASSERT_TRUE(ds);
  ASSERT_EQ(ds->nfields, 7);
  EXPECT_STREQ(ds->fields[0]->name, "Cu");
  EXPECT_EQ(ds->fields[0]->source_column, 2);
  EXPECT_DOUBLE_EQ(ds->fields[0]->high, 58.0);  // 2 x 29: every record stepped over gold
}

TEST_F(WorkspaceCommandsTest, RemoveFileTakesTheSelectedRowsFile) {
  const std::string a = assay("a.xyz", 5), b = assay("b.xyz", 6);
  files_.answers = {{a, b}};
  run_dialog([&](CScatterImportDlg& d) {
    d.item(CScatterImportDlg::kAdd).user_click();
    ASSERT_EQ(rows(d), 4);
    d.item(CScatterImportDlg::kList).user_select(3);  // b's copper
    d.item(CScatterImportDlg::kRemoveFile).user_click();
    ASSERT_EQ(rows(d), 2);
    EXPECT_EQ(cell(d, 0, 0), a);
    EXPECT_EQ(cell(d, 1, 0), a);
    ASSERT_EQ(d.files().size(), 1u);
    EXPECT_EQ(d.files()[0].path, a);
    EXPECT_TRUE(d.item(CScatterImportDlg::kImport).enabled());
    EXPECT_TRUE(d.item(ui::kIdOk).enabled());
    EXPECT_TRUE(d.item(CScatterImportDlg::kAdd).enabled());
    // A new Add starts over: rows and files both.
    files_.answers = {{b}};
    d.item(CScatterImportDlg::kAdd).user_click();
    ASSERT_EQ(rows(d), 2);
    ASSERT_EQ(d.files().size(), 1u);
    EXPECT_EQ(d.files()[0].path, b);
    d.item(ui::kIdCancel).user_click();
  });
}

TEST_F(WorkspaceCommandsTest, ImportOfTwoFilesTakesTheNextDefaultNameAndSaysClose) {
  const std::string a = assay("a.xyz", 5), b = assay("b.xyz", 6);
  files_.answers = {{a, b}};
  std::string second_name;
  run_dialog([&](CScatterImportDlg& d) {
    d.item(CScatterImportDlg::kAdd).user_click();
    d.item(CScatterImportDlg::kDatasetName).user_type("Survey");
    d.item(CScatterImportDlg::kImport).user_click();
    EXPECT_EQ(rows(d), 0);
    EXPECT_TRUE(d.files().empty());
    EXPECT_EQ(d.GetDlgItemText(ui::kIdCancel), "Close");
    EXPECT_FALSE(d.item(CScatterImportDlg::kImport).enabled());
    EXPECT_TRUE(d.item(CScatterImportDlg::kAdd).enabled());
    EXPECT_NE(d.GetDlgItemText(CScatterImportDlg::kDatasetName), "Survey");  // a fresh default name
    d.item(ui::kIdCancel).user_click();
  });
  Workspace* ws = workspace();
  ASSERT_TRUE(ws);
  ASSERT_EQ(ws->ndatasets, 2);
  Dataset* survey = nullptr;
  EXPECT_EQ(VMfind_dataset(ws, "Survey", 0, &survey), 1);
  EXPECT_TRUE(survey);
}

// A refused import does not use up a default name: a file refused at Add,
// an import that fails, or the dialog closed without an import leave the
// name offered free for the next dialog; an import takes it, and the next
// dialog offers the one after it.
TEST_F(WorkspaceCommandsTest, RefusedImportsLeaveTheDefaultNamesFree) {
  const std::string png = std::string(QUANDOR_SOURCE_DIR) + "/tests/exchange/points/data/png_named_xyz.xyz";
  const std::string a = assay("a.xyz", 5);
  std::vector<std::string> offered;
  auto name_of = [](CScatterImportDlg& d) { return d.GetDlgItemText(CScatterImportDlg::kDatasetName); };
  for (int round = 0; round < 3; ++round) {
    files_.answers = {{png}};
    run_dialog([&](CScatterImportDlg& d) {
      offered.push_back(name_of(d));
      d.item(CScatterImportDlg::kAdd).user_click();  // not a point file: refused
      d.item(ui::kIdCancel).user_click();
    });
  }
  // An import that fails (the file gone before it) offers the same name again.
  const std::string gone = assay("gone.xyz", 5);
  files_.answers = {{gone}};
  run_dialog([&](CScatterImportDlg& d) {
    offered.push_back(name_of(d));
    d.item(CScatterImportDlg::kAdd).user_click();
    fs::remove(gone);
    d.item(CScatterImportDlg::kImport).user_click();
    offered.push_back(name_of(d));
    d.item(ui::kIdCancel).user_click();
  });
  ASSERT_EQ(offered.size(), 5u);
  for (const std::string& name : offered) EXPECT_EQ(name, offered[0]);
  // An import takes the name; the next dialog offers the next one.
  files_.answers = {{a}};
  run_dialog([&](CScatterImportDlg& d) {
    EXPECT_EQ(name_of(d), offered[0]);
    d.item(CScatterImportDlg::kAdd).user_click();
    d.item(ui::kIdOk).user_click();
  });
  Workspace* ws = workspace();
  ASSERT_TRUE(ws);
  Dataset* made = nullptr;
  EXPECT_EQ(VMfind_dataset(ws, offered[0].c_str(), 0, &made), 1);
  std::string next;
  run_dialog([&](CScatterImportDlg& d) {
    next = name_of(d);
    d.item(ui::kIdCancel).user_click();
  });
  const int first = std::stoi(offered[0].substr(offered[0].find_first_of("0123456789")));
  EXPECT_EQ(next, offered[0].substr(0, offered[0].find_first_of("0123456789")) + std::to_string(first + 1));
}

TEST_F(WorkspaceCommandsTest, FailingImportIsShownAndStops) {
  const std::string a = assay("a.xyz", 5), b = assay("b.xyz", 6);
  files_.answers = {{a, b}};
  const int st = run_dialog([&](CScatterImportDlg& d) {
    d.item(CScatterImportDlg::kAdd).user_click();
    fs::remove(a);  // gone before the import
    d.item(CScatterImportDlg::kImport).user_click();
    d.item(ui::kIdCancel).user_click();
  });
  EXPECT_EQ(st, kStatusPointFileNotOpened);
  EXPECT_EQ(hk::headless().boxes.size(), 1u);
  EXPECT_LE(datasets(), 0) << "the second file is not imported after the first failed";
}

// ---- the commands -----------------------------------------------------------

// A CSV table: X, Y and Z guessed from the names and offered in their
// combos, the other columns listed as values, the first rows shown; another
// Z column chosen lists the columns again.
TEST_F(WorkspaceCommandsTest, CsvColumnsAreChosenInTheDialog) {
  write_text(path("samples.csv"),
             "\"hole, id\",Easting,Northing,Elevation,porosity,depth\n"
             "\"A \"\"1\"\"\",512000.5,6100200.25,-10,0.25,110\n"
             "B,512010.5,6100210.25,-12,0.5,112\n");
  files_.answers = {{path("samples.csv")}};
  run_dialog([&](CScatterImportDlg& d) {
    d.item(CScatterImportDlg::kAdd).user_click();
    ASSERT_EQ(rows(d), 3);
    EXPECT_EQ(cell(d, 0, 3), "hole, id");
    EXPECT_EQ(cell(d, 0, 1), "1");
    EXPECT_EQ(cell(d, 1, 3), "porosity");
    EXPECT_EQ(cell(d, 1, 1), "5");
    EXPECT_EQ(cell(d, 1, 2), "2");  // the data rows
    ui::Control& z = d.item(CScatterImportDlg::kZColumn);
    EXPECT_TRUE(z.enabled());
    ASSERT_EQ(z.count(), 6);
    EXPECT_EQ(d.item(CScatterImportDlg::kXColumn).cur_sel(), 1);
    EXPECT_EQ(d.item(CScatterImportDlg::kYColumn).cur_sel(), 2);
    EXPECT_EQ(z.cur_sel(), 3);
    ui::Control& first = d.item(CScatterImportDlg::kFirstRows);
    ASSERT_EQ(first.count(), 3);
    EXPECT_EQ(first.item_text(1), "A \"1\"  |  512000.5  |  6100200.25  |  -10  |  0.25  |  110");
    // The hole name is no value: removed. Depth is no z unless chosen.
    d.item(CScatterImportDlg::kList).user_select(0);
    d.item(CScatterImportDlg::kRemoveColumn).user_click();
    ASSERT_EQ(rows(d), 2);
    d.item(CScatterImportDlg::kDatasetName).user_type("Porosity");
    d.item(ui::kIdOk).user_click();
  });
  Dataset* ds = nullptr;
  int st = 0;
  VMget_current_dataset(&ds, &st);
  ASSERT_TRUE(ds);
  EXPECT_STREQ(ds->name, "Porosity");
  ASSERT_EQ(ds->nfields, 8);
  EXPECT_STREQ(ds->fields[0]->name, "porosity");
  EXPECT_STREQ(ds->fields[1]->name, "depth");
  EXPECT_EQ(ds->grid->node_count, 2);

  // Elevation chosen as a value and depth as Z: the columns list anew.
  files_.answers = {{path("samples.csv")}};
  run_dialog([&](CScatterImportDlg& d) {
    d.item(CScatterImportDlg::kAdd).user_click();
    d.item(CScatterImportDlg::kZColumn).user_select(5);
    ASSERT_EQ(rows(d), 3);
    EXPECT_EQ(cell(d, 1, 3), "Elevation");
    EXPECT_EQ(cell(d, 2, 3), "porosity");
    // The column an axis had goes to the axis that gave its own up.
    d.item(CScatterImportDlg::kYColumn).user_select(1);
    EXPECT_EQ(d.item(CScatterImportDlg::kXColumn).cur_sel(), 2);
    d.item(ui::kIdCancel).user_click();
  });
}

// A GSLIB file: samples holding the missing-value code of the dialog are
// left out and the count is said; a code that is no number is refused.
TEST_F(WorkspaceCommandsTest, GslibMissingValuesAreLeftOutAndCounted) {
  write_text(path("drill.dat"), "Drill holes\n4\nX\nY\nZ\nGold\n1 2 3 0.5\n4 5 6 -1\n7 8 9 -999\n");
  for (const auto& [code, imported, status] :
       {std::tuple<const char*, int, int>{"minus one", 0, CScatterImportDlg::kMessageMissingNotNumber},
        std::tuple<const char*, int, int>{"-1", 2, kStatusSuccess}}) {
    files_.answers = {{path("drill.dat")}};
    const int st = run_dialog([&](CScatterImportDlg& d) {
      d.item(CScatterImportDlg::kAdd).user_click();
      ASSERT_EQ(rows(d), 1);
      EXPECT_EQ(cell(d, 0, 3), "Gold");
      EXPECT_EQ(cell(d, 0, 2), "3");
      EXPECT_EQ(d.GetDlgItemText(CScatterImportDlg::kMissingValue), "-999");
      EXPECT_EQ(d.item(CScatterImportDlg::kFirstRows).item_text(0), "Drill holes");
      d.item(CScatterImportDlg::kMissingValue).user_type(code);
      d.item(CScatterImportDlg::kImport).user_click();
      d.item(ui::kIdCancel).user_click();
    });
    EXPECT_EQ(st, status) << code;
    if (imported == 0) {
      auto& boxes = hk::headless().boxes;
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "\"minus one\" is not a number.");
      boxes.clear();
      EXPECT_LE(datasets(), 0);
      continue;
    }
    Dataset* ds = nullptr;
    int c = 0;
    VMget_current_dataset(&ds, &c);
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->grid->node_count, 2);
    const auto& said = hk::headless().status_history;
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "2 samples were imported into \"" + std::string(ds->name) +
                               "\"; 1 were left out because a coordinate or value is missing.");
  }
}

// LAS files of one Add make one dataset; a well whose file gives no
// location is asked for it, and Cancel there makes nothing.
TEST_F(WorkspaceCommandsTest, WellsWithoutALocationAreAskedForIt) {
  const std::string curves = "~C\nDEPT.M : depth\nGR.GAPI : gamma\n~A\n";
  write_text(path("a.las"), "~V\nVERS. 2.0 :\nWRAP. NO :\n~W\nWELL. A-1 :\nNULL. -999.25 :\nXCOORD.M 100 :\n"
                            "YCOORD.M 200 :\nKB.M 50 :\n" + curves + "10 40\n20 -999.25\n");
  write_text(path("b.las"), "~V\nVERS. 2.0 :\n~W\nWELL. B-2 :\nEGL.M 30 :\n" + curves + "5 60\n");
  for (const bool answer : {false, true}) {
    files_.answers = {{path("a.las"), path("b.las")}};
    std::vector<int> asked;
    ui::set_modal_driver([&](ui::Dialog& dialog) {
      if (dialog.template_id() == CWellLocationDlg::IDD) {
        asked.push_back(dialog.template_id());
        EXPECT_EQ(dialog.GetDlgItemText(CWellLocationDlg::kWell), "B-2  (" + path("b.las") + ")");
        EXPECT_EQ(dialog.GetDlgItemText(CWellLocationDlg::kReference), "30");
        if (!answer) {
          dialog.item(ui::kIdCancel).user_click();
          return;
        }
        dialog.item(CWellLocationDlg::kX).user_type("300.5");
        dialog.item(CWellLocationDlg::kY).user_type("400");
        dialog.item(ui::kIdOk).user_click();
        return;
      }
      auto& d = static_cast<CScatterImportDlg&>(dialog);
      d.item(CScatterImportDlg::kAdd).user_click();
      ASSERT_EQ(rows(d), 1);
      EXPECT_EQ(cell(d, 0, 0), path("a.las") + " and 1 more wells");
      EXPECT_EQ(cell(d, 0, 2), "3");
      EXPECT_EQ(cell(d, 0, 3), "GR");
      EXPECT_FALSE(d.item(CScatterImportDlg::kZColumn).enabled());
      // A curve renamed is still read by its mnemonic.
      d.item(CScatterImportDlg::kList).user_select(0);
      d.item(CScatterImportDlg::kColumnName).user_type("Gamma");
      d.item(CScatterImportDlg::kDatasetName).user_type("Wells");
      d.item(ui::kIdOk).user_click();
    });
    OnImportPointFiles();
    EXPECT_EQ(asked.size(), 1u);
    if (!answer) {
      EXPECT_LE(datasets(), 0);
      continue;
    }
    Dataset* ds = nullptr;
    int c = 0;
    VMget_current_dataset(&ds, &c);
    ASSERT_TRUE(ds);
    EXPECT_STREQ(ds->name, "Wells");
    ASSERT_EQ(ds->nfields, 8);
    EXPECT_STREQ(ds->fields[0]->name, "Well");
    EXPECT_STREQ(ds->fields[0]->description, "1 A-1\n2 B-2");
    EXPECT_STREQ(ds->fields[1]->name, "Gamma");
    EXPECT_EQ(ds->grid->node_count, 2);
    EXPECT_DOUBLE_EQ(ds->fields[1]->high, 60.0);
  }
}

TEST_F(WorkspaceCommandsTest, SaveOfANeverSavedWorkspaceWritesDefaultQuxHere) {
  point_workspace();
  fs::current_path(dir_);
  int st = 0;
  EXPECT_EQ(OnSaveWorkspace(&st), kStatusSuccess);
  EXPECT_EQ(st, kStatusSuccess);
  EXPECT_TRUE(files_.requests.empty()) << "no dialog";
  const std::string text = read_text(path("default.qux"));
  EXPECT_EQ(text.rfind("QUVA_WORKSPACE\n2\n", 0), 0u);
  EXPECT_NE(text.find("DATASET.SRCPT.COL_NAME gold"), std::string::npos);
}

// A workspace made for an imported dataset is named after it ("Ball"),
// which is no file. Every way into Save As proposes "Ball.qux"; cancelled
// or failed, it leaves the workspace's name and title as they were; and
// Save then writes default.qux in the current folder, not a file "Ball".
TEST_F(WorkspaceCommandsTest, ACancelledOrFailedSaveAsLeavesTheNameAndTitle) {
  write_text(path("other.xyz"), "0 0 0 1\n1 1 1 2\n2 0 1 3\n");
  write_text(path("other.qux"), "QUVA_WORKSPACE\n2\nDATASET\nDATASET.SRCPT.NCOLS 1\nDATASET.SRCPT.COL 1\n"
                                "DATASET.SRCPT.COL_NAME v\nDATASET.FILENAME other.xyz\nEND\n");
  fs::create_directories(path("ro"));
  enum Way { kSaveAs, kNew, kOpen, kSaveUnnamed };
  struct Case {
    const char* what;
    Way way;
    bool refused;  // the chosen folder cannot be written (else the dialog is cancelled)
    const char* name;
    const char* proposed;
    int status;
  };
  const Case cases[] = {
      {"Save As, Esc", kSaveAs, false, "Ball", "Ball.qux", kStatusSaveAsCancelled},
      {"Save As, folder not writable", kSaveAs, true, "Ball", "Ball.qux", kStatusWorkspaceNotWritten},
      {"New, Yes, Esc", kNew, false, "Ball", "Ball.qux", kStatusSaveAsCancelled},
      {"Open, Yes, Esc", kOpen, false, "Ball", "Ball.qux", kStatusSaveAsCancelled},
      {"Open, Yes, folder not writable", kOpen, true, "Ball", "Ball.qux", kStatusWorkspaceNotWritten},
      {"Save of a workspace without a name, Esc", kSaveUnnamed, false, "", "default.qux", kStatusSaveAsCancelled},
      {"the default name, Save As, Esc", kSaveAs, false, "default.qux", "default.qux", kStatusSaveAsCancelled},
  };
  fs::current_path(dir_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    Workspace* ws = nullptr;
    ASSERT_EQ(VMcreate_workspace(&ws, c.name), kStatusSuccess);
    int st = 0;
    VMset_workspace(ws, &st);
    point_workspace();
    ASSERT_EQ(workspace(), ws);
    const int flags = ws->flags;
    files_.answers.clear();
    files_.requests.clear();
    if (c.way == kOpen) files_.answers.push_back({path("other.qux")});
    files_.answers.push_back(c.refused ? std::vector<std::string>{path("ro/site.qux")} : std::vector<std::string>{});
    hk::headless().responder = [](const hk::HeadlessHooks::Box& box) {
      return box.text == "Save the changes to the workspace?" ? hk::kIdYes : hk::kIdOk;
    };
    fs::permissions(path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
    {
      // A user who writes anywhere (root) is refused by the write hook.
      std::optional<quandor::sys::fail::Armed> refused;
      if (c.refused && ::access(path("ro").c_str(), W_OK) == 0)
        refused.emplace(quandor::sys::fail::Plan::io_call(quandor::sys::fail::kWrite, 1));
      switch (c.way) {
        case kSaveAs: OnSaveWorkspaceAs(&st); break;
        case kNew: OnNewWorkspace(1, &st); break;
        case kOpen: OnOpenWorkspace(&st); break;
        case kSaveUnnamed: OnSaveWorkspace(&st); break;
      }
    }
    fs::permissions(path("ro"), fs::perms::owner_all);
    EXPECT_EQ(st, c.status);
    const ui::FileDialogRequest& save_dialog = files_.requests.back();
    EXPECT_FALSE(save_dialog.open);
    EXPECT_EQ(save_dialog.file_name, c.proposed);
    EXPECT_EQ(save_dialog.initial_folder, ".");
    ASSERT_EQ(workspace(), ws) << "the workspace is kept";
    EXPECT_STREQ(ws->name, c.name);
    EXPECT_EQ(ws->flags, flags);
    EXPECT_EQ(WorkspaceWindowTitle(), "default.qux");
    EXPECT_FALSE(fs::exists(path("ro/site.qux")));
    if (c.way == kSaveUnnamed) continue;
    // Save writes default.qux here, asking nothing, and the workspace is
    // then that file.
    fs::remove(path("default.qux"));
    files_.requests.clear();
    EXPECT_EQ(OnSaveWorkspace(&st), kStatusSuccess);
    EXPECT_TRUE(files_.requests.empty());
    EXPECT_TRUE(fs::exists(path("default.qux")));
    if (std::string(c.name) == "Ball") EXPECT_FALSE(fs::exists(path("Ball")));
    EXPECT_STREQ(ws->name, path("default.qux").c_str());
    EXPECT_EQ(WorkspaceWindowTitle(), "default.qux");
  }
}

// Save As writes a workspace file whatever name is typed: a name without
// ".qux" gets it, and a file of that name is replaced only when the user
// says so; the workspace is named (and titled) by the file written, and
// Save As proposes that file next time.
TEST_F(WorkspaceCommandsTest, SaveAsGivesTheChosenNameTheWorkspaceExtension) {
  struct Case {
    const char* typed;
    const char* written;
    bool existing;  // a file of the written name is there
    int answer;     // to the question whether to replace it
    int status;
  };
  const Case cases[] = {
      {"site", "site.qux", false, 0, kStatusSuccess},
      {"site.qux", "site.qux", true, 0, kStatusSuccess},  // the dialog asked
      {"site.QUX", "site.QUX", false, 0, kStatusSuccess},
      {"dome.v2", "dome.v2.qux", false, 0, kStatusSuccess},
      {"site", "site.qux", true, hk::kIdYes, kStatusSuccess},
      {"site", "site.qux", true, hk::kIdNo, kStatusSaveAsCancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed + std::string(c.existing ? ", replacing" : ""));
    reset();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    point_workspace();
    Workspace* ws = workspace();
    ASSERT_TRUE(ws);
    const std::string before = ws->name;
    if (c.existing) write_text(path(c.written), "old\n");
    files_.answers = {{path(c.typed)}};
    files_.requests.clear();
    hk::headless().boxes.clear();
    hk::headless().responder = [&](const hk::HeadlessHooks::Box&) { return c.answer; };
    int st = 0;
    EXPECT_EQ(OnSaveWorkspaceAs(&st), c.status);
    const bool asked = c.existing && std::string(c.typed) != c.written;
    EXPECT_EQ(hk::headless().boxes.size(), asked ? 1u : 0u);
    if (asked) EXPECT_NE(hk::headless().boxes[0].text.find(path(c.written)), std::string::npos);
    EXPECT_FALSE(std::string(c.typed) != c.written && fs::exists(path(c.typed))) << "nothing under the typed name";
    if (c.status != kStatusSuccess) {
      EXPECT_EQ(read_text(path(c.written)), "old\n");
      EXPECT_EQ(ws->name, before);
      continue;
    }
    EXPECT_EQ(read_text(path(c.written)).rfind("QUVA_WORKSPACE\n", 0), 0u);
    EXPECT_STREQ(ws->name, path(c.written).c_str());
    EXPECT_EQ(WorkspaceWindowTitle(), c.written);
    files_.answers = {{}};
    OnSaveWorkspaceAs(&st);
    EXPECT_EQ(files_.requests.back().file_name, c.written);
    EXPECT_EQ(fs::path(files_.requests.back().initial_folder), dir_);
  }
}

// The annotation confirmed in its dialog is saved although a dataset loaded
// since has discarded the workspace's own record of it.
TEST_F(WorkspaceCommandsTest, SaveKeepsTheConfirmedAxisAnnotation) {
  point_workspace();
  AxisAnnotationSettings confirmed;
  confirmed.valid = 1;
  confirmed.axis_on[0] = 1;
  confirmed.tick_spacing[0] = 40;
  g_axisAnnotation.SetSettings(confirmed);
  g_axisAnnotation.StoreInWorkspace();
  VMfree_annotation_settings();
  fs::current_path(dir_);
  int st = 0;
  EXPECT_EQ(OnSaveWorkspace(&st), kStatusSuccess);
  const std::string text = read_text(path("default.qux"));
  EXPECT_NE(text.find("ANNOTATION"), std::string::npos) << text;
  EXPECT_NE(text.find("ANNO.AXIS"), std::string::npos) << text;
}

TEST_F(WorkspaceCommandsTest, SaveAsThenSaveWritesBackToThatFile) {
  point_workspace();
  files_.answers = {{path("site.qux")}};
  int st = 0;
  EXPECT_EQ(OnSaveWorkspaceAs(&st), kStatusSuccess);
  ASSERT_EQ(files_.requests.size(), 1u);
  EXPECT_FALSE(files_.requests[0].open);
  EXPECT_EQ(files_.requests[0].filter, "Workspace files (*.qux)|*.qux||");
  EXPECT_EQ(files_.requests[0].default_extension, "qux");
  EXPECT_STREQ(workspace()->name, path("site.qux").c_str());
  fs::remove(path("site.qux"));
  EXPECT_EQ(OnSaveWorkspace(&st), kStatusSuccess);
  EXPECT_EQ(files_.requests.size(), 1u) << "Save asks nothing";
  EXPECT_TRUE(fs::exists(path("site.qux")));
  // Save As cancelled.
  EXPECT_EQ(OnSaveWorkspaceAs(&st), kStatusSaveAsCancelled);
}

// Save As asks for the volume file of a dataset that exists only in memory
// beside the workspace just chosen, not in the program's current folder;
// a folder remembered for volume files goes first.
TEST_F(WorkspaceCommandsTest, SaveAsProposesNewVolumeFilesBesideTheWorkspace) {
  fs::create_directories(path("site"));
  fs::create_directories(path("elsewhere"));
  fs::create_directories(path("volumes"));
  fs::current_path(path("elsewhere"));
  Dataset* derived = make_grid_dataset("derived data", 3, 3, 3);
  derived->flags |= kDatasetDerived;
  files_.answers = {{path("site/site.qux")}};
  headless_volume_file_ui().answers.push_back({path("site/data.hdf")});
  int st = 0;
  ASSERT_EQ(OnSaveWorkspaceAs(&st), kStatusSuccess);
  ASSERT_EQ(headless_volume_file_ui().requests.size(), 1u);
  EXPECT_EQ(fs::path(headless_volume_file_ui().requests[0].initial_folder), fs::path(path("site")));
  EXPECT_EQ(headless_volume_file_ui().requests[0].file_name, "data.hdf");
  EXPECT_TRUE(fs::exists(path("site/data.hdf")));

  Dataset* second = make_grid_dataset("second block", 3, 3, 3);
  second->flags |= kDatasetDerived;
  StoreRememberedDirectory(path("volumes").c_str(), kDirectoryVolumeFiles);
  files_.answers = {{path("site/site.qux")}};
  headless_volume_file_ui().answers.push_back({path("volumes/block.hdf")});
  ASSERT_EQ(OnSaveWorkspaceAs(&st), kStatusSuccess);
  ASSERT_EQ(headless_volume_file_ui().requests.size(), 2u);
  EXPECT_EQ(fs::path(headless_volume_file_ui().requests[1].initial_folder), fs::path(path("volumes")));
}

// Save As asks each dataset without a file for one in a dialog of its
// own, and each dialog names its dataset: two proposals of one name
// ("block.hdf") are told apart.
TEST_F(WorkspaceCommandsTest, EachVolumeFileDialogOfASaveNamesItsDataset) {
  InstallWorkspaceCommands();
  for (const char* name : {"north block", "south block"})
    make_grid_dataset(name, 3, 3, 3)->flags |= kDatasetDerived;
  files_.answers = {{path("site.qux")}, {path("north.hdf")}, {path("south.hdf")}};
  int st = 0;
  EXPECT_EQ(OnSaveWorkspaceAs(&st), kStatusSuccess);
  InstallVolumeFileUi(&headless_volume_file_ui());
  ASSERT_EQ(files_.requests.size(), 3u);
  EXPECT_EQ(files_.requests[1].file_name, "block.hdf");
  EXPECT_EQ(files_.requests[1].title, "Volume File for the Dataset \"north block\"");
  EXPECT_EQ(files_.requests[2].title, "Volume File for the Dataset \"south block\"");
  EXPECT_TRUE(fs::exists(path("south.hdf")));
}

TEST_F(WorkspaceCommandsTest, NothingToSaveWithoutDatasets) {
  int st = 0;
  EXPECT_EQ(OnSaveWorkspace(&st), kStatusNothingToSave);
  EXPECT_EQ(OnSaveWorkspaceAs(&st), kStatusNothingToSave);
  make_workspace();
  EXPECT_EQ(OnSaveWorkspace(&st), kStatusNothingToSave);
  EXPECT_TRUE(files_.requests.empty());
}

TEST_F(WorkspaceCommandsTest, SaveThatCannotWriteSaysWhereAndKeepsTheOldFile) {
  point_workspace();
  fs::create_directories(path("ro"));
  write_text(path("ro/site.qux"), "old\n");
  fs::permissions(path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
  files_.answers = {{path("ro/site.qux")}};
  int st = 0;
  // The reason the system gives; a write call that fails without one is an
  // input/output error.
  std::string why = "permission denied";
  {
    // A user who writes anywhere (root, as CI runs) is refused by the write
    // hook instead: every write call fails, as in a folder that cannot be
    // written, so the case holds without permissions being enforced.
    std::optional<quandor::sys::fail::Armed> refused;
    if (::access(path("ro").c_str(), W_OK) == 0) {
      refused.emplace(quandor::sys::fail::Plan::io_call(quandor::sys::fail::kWrite, 1));
      why = "input/output error";
    }
    EXPECT_EQ(OnSaveWorkspaceAs(&st), kStatusWorkspaceNotWritten);
    if (refused) EXPECT_TRUE(refused->fired());
  }
  fs::permissions(path("ro"), fs::perms::owner_all);
  EXPECT_EQ(read_text(path("ro/site.qux")), "old\n");
  ASSERT_FALSE(hk::headless().boxes.empty());
  EXPECT_EQ(hk::headless().boxes.back().text, "The workspace could not be written to " + path("ro/site.qux") + " (" +
                                                  why + "). The file there is unchanged.");
}

// As a user other than root (the superuser may write any file): a
// workspace file the user protected (mode 0444, in a folder the user may
// write, where a rename would replace it) is not replaced by Save or by
// Save As, and a folder the user may not write is refused. Each refusal
// says where and why (the system's reason), and the files keep their
// contents and protection; no temporary is left.
TEST_F(WorkspaceCommandsTest, ProtectedFilesAndFoldersAreRefusedWithTheSystemsReason) {
  point_workspace();
  fs::create_directories(path("ro"));
  write_text(path("site.qux"), "old\n");
  write_text(path("ro/kept.qux"), "old\n");
  for (const char* name : {"", "site.qux", "ro", "ro/kept.qux"})
    ASSERT_TRUE(quandor::test::give_to_unprivileged(name[0] ? path(name) : dir_.string())) << name;
  fs::permissions(path("site.qux"), fs::perms(0444));
  fs::permissions(path("ro"), fs::perms(0555));
  Workspace* ws = workspace();
  ASSERT_NE(ws, nullptr);
  const std::string name_before = ws->name;
  const auto seen = quandor::test::run_unprivileged([&] {
    std::string out;
    auto run = [&](const char* what, const std::function<int(int*)>& command) {
      hk::headless().boxes.clear();
      int st = 0;
      command(&st);
      out += std::string(what) + ": " + std::to_string(st);
      for (const auto& box : hk::headless().boxes) out += " | " + box.text;
      out += " | name " + std::string(ws->name) + "\n";
    };
    files_.answers = {{path("site.qux")}, {path("ro/kept.qux")}, {path("ro/new.qux")}};
    run("Save As over the protected file", OnSaveWorkspaceAs);
    run("Save As into the protected folder, over a file", OnSaveWorkspaceAs);
    run("Save As into the protected folder", OnSaveWorkspaceAs);
    std::snprintf(ws->name, sizeof ws->name, "%s", path("site.qux").c_str());
    ws->flags |= kWorkspaceNamedByFile;
    run("Save to the protected file it was loaded from", OnSaveWorkspace);
    return out;
  });
  fs::permissions(path("ro"), fs::perms::owner_all);
  ASSERT_TRUE(seen.has_value()) << "the commands could not run as a user other than root";
  const std::string refused = std::to_string(kStatusWorkspaceNotWritten);
  const std::string unchanged = ". The file there is unchanged.";
  EXPECT_EQ(*seen,
            "Save As over the protected file: " + refused + " | The workspace could not be written to " +
                path("site.qux") + " (permission denied)" + unchanged + " | name " + name_before + "\n" +
                "Save As into the protected folder, over a file: " + refused +
                " | The workspace could not be written to " + path("ro/kept.qux") + " (permission denied)" +
                unchanged + " | name " + name_before + "\n" + "Save As into the protected folder: " + refused +
                " | The workspace could not be written to " + path("ro/new.qux") +
                " (permission denied). No file was made there. | name " + name_before + "\n" +
                "Save to the protected file it was loaded from: " + refused +
                " | The workspace could not be written to " + path("site.qux") + " (permission denied)" + unchanged +
                " | name " + path("site.qux") + "\n");
  EXPECT_EQ(read_text(path("site.qux")), "old\n");
  EXPECT_EQ(fs::status(path("site.qux")).permissions(), fs::perms(0444));
  EXPECT_EQ(read_text(path("ro/kept.qux")), "old\n");
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir_)) names.push_back(e.path().lexically_relative(dir_));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"assay.xyz", "ro", "ro/kept.qux", "site.qux"}));
}

// Where no file was, the message says that none was made (there is no
// file there to be unchanged): a missing folder, and a folder that cannot
// be written.
TEST_F(WorkspaceCommandsTest, SaveIntoAMissingFolderSaysWhere) {
  point_workspace();
  fs::create_directories(path("ro"));
  fs::permissions(path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
  for (const std::string target : {path("no/such/folder/site.qux"), path("ro/site.qux")}) {
    SCOPED_TRACE(target);
    files_.answers = {{target}};
    int st = 0;
    std::string why = target == path("ro/site.qux") ? "permission denied" : "no such file or directory";
    {
      std::optional<quandor::sys::fail::Armed> refused;
      if (::access(path("ro").c_str(), W_OK) == 0) {
        refused.emplace(quandor::sys::fail::Plan::io_call(quandor::sys::fail::kWrite, 1));
        why = "input/output error";
      }
      EXPECT_EQ(OnSaveWorkspaceAs(&st), kStatusWorkspaceNotWritten);
    }
    ASSERT_FALSE(hk::headless().boxes.empty());
    EXPECT_EQ(hk::headless().boxes.back().text,
              "The workspace could not be written to " + target + " (" + why + "). No file was made there.");
    EXPECT_FALSE(fs::exists(target));
  }
  fs::permissions(path("ro"), fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(path("no")));
}

TEST_F(WorkspaceCommandsTest, NewAsksYesNoCancel) {
  struct Case {
    const char* what;
    int answer;
    int ask_with_cancel;
    int status;
    bool saved, cleared;
  };
  const Case cases[] = {
      {"Cancel keeps everything", hk::kIdCancel, 1, kStatusNewCancelled, false, false},
      {"No clears", hk::kIdNo, 1, kStatusSuccess, false, true},
      {"Yes saves through Save As, then clears", hk::kIdYes, 1, kStatusSuccess, true, true},
      {"Yes without a Cancel button", hk::kIdYes, 0, kStatusSuccess, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    fs::remove(path("saved.qux"));
    point_workspace();
    ASSERT_TRUE(add_shader("Copper", 2));
    z_scale = 3.0f;
    g_currentLayer = 5;
    files_.answers = {{path("saved.qux")}};
    files_.requests.clear();
    hk::headless().boxes.clear();
    hk::headless().responder = [&](const hk::HeadlessHooks::Box&) { return c.answer; };
    int st = 0;
    EXPECT_EQ(OnNewWorkspace(c.ask_with_cancel, &st), c.status);
    ASSERT_EQ(hk::headless().boxes.size(), 1u);
    EXPECT_EQ(hk::headless().boxes[0].text, "Save the changes to the workspace?");
    EXPECT_EQ(hk::headless().boxes[0].style & 0xF, c.ask_with_cancel ? hk::kMbYesNoCancel : hk::kMbYesNo);
    EXPECT_EQ(fs::exists(path("saved.qux")), c.saved);
    EXPECT_EQ(workspace() == nullptr, c.cleared);
    if (c.cleared) {
      EXPECT_EQ(z_scale, 1.0f);
      EXPECT_EQ(g_currentLayer, 1);
      EXPECT_EQ(DefaultShader.next, nullptr) << "only the default shader is left";
      EXPECT_EQ(ActiveShader, &DefaultShader);
    } else {
      EXPECT_EQ(z_scale, 3.0f);
      EXPECT_EQ(datasets(), 1);
    }
  }
}

// New and Open ask whether to save with Yes, No and Cancel. A workspace
// the user wanted saved but that was not written (Save As cancelled, or its
// folder not writable) stays as it was, with its datasets and displays, and
// Open loads nothing; No discards it; Cancel changes nothing. Either way the
// status bar shows the ready text again.
TEST_F(WorkspaceCommandsTest, ASaveThatDoesNotGoThroughKeepsTheWorkspace) {
  write_text(path("other.xyz"), "0 0 0 1\n1 1 1 2\n2 0 1 3\n");
  write_text(path("other.qux"), "QUVA_WORKSPACE\n2\nDATASET\nDATASET.SRCPT.NCOLS 1\nDATASET.SRCPT.COL 1\n"
                                "DATASET.SRCPT.COL_NAME v\nDATASET.FILENAME other.xyz\nEND\n");
  fs::create_directories(path("ro"));
  enum Save { kNoSave, kSaveCancelled, kSaveRefused };
  struct Case {
    const char* what;
    bool open;  // Open, else New
    int answer;
    Save save;
    int status;
    bool kept;  // the workspace as it was; else discarded (and for Open, the other one loaded)
  };
  const Case cases[] = {
      {"New, Yes, Save As cancelled", false, hk::kIdYes, kSaveCancelled, kStatusSaveAsCancelled, true},
      {"New, Yes, folder not writable", false, hk::kIdYes, kSaveRefused, kStatusWorkspaceNotWritten, true},
      {"New, No", false, hk::kIdNo, kNoSave, kStatusSuccess, false},
      {"New, Cancel", false, hk::kIdCancel, kNoSave, kStatusNewCancelled, true},
      {"Open, Yes, Save As cancelled", true, hk::kIdYes, kSaveCancelled, kStatusSaveAsCancelled, true},
      {"Open, Yes, folder not writable", true, hk::kIdYes, kSaveRefused, kStatusWorkspaceNotWritten, true},
      {"Open, No", true, hk::kIdNo, kNoSave, kStatusSuccess, false},
      {"Open, Cancel", true, hk::kIdCancel, kNoSave, kStatusNewCancelled, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    point_workspace();
    Workspace* ws = workspace();
    ASSERT_TRUE(ws);
    Dataset* ds = ws->datasets;
    DisplayRecord* shown = add_display(ds, 1);
    const std::string name = ws->name;
    files_.answers.clear();
    files_.requests.clear();
    if (c.open) files_.answers.push_back({path("other.qux")});
    if (c.save == kSaveCancelled) files_.answers.push_back({});
    if (c.save == kSaveRefused) files_.answers.push_back({path("ro/site.qux")});
    hk::headless().responder = [&](const hk::HeadlessHooks::Box& box) {
      return box.text == "Save the changes to the workspace?" ? c.answer : hk::kIdOk;
    };
    fs::permissions(path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
    int st = 0;
    {
      // A user who writes anywhere (root) is refused by the write hook.
      std::optional<quandor::sys::fail::Armed> refused;
      if (c.save == kSaveRefused && ::access(path("ro").c_str(), W_OK) == 0)
        refused.emplace(quandor::sys::fail::Plan::io_call(quandor::sys::fail::kWrite, 1));
      if (c.open)
        OnOpenWorkspace(&st);
      else
        OnNewWorkspace(1, &st);
    }
    fs::permissions(path("ro"), fs::perms::owner_all);
    EXPECT_EQ(st, c.status);
    ASSERT_FALSE(hk::headless().boxes.empty());
    EXPECT_EQ(hk::headless().boxes[0].text, "Save the changes to the workspace?");
    EXPECT_EQ(hk::headless().boxes[0].style & 0xF, hk::kMbYesNoCancel);
    EXPECT_EQ(files_.requests.size(), (c.open ? 1u : 0u) + (c.save != kNoSave ? 1u : 0u)) << "asked once";
    EXPECT_FALSE(fs::exists(path("ro/site.qux")));
    if (c.kept) {
      ASSERT_EQ(workspace(), ws);
      EXPECT_EQ(ws->name, name);
      ASSERT_EQ(datasets(), 1);
      EXPECT_EQ(ws->datasets, ds);
      EXPECT_STREQ(ds->name, "Assay");
      EXPECT_EQ(ds->displays, shown);
    } else if (c.open) {
      ASSERT_EQ(datasets(), 1);
      EXPECT_STREQ(workspace()->name, path("other.qux").c_str());
    } else {
      EXPECT_EQ(workspace(), nullptr);
    }
    if (c.save != kNoSave) {
      ASSERT_FALSE(hk::headless().status_history.empty());
      EXPECT_EQ(hk::headless().status_history.back(), "Ready");
    }
  }
}

TEST_F(WorkspaceCommandsTest, NewOnAnEmptyWorkspaceStillAsksAndYesFindsNothingToSave) {
  make_workspace();
  hk::headless().responder = [](const hk::HeadlessHooks::Box&) { return hk::kIdYes; };
  int st = 0;
  EXPECT_EQ(OnNewWorkspace(1, &st), kStatusSuccess);
  EXPECT_EQ(hk::headless().boxes.size(), 1u);
  EXPECT_TRUE(files_.requests.empty()) << "Save As stopped at 28161 before its dialog";
  EXPECT_EQ(workspace(), nullptr);
}

TEST_F(WorkspaceCommandsTest, OpenCancelledChangesNothing) {
  point_workspace();
  int st = 0;
  EXPECT_EQ(OnOpenWorkspace(&st), kStatusSuccess);
  ASSERT_EQ(files_.requests.size(), 1u);
  EXPECT_TRUE(files_.requests[0].open);
  EXPECT_EQ(files_.requests[0].filter, "Workspace files (*.qux)|*.qux||");
  EXPECT_EQ(datasets(), 1);
  EXPECT_TRUE(hk::headless().boxes.empty()) << "New was not asked";
}

TEST_F(WorkspaceCommandsTest, OpenOfAFileThatIsNoWorkspaceKeepsTheCurrentOne) {
  point_workspace();
  // A text file and a binary one: each is named in the message.
  write_text(path("notes.qux"), "these are notes\n");
  write_text(path("bytes.qux"), std::string("\x0e\x03\x13\x01\xff\x00\x80 binary", 15));
  for (const char* name : {"notes.qux", "bytes.qux"}) {
    SCOPED_TRACE(name);
    hk::headless().boxes.clear();
    files_.answers = {{path(name)}};
    int st = 0;
    EXPECT_EQ(OnOpenWorkspace(&st), kStatusWorkspaceNotOpened);
    EXPECT_EQ(datasets(), 1);
    ASSERT_EQ(hk::headless().boxes.size(), 1u);
    EXPECT_EQ(hk::headless().boxes[0].text,
              "The file " + path(name) + " cannot be opened as a workspace: it cannot be read, or it is not a "
              "workspace file.");
  }
}

TEST_F(WorkspaceCommandsTest, SaveNewOpenRestoresTheWorkspaceAndRemembersTheFolder) {
  point_workspace();
  files_.answers = {{path("site.qux")}};
  int st = 0;
  ASSERT_EQ(OnSaveWorkspaceAs(&st), kStatusSuccess);
  const std::string first = read_text(path("site.qux"));
  // Open asks whether to save (No), then loads.
  hk::headless().responder = [](const hk::HeadlessHooks::Box&) { return hk::kIdNo; };
  files_.answers = {{path("site.qux")}};
  EXPECT_EQ(OnOpenWorkspace(&st), kStatusSuccess);
  EXPECT_EQ(datasets(), 1);
  EXPECT_STREQ(workspace()->name, path("site.qux").c_str());
  std::string folder;
  GetRememberedDirectory(folder, kDirectoryWorkspaceFiles);
  EXPECT_EQ(fs::path(folder), dir_);
  // Saved again, the same file.
  fs::remove(path("site.qux"));
  EXPECT_EQ(OnSaveWorkspace(&st), kStatusSuccess);
  EXPECT_EQ(read_text(path("site.qux")), first);
}

// An ASCII export between Save As and Open changes nothing the workspace
// keeps: Open asks its question once, as right after Save As alone (it
// asks whenever there is a workspace, without looking for changes), and
// the workspace saved again is the file Save As wrote.
TEST_F(WorkspaceCommandsTest, AnAsciiExportAfterASaveChangesNothingTheWorkspaceKeeps) {
  load_grid_dataset("Dataset0", path("Dataset0.hdf"), 3, 3, 3);
  files_.answers = {{path("site.qux")}};
  int st = 0;
  ASSERT_EQ(OnSaveWorkspaceAs(&st), kStatusSuccess);
  const std::string first = read_text(path("site.qux"));
  const auto volume_before = fs::last_write_time(path("Dataset0.hdf"));
  hk::headless().boxes.clear();
  AsciiExport(path("Dataset0.hdf").c_str(), path("Dataset0.txt").c_str());
  EXPECT_TRUE(fs::exists(path("Dataset0.txt")));
  EXPECT_TRUE(hk::headless().boxes.empty());
  EXPECT_EQ(fs::last_write_time(path("Dataset0.hdf")), volume_before);
  fs::remove(path("site.qux"));
  ASSERT_EQ(OnSaveWorkspace(&st), kStatusSuccess);
  EXPECT_EQ(read_text(path("site.qux")), first);
  EXPECT_EQ(fs::last_write_time(path("Dataset0.hdf")), volume_before) << "no dataset needed saving";
  hk::headless().responder = [](const hk::HeadlessHooks::Box&) { return hk::kIdNo; };
  files_.answers = {{path("site.qux")}};
  EXPECT_EQ(OnOpenWorkspace(&st), kStatusSuccess);
  EXPECT_EQ(std::count_if(hk::headless().boxes.begin(), hk::headless().boxes.end(),
                          [](const hk::HeadlessHooks::Box& b) { return b.text == "Save the changes to the workspace?"; }),
            1);
  EXPECT_EQ(datasets(), 1);
}

TEST_F(WorkspaceCommandsTest, WorkingUnitsDialogReadsWorkspaceFiles) {
  InstallWorkspaceCommands();
  ASSERT_TRUE(working_units_file_readers().load_workspace_units);
  write_text(path("units.qux"),
             "QUVA_WORKSPACE\n2\nWORKINGUNITS\nWORKINGUNITS.FLAGS 1\nWORKINGUNITS.XYUNITS US survey foot\n"
             "WORKINGUNITS.ZUNITS m\nWORKINGUNITS.XYUORS 12\nWORKINGUNITS.ZUORS 4\nWORKINGUNITS.XORIGIN 1\n"
             "WORKINGUNITS.YORIGIN 2\nWORKINGUNITS.ZORIGIN 3\nEND\n");
  EXPECT_EQ(working_units_file_readers().load_workspace_units(path("units.qux").c_str()), kStatusSuccess);
  EXPECT_EQ(VMworking_units().xy_unit_name, "US survey foot");
  EXPECT_FLOAT_EQ(VMworking_units().xy_storage_units, 12.0f);
  working_units_file_readers() = {};
  InstallVolumeFileUi(&headless_volume_file_ui());
}

// A workspace opened by a relative name writes back to that file (not to
// ./default.qux), whatever the current folder is, and names the files in
// or below its own folder relative to that folder, every other file by its
// full path: after Save, and after Save As into another folder.
TEST_F(WorkspaceCommandsTest, SaveWritesBackToTheOpenedFileWithNamesRelativeToItsFolder) {
  fs::create_directories(path("a/sub"));
  fs::create_directories(path("b"));
  load_grid_dataset("dome", path("a/dome.hdf"), 3, 3, 3);
  load_grid_dataset("deep", path("a/sub/deep.hdf"), 3, 3, 3);
  load_grid_dataset("far", path("b/far.hdf"), 3, 3, 3);
  wstest::new_workspace();
  write_text(path("a/example.qux"),
             "QUVA_WORKSPACE\n2\nDATASET\nDATASET.FILENAME dome.hdf\nEND\nDATASET\nDATASET.FILENAME sub/deep.hdf\nEND\n"
             "DATASET\nDATASET.FILENAME " + path("b/far.hdf") + "\nEND\n");
  struct Case {
    const char* opened_from;  // the current folder at the open, relative to the test's folder
    const char* name;         // the workspace as named on the command line
    const char* saved_from;   // the current folder at the save
  };
  const Case cases[] = {{".", "a/example.qux", "."}, {"a", "example.qux", "a"}, {"a", "example.qux", "b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.opened_from) + " " + c.name + " saved from " + c.saved_from);
    fs::current_path(dir_ / c.opened_from);
    int st = 0;
    ASSERT_EQ(LoadWorkspaceFile(c.name, &st), kStatusSuccess);
    ASSERT_EQ(datasets(), 3);
    fs::current_path(dir_ / c.saved_from);
    fs::remove(path("a/example.qux"));
    EXPECT_EQ(OnSaveWorkspace(&st), kStatusSuccess);
    EXPECT_FALSE(fs::exists(dir_ / c.saved_from / "default.qux"));
    const std::string text = read_text(path("a/example.qux"));
    EXPECT_NE(text.find("DATASET.FILENAME dome.hdf\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DATASET.FILENAME sub/deep.hdf\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DATASET.FILENAME " + path("b/far.hdf") + "\n"), std::string::npos) << text;
  }
  // Save As into another folder: the files are not below it, full paths.
  fs::current_path(dir_ / "a");
  files_.answers = {{"../b/moved.qux"}};
  int st = 0;
  ASSERT_EQ(OnSaveWorkspaceAs(&st), kStatusSuccess);
  EXPECT_STREQ(workspace()->name, path("b/moved.qux").c_str());
  const std::string moved = read_text(path("b/moved.qux"));
  EXPECT_NE(moved.find("DATASET.FILENAME " + path("a/dome.hdf") + "\n"), std::string::npos) << moved;
  EXPECT_NE(moved.find("DATASET.FILENAME far.hdf\n"), std::string::npos) << moved;
  // And it opens again from anywhere.
  fs::current_path(dir_ / "a" / "sub");
  wstest::new_workspace();
  EXPECT_EQ(LoadWorkspaceFile(path("b/moved.qux"), &st), kStatusSuccess);
  EXPECT_EQ(datasets(), 3);
}

// A workspace names its files relative to its own folder, and they are
// looked for there first. A file that is not there is taken from the
// current folder, as older workspaces expect, and the user is told which
// file that was; a file beside the workspace is taken without a word.
TEST_F(WorkspaceCommandsTest, AFileNotBesideTheWorkspaceIsTakenFromTheCurrentFolderWithAMessage) {
  fs::create_directories(path("copy"));
  fs::create_directories(path("here"));
  load_grid_dataset("Ball", path("here/Ball.hdf"), 3, 3, 3);
  wstest::new_workspace();
  write_text(path("copy/scene.qux"), "QUVA_WORKSPACE\n2\nDATASET\nDATASET.FILENAME Ball.hdf\nEND\n");
  const std::string told = "the file of that name in the current folder, " + path("here/Ball.hdf") + ", was loaded";
  struct Case {
    const char* current;  // the current folder at the open
    bool beside;          // a Ball.hdf lies beside the workspace
    const char* read;     // the file the dataset comes from
    int messages;         // messages naming the current folder's file
  };
  const Case cases[] = {
      {"here", false, "here/Ball.hdf", 1},
      {"here", true, "copy/Ball.hdf", 0},
      {"copy", true, "copy/Ball.hdf", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current) + (c.beside ? ", a file beside" : ", none beside"));
    if (c.beside) fs::copy_file(path("here/Ball.hdf"), path("copy/Ball.hdf"), fs::copy_options::overwrite_existing);
    fs::current_path(path(c.current));
    quandor::hooks::headless().boxes.clear();
    int st = 0;
    wstest::new_workspace();
    ASSERT_EQ(LoadWorkspaceFile(path("copy/scene.qux"), &st), kStatusSuccess);
    ASSERT_EQ(datasets(), 1);
    EXPECT_EQ(fs::path(workspace()->datasets->volume_file), fs::path(path(c.read)));
    EXPECT_EQ(boxes_with(told), c.messages);
    EXPECT_EQ(quandor::hooks::headless().boxes.size(), static_cast<std::size_t>(c.messages));
  }
}

// An empty volume file left out of a workspace whose other dataset loads:
// the message says which and why, not that nothing could be loaded.
TEST_F(WorkspaceCommandsTest, ADatasetLeftOutIsNotReportedAsNothingLoaded) {
  load_grid_dataset("vol", path("vol.hdf"), 3, 3, 3);
  wstest::new_workspace();
  write_text(path("empty.hdf"), "");
  write_text(path("scene.qux"),
             "QUVA_WORKSPACE\n2\nDATASET\nDATASET.FILENAME vol.hdf\nEND\nDATASET\nDATASET.FILENAME empty.hdf\nEND\n");
  int st = 0;
  OpenWorkspaceFile(path("scene.qux"), &st);
  EXPECT_EQ(datasets(), 1);
  EXPECT_EQ(boxes_with("No dataset could be loaded"), 0);
  EXPECT_EQ(boxes_with("The dataset in empty.hdf was left out: The file is empty."), 1);
}

// A dataset loaded from a volume file under another name (the offered
// name of a clash, or a rename since) is saved in a volume file of its own
// under its name, proposed after it: the workspace then brings every
// dataset back under its name with its displays, with no question to
// answer. A file chosen that another dataset of the workspace lives in is
// refused; Cancel keeps every file as it was.
TEST_F(WorkspaceCommandsTest, ARenamedDatasetIsSavedInAFileOfItsOwnAndComesBackUnderItsName) {
  ASSERT_NO_FATAL_FAILURE(load_dataset0_twice());
  int st = 0;
  Dataset* second = nullptr;
  ASSERT_EQ(VMfind_dataset(workspace(), "Dataset0_2", 0, &second), 1);
  EXPECT_STREQ(second->volume_file, path("Dataset0.hdf").c_str());
  add_display(second, kDisplayIsosurface);
  Dataset* top = load_grid_dataset("vol", path("vol.hdf"), 3, 3, 3);
  ASSERT_EQ(VMset_dataset_name(top, "Top layer"), kStatusSuccess);  // as Dataset Information renames
  add_display(top, kDisplayBox);

  struct Case {
    std::vector<std::string> answers;  // the volume files chosen, in ring order; empty: Cancel
    int status;
    std::string told;  // a message box that says why
  };
  const Case refused[] = {
      {{}, kStatusSaveAsCancelled, ""},
      {{path("Dataset0_2.hdf"), ""}, kStatusSaveAsCancelled, ""},
      {{path("Dataset0.hdf")}, kStatusWorkspaceVolumeNotWritten,
       "The dataset \"Dataset0_2\" cannot be saved to " + path("Dataset0.hdf") +
           ": that is the file of the dataset \"Dataset0\" of this workspace."},
      {{path("Dataset0_2.hdf"), path("sub/../Dataset0_2.hdf")}, kStatusWorkspaceVolumeNotWritten,
       "The dataset \"Top layer\" cannot be saved to " + path("Dataset0_2.hdf") +
           ": that is the file of the dataset \"Dataset0_2\" of this workspace."},
  };
  const std::string scene = wstest::describe_scene();
  for (const Case& c : refused) {
    SCOPED_TRACE(c.answers.size());
    hk::headless().boxes.clear();
    headless_volume_file_ui().requests.clear();
    for (const std::string& a : c.answers)
      headless_volume_file_ui().answers.push_back(a.empty() ? std::vector<std::string>{} : std::vector{a});
    EXPECT_EQ(VMws_save(path("site.qux").c_str()), c.status);
    headless_volume_file_ui().answers.clear();
    EXPECT_FALSE(fs::exists(path("site.qux")));
    EXPECT_FALSE(fs::exists(path("Dataset0_2.hdf")));
    if (!c.told.empty()) EXPECT_EQ(boxes_with(c.told), 1);
    EXPECT_EQ(wstest::describe_scene(), scene);  // every dataset keeps its file
    EXPECT_EQ(VolumeFileHoldsName(path("Dataset0.hdf").c_str(), "Dataset0"), 1);
  }
  // The files asked for are proposed under the datasets' names.
  hk::headless().boxes.clear();
  headless_volume_file_ui().requests.clear();
  headless_volume_file_ui().answers = {{path("Dataset0_2.hdf")}, {path("top.hdf")}};
  ASSERT_EQ(VMws_save(path("site.qux").c_str()), kStatusSuccess);
  ASSERT_EQ(headless_volume_file_ui().requests.size(), 2u);
  EXPECT_EQ(headless_volume_file_ui().requests[0].file_name, "Dataset0_2.hdf");
  EXPECT_EQ(headless_volume_file_ui().requests[1].file_name, "layer.hdf");
  const std::string text = read_text(path("site.qux"));
  for (const char* file : {"Dataset0.hdf", "Dataset0_2.hdf", "top.hdf"})
    EXPECT_NE(text.find(std::string("DATASET.FILENAME ") + file + "\n"), std::string::npos) << text;
  EXPECT_EQ(VolumeFileHoldsName(path("Dataset0_2.hdf").c_str(), "Dataset0_2"), 1);
  EXPECT_EQ(VolumeFileHoldsName(path("top.hdf").c_str(), "Top layer"), 1);
  EXPECT_STREQ(second->volume_file, path("Dataset0_2.hdf").c_str());
  // Saved again: nothing more to ask.
  headless_volume_file_ui().requests.clear();
  ASSERT_EQ(VMws_save(path("site.qux").c_str()), kStatusSuccess);
  EXPECT_TRUE(headless_volume_file_ui().requests.empty());
  EXPECT_TRUE(hk::headless().boxes.empty());

  // Opened where no name question can be answered (none is installed:
  // asked, it would be cancelled).
  const std::string saved = wstest::describe_scene(0);
  wstest::new_workspace();
  ASSERT_EQ(LoadWorkspaceFile(path("site.qux"), &st), kStatusSuccess);
  EXPECT_EQ(datasets(), 3);
  EXPECT_EQ(wstest::describe_scene(0), saved);
  Dataset* back = nullptr;
  ASSERT_EQ(VMfind_dataset(workspace(), "Dataset0_2", 0, &back), 1);
  ASSERT_TRUE(back->displays);
  EXPECT_EQ(back->displays->kind, kDisplayIsosurface);
  EXPECT_EQ(VMfind_dataset(workspace(), "Top layer", 0, &back), 1);
  EXPECT_TRUE(hk::headless().boxes.empty());
}

}  // namespace

namespace {

struct NoHost : CommandHost {
  void SetCommandTitle(const std::string&) override {}
};

// Runs File > Save Dataset (32777) as the menu does.
void save_dataset_command() {
  for (const CommandRow& row : ExchangeCommands())
    if (row.id == 32777) {
      NoHost host;
      row.run(host);
      return;
    }
  ADD_FAILURE() << "no command 32777";
}

// File > Save Dataset writes the current dataset over its own volume file
// only when that loses nothing: the file holds it alone under its name and
// no other dataset lives there. Otherwise (the same file loaded again under
// the offered name, the first of two datasets of one file, a dataset of a
// file of several objects, the others loaded or not, a dataset without a
// file) the file is asked for as Save As asks, proposed after the
// dataset's name, free (Dataset0.hdf is there and Dataset0_2.hdf is what
// the copy is proposed under); Cancel writes nothing, and every file keeps
// what it held.
TEST_F(WorkspaceCommandsTest, SaveDatasetNeverWritesOverAnotherDatasetsFile) {
  struct Case {
    const char* current;
    const char* proposed;  // the file name the dialog proposes; null: saved without asking
  };
  const Case cases[] = {
      {"Dataset0_2", "Dataset0_2.hdf"}, {"Dataset0", "Dataset0_3.hdf"}, {"North", "North.hdf"},
      {"East", "East.hdf"},             {"Top layer", "layer.hdf"},     {"alone", nullptr},
  };
  for (const Case& c : cases) {
    for (const bool cancel : {true, false}) {
      SCOPED_TRACE(std::string(c.current) + (cancel ? " cancelled" : " chosen"));
      reset();
      ASSERT_NO_FATAL_FAILURE(load_dataset0_twice());
      int st = 0;
      ASSERT_NO_FATAL_FAILURE(write_volume_file_of(path("pair.hdf"), {"North", "South"}));
      ASSERT_EQ(LoadVolumeFile(path("pair.hdf").c_str(), &st), kStatusSuccess);
      // East is loaded alone of its file: West is in the file only.
      ASSERT_NO_FATAL_FAILURE(write_volume_file_of(path("sides.hdf"), {"East", "West"}));
      ASSERT_EQ(LoadVolumeFile(path("sides.hdf").c_str(), &st), kStatusSuccess);
      Dataset* west = nullptr;
      ASSERT_EQ(VMfind_dataset(workspace(), "West", 0, &west), 1);
      VMfree_dataset(west);
      Dataset* top = make_grid_dataset("Top layer", 3, 3, 3);  // made here: no file yet
      load_grid_dataset("alone", path("alone.hdf"), 4, 4, 4);
      fs::last_write_time(path("alone.hdf"), fs::file_time_type::clock::now() - std::chrono::hours(1));
      const auto alone_written = fs::last_write_time(path("alone.hdf"));
      Dataset* ds = nullptr;
      ASSERT_EQ(VMfind_dataset(workspace(), c.current, 0, &ds), 1);
      ASSERT_EQ(VMset_current_dataset(ds, &st), kStatusSuccess);
      ASSERT_TRUE(top);

      headless_volume_file_ui().requests.clear();
      headless_volume_file_ui().answers.clear();
      if (!cancel) headless_volume_file_ui().answers.push_back({path("chosen.hdf")});
      save_dataset_command();
      const auto& requests = headless_volume_file_ui().requests;
      if (!c.proposed) {
        EXPECT_TRUE(requests.empty());
        EXPECT_GT(fs::last_write_time(path("alone.hdf")), alone_written);  // written again
      } else {
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_FALSE(requests[0].open);
        EXPECT_EQ(requests[0].file_name, c.proposed);
        EXPECT_EQ(requests[0].help_context, kHelpSaveDatasetAs);
        EXPECT_EQ(fs::exists(path("chosen.hdf")), !cancel);
        if (!cancel) EXPECT_EQ(VolumeFileHoldsName(path("chosen.hdf").c_str(), c.current), 1);
      }
      // Every file keeps what it held.
      EXPECT_EQ(VolumeFileHoldsName(path("Dataset0.hdf").c_str(), "Dataset0"), 1);
      EXPECT_EQ(VolumeFileObjectCount(path("pair.hdf").c_str()), 2);
      EXPECT_EQ(VolumeFileHoldsName(path("sides.hdf").c_str(), "West"), 1);
      EXPECT_EQ(VolumeFileHoldsName(path("alone.hdf").c_str(), "alone"), 1);
      headless_volume_file_ui().answers.clear();
      fs::remove(path("chosen.hdf"));
    }
  }
}

// A file's bytes and time, to tell that nothing wrote it.
struct FileState {
  std::string bytes;
  fs::file_time_type written;
  // Sets the file's time an hour back first, so that a write shows.
  static FileState of(const std::string& file) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    return {read_text(file), fs::last_write_time(file)};
  }
  bool holds(const std::string& file) const {
    return read_text(file) == bytes && fs::last_write_time(file) == written;
  }
};

// Runs Dataset Information (32818) on the current dataset: types the new
// name (none for null) and the description, then OK.
void change_in_dataset_information(const char* new_name, const char* description) {
  ui::set_modal_driver([&](ui::Dialog& dialog) {
    auto& d = static_cast<CDatasetInfoDlg&>(dialog);
    if (new_name) d.item(CDatasetInfoDlg::kNewDatasetName).user_type(new_name);
    d.item(CDatasetInfoDlg::kDatasetDescription).user_type(description);
    d.item(ui::kIdOk).user_click();
  });
  OnDatasetInfo();
  ui::set_modal_driver(nullptr);
}

// A dataset changed in Dataset Information since it was loaded is written
// with the workspace; its own volume file takes it only where that loses
// nothing. Renamed, its file holds it under the old name (other workspaces
// bring it back from there under that name); of a file of two objects,
// the other would go. So Save Workspace As, and Save on a workspace never
// saved, first ask for a volume file, proposed under the dataset's (new)
// name: Cancel saves nothing and leaves the workspace, its name and every
// file as they were; a file chosen takes the dataset, and its old file is
// never written.
TEST_F(WorkspaceCommandsTest, ADatasetChangedInDatasetInformationIsAskedForAFileOfItsOwn) {
  struct Case {
    bool save_as;          // Save Workspace As, else Save Workspace
    const char* loaded;    // the dataset changed
    const char* new_name;  // typed as its new name; null: only its description changes
    const char* proposed;  // the volume file proposed
  };
  const Case cases[] = {
      {true, "vol", "Again", "Again.hdf"},
      {false, "vol", "Again", "Again.hdf"},
      {true, "North", nullptr, "North.hdf"},
      {true, "North", "Up", "Up.hdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.save_as ? "Save As, " : "Save, ") + c.loaded + " renamed " +
                 (c.new_name ? c.new_name : "(none)"));
    reset();
    fs::current_path(dir_);
    for (const char* f : {"r.qux", "default.qux", "Again.hdf", "North.hdf", "Up.hdf"}) fs::remove(path(f));
    load_grid_dataset("vol", path("vol.hdf"), 3, 3, 3);
    ASSERT_NO_FATAL_FAILURE(write_volume_file_of(path("pair.hdf"), {"North", "South"}));
    int st = 0;
    ASSERT_EQ(LoadVolumeFile(path("pair.hdf").c_str(), &st), kStatusSuccess);
    Dataset* ds = nullptr;
    ASSERT_EQ(VMfind_dataset(workspace(), c.loaded, 0, &ds), 1);
    ASSERT_EQ(VMset_current_dataset(ds, &st), kStatusSuccess);
    const std::string own = ds->volume_file;
    change_in_dataset_information(c.new_name, "changed here");
    ASSERT_STREQ(ds->name, c.new_name ? c.new_name : c.loaded);
    ASSERT_NE(ds->flags & kDatasetDerived, 0);
    const FileState vol = FileState::of(path("vol.hdf")), pair = FileState::of(path("pair.hdf"));
    const std::string name_before = workspace()->name;
    const std::string target = path(c.save_as ? "r.qux" : "default.qux");
    auto save = [&] {
      if (c.save_as) files_.answers = {{target}};
      return c.save_as ? OnSaveWorkspaceAs(&st) : OnSaveWorkspace(&st);
    };

    // Cancelled: nothing is written and nothing changes.
    const std::string scene = wstest::describe_scene();
    headless_volume_file_ui().requests.clear();
    EXPECT_EQ(save(), kStatusSaveAsCancelled);
    ASSERT_EQ(headless_volume_file_ui().requests.size(), 1u);
    EXPECT_EQ(headless_volume_file_ui().requests[0].file_name, c.proposed);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(vol.holds(path("vol.hdf")));
    EXPECT_TRUE(pair.holds(path("pair.hdf")));
    EXPECT_EQ(ds->volume_file, own);
    EXPECT_EQ(workspace()->name, name_before);
    EXPECT_EQ(wstest::describe_scene(), scene);

    // A file chosen: the dataset goes there, its old file stays as it was.
    headless_volume_file_ui().answers = {{path(c.proposed)}};
    EXPECT_EQ(save(), kStatusSuccess);
    EXPECT_TRUE(vol.holds(path("vol.hdf")));
    EXPECT_TRUE(pair.holds(path("pair.hdf")));
    EXPECT_EQ(VolumeFileObjectCount(path(c.proposed).c_str()), 1);
    EXPECT_EQ(VolumeFileHoldsName(path(c.proposed).c_str(), ds->name), 1);
    EXPECT_EQ(ds->volume_file, path(c.proposed));
    EXPECT_EQ(ds->flags & kDatasetDerived, 0);
    EXPECT_STREQ(workspace()->name, target.c_str());
    EXPECT_NE(read_text(target).find(std::string("DATASET.FILENAME ") + c.proposed + "\n"), std::string::npos);

    // The workspace brings it back under its name, the other datasets too.
    const std::string saved = wstest::describe_scene(0);
    wstest::new_workspace();
    ASSERT_EQ(LoadWorkspaceFile(target, &st), kStatusSuccess);
    EXPECT_EQ(datasets(), 3);
    EXPECT_EQ(wstest::describe_scene(0), saved);
    for (const char* name : {c.new_name ? c.new_name : c.loaded, "South"}) {
      Dataset* back = nullptr;
      EXPECT_EQ(VMfind_dataset(workspace(), name, 0, &back), 1) << name;
    }
    headless_volume_file_ui().answers.clear();
  }
}

// A volume file dialog that takes the file proposed, as OK does.
struct TakesProposal : VolumeFileUi {
  std::vector<VolumeFileDialogRequest> requests;
  bool run_file_dialog(const VolumeFileDialogRequest& request, std::vector<std::string>& paths) override {
    requests.push_back(request);
    paths = {(fs::path(request.initial_folder) / request.file_name).string()};
    return true;
  }
};

// The volume file proposed to a dataset that needs one is free: not there
// yet, no loaded dataset's, nor what another dataset's name proposes. Here
// Dataset0.hdf holds the copy Dataset0_2 (a Save Dataset could once write
// it over), so Dataset0 needs a file: taken as proposed it is saved, where
// Dataset0.hdf would be refused as Dataset0_2's and Dataset0_3.hdf, there
// already, replaced.
TEST_F(WorkspaceCommandsTest, SaveWorkspaceAsProposesAFreeVolumeFile) {
  ASSERT_NO_FATAL_FAILURE(load_dataset0_twice());
  Dataset* copy = nullptr;
  ASSERT_EQ(VMfind_dataset(workspace(), "Dataset0_2", 0, &copy), 1);
  int st = 0;
  ASSERT_EQ(WriteDatasetVolume(path("Dataset0.hdf").c_str(), copy, 1, 4, &st), kStatusSuccess);
  write_text(path("Dataset0_3.hdf"), "a file of its own");
  const FileState held = FileState::of(path("Dataset0.hdf")), there = FileState::of(path("Dataset0_3.hdf"));
  TakesProposal dialog;
  InstallVolumeFileUi(&dialog);
  files_.answers = {{path("site.qux")}};
  EXPECT_EQ(OnSaveWorkspaceAs(&st), kStatusSuccess);
  InstallVolumeFileUi(nullptr);
  ASSERT_EQ(dialog.requests.size(), 1u);
  EXPECT_EQ(dialog.requests[0].file_name, "Dataset0_4.hdf");
  EXPECT_TRUE(hk::headless().boxes.empty());
  EXPECT_TRUE(held.holds(path("Dataset0.hdf")));
  EXPECT_TRUE(there.holds(path("Dataset0_3.hdf")));
  EXPECT_EQ(VolumeFileHoldsName(path("Dataset0_4.hdf").c_str(), "Dataset0"), 1);
  const std::string saved = wstest::describe_scene(0);
  wstest::new_workspace();
  ASSERT_EQ(LoadWorkspaceFile(path("site.qux"), &st), kStatusSuccess);
  EXPECT_EQ(wstest::describe_scene(0), saved);
  EXPECT_TRUE(hk::headless().boxes.empty());
}

// A point dataset lives in its scattered-point file: the workspace names
// that file with the columns read, and opening the workspace reads the
// points from it again. Renamed or otherwise changed in Dataset
// Information, or moved, it is still kept so: the save asks for no volume
// file, goes through without a message, and leaves the point file as it
// was; opened again, the dataset comes back with its points and its value
// field (as every point dataset a workspace brings, as sparse0).
TEST_F(WorkspaceCommandsTest, AChangedPointDatasetIsKeptAsItsPointFile) {
  struct Case {
    const char* new_name;     // typed in Dataset Information; null: only the description
    bool moved;               // moved since, as the pick-point tool does
  };
  const Case cases[] = {{"Gold assay", false}, {nullptr, false}, {nullptr, true}, {"Moved", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.new_name ? c.new_name : "(description)") + (c.moved ? ", moved" : ""));
    reset();
    fs::current_path(dir_);
    fs::remove(path("site.qux"));
    ASSERT_NO_FATAL_FAILURE(point_workspace());
    Dataset* ds = nullptr;
    ASSERT_EQ(VMfind_dataset(workspace(), "Assay", 0, &ds), 1);
    int st = 0;
    ASSERT_EQ(VMset_current_dataset(ds, &st), kStatusSuccess);
    if (c.moved) ds->flags |= kDatasetDerived;
    change_in_dataset_information(c.new_name, "changed here");
    ASSERT_STREQ(ds->name, c.new_name ? c.new_name : "Assay");
    ASSERT_NE(ds->flags & kDatasetDerived, 0);
    const std::string point_file = ds->volume_file;
    const FileState points = FileState::of(point_file);
    headless_volume_file_ui().requests.clear();
    hk::headless().boxes.clear();

    files_.answers = {{path("site.qux")}};
    EXPECT_EQ(OnSaveWorkspaceAs(&st), kStatusSuccess);
    EXPECT_TRUE(headless_volume_file_ui().requests.empty()) << "no volume file is asked for";
    EXPECT_TRUE(hk::headless().boxes.empty());
    EXPECT_TRUE(points.holds(point_file)) << "the point file is not written";
    EXPECT_EQ(ds->volume_file, point_file);
    const std::string text = read_text(path("site.qux"));
    EXPECT_NE(text.find("DATASET.SRCPT.NCOLS 2\nDATASET.SRCPT.COL 1\nDATASET.SRCPT.COL_NAME gold\n"
                        "DATASET.FILENAME assay.xyz\n"),
              std::string::npos)
        << text;

    // Opened again: the points and the value field, from the point file.
    const std::string saved = wstest::describe_scene(0);
    wstest::new_workspace();
    ASSERT_EQ(LoadWorkspaceFile(path("site.qux"), &st), kStatusSuccess);
    ASSERT_EQ(datasets(), 1);
    EXPECT_EQ(wstest::describe_scene(0), saved);
    Dataset* back = nullptr;
    ASSERT_EQ(VMfind_dataset(workspace(), "sparse0", 0, &back), 1);
    ASSERT_NE(back->grid, nullptr);
    ASSERT_EQ(back->grid->type, kGridPoints);
    EXPECT_EQ(back->grid->node_count, 20);
    EXPECT_TRUE(points.holds(point_file));
  }
}

}  // namespace
