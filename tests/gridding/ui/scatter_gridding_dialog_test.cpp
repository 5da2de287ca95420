// Grid Scattered Points run headless: the dialog's defaults, the lattice's
// counts and spacings kept together, a run that makes the dataset or the
// field, refusals in a message box that name the sample or size (nothing
// made, the dialog stays), Stop from the progress window, cross-validation
// into the report log, and the command's enabled state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dialog_kit/command_rows.h"
#include "dialog_kit/progress_dialog.h"
#include "dialog_kit/progress_run.h"
#include "dialog_kit/report_log.h"
#include "exchange/points/point_file.h"
#include "gridding/ui/gridding_commands.h"
#include "gridding/ui/scatter_gridding_dialog.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/test_dataset.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/sys/abort_flag.h"
#include "platform/ui/core/backend.h"
#include "tests/support/scoped_affinity.h"

namespace scatter_gridding_dialog_test {

namespace ui = quandor::ui;
namespace res = quandor::res;
namespace fs = std::filesystem;
using Dlg = CScatterGriddingDlg;

// Each test gets a fresh workspace, a scratch directory and the text resources, with no window
// system behind the dialog. Much of what the dialog touches is global to the process (current
// workspace, modal driver, progress watcher, report log, abort flag), so SetUp and TearDown both
// reset it; otherwise one test's leftovers would change the next.
class ScatterGriddingDialog : public ::testing::Test {
 protected:
  // The resources must be current before a dialog is made. The recorded boxes and status texts are
  // emptied because tests count them exactly.
  void SetUp() override {
    auto bundle = std::make_unique<res::Bundle>();
    std::string error;
    for (const char* name : {"dialogs_gridding.qrs", "strings.qrs", "dialogs_prefs.qrs"})
      ASSERT_TRUE(res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + name, *bundle, error))
          << error;
    res::set_current(std::move(bundle));
    ui::install_backend(nullptr);
    quandor::hooks::install(nullptr);
    quandor::hooks::headless().boxes.clear();
    quandor::hooks::headless().status_history.clear();
    quandor::hooks::headless().responder = nullptr;
    VMreset_working_units();
    VMcreate_workspace(&workspace_, "w");
    VMset_workspace(workspace_, nullptr);
    // The process id keeps test programs that run at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("scatter_dialog_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    g_abortRequested = 0;
  }
  // The driver and the watcher are lambdas that refer to locals of a test, so they must not stay
  // installed after it. The report log is closed before its directory is removed.
  void TearDown() override {
    ui::set_modal_driver(nullptr);
    progress_window_watcher() = nullptr;
    CloseReportLogFile();
    VMset_workspace(nullptr, nullptr);
    fs::remove_all(dir_);
    g_abortRequested = 0;
  }

  // A point file of n samples with the values "grade" and "depth", imported
  // as the user does.
  Dataset* import_points(int n, unsigned seed, const std::string& name = "samples",
                         const std::function<void(std::ofstream&, int)>& line = nullptr) {
    const fs::path file = dir_ / (name + ".xyz");
    {
      // The inner block closes the stream, so the whole file is on disk before the import reads
      // it.
      std::ofstream out(file);
      out << "* X Y Z grade depth\n";
      std::mt19937 rng(seed);
      std::uniform_real_distribution<double> u(0.0, 1.0);
      for (int i = 0; i < n; ++i) {
        // A line writer replaces the random sample altogether: it must write the three
        // coordinates, both values and the line end itself.
        if (line) {
          line(out, i);
          continue;
        }
        // The samples fill a box of 2000 x 1000 x 200 ft with z downwards from 0, so "depth" runs
        // from 0 to 200 and "grade" stays between about 0.10 and 0.25. The seed fixes the sequence
        // of draws, so a test sees the same samples on each run.
        const double x = 2000 * u(rng), y = 1000 * u(rng), z = -200 * u(rng);
        out << x << ' ' << y << ' ' << z << ' ' << 0.2 + 0.05 * std::sin(x / 400) + z / 4000 << ' ' << -z << '\n';
      }
    }
    const char* names[2] = {"grade", "depth"};
    // Value columns are counted from 1 after the three coordinates, so 1 is "grade" and 2 is
    // "depth".
    const int columns[2] = {1, 2};
    int status = 0;
    ImportPointFiles(file.c_str(), name.c_str(), names, columns, 2, 2, &status);
    EXPECT_EQ(status, kStatusSuccess);
    Dataset* ds = nullptr;
    VMfind_dataset(workspace_, name.c_str(), 0, &ds);
    return ds;
  }

  // Runs the dialog with `act` once it is open; the dialog's result.
  static int run(Dlg& dlg, const std::function<void(Dlg&)>& act) {
    // The cast holds because the dialog opened by DoModal below is the Dlg passed in. The driver
    // refers to `act`, hence its removal before this function returns.
    ui::set_modal_driver([&act](ui::Dialog& d) { act(static_cast<Dlg&>(d)); });
    const int result = dlg.DoModal();
    ui::set_modal_driver(nullptr);
    return result;
  }

  // The texts of the message boxes since the list was last emptied, oldest first. They are copies,
  // so a later clear() does not touch them.
  static std::vector<std::string> box_texts() {
    std::vector<std::string> out;
    for (const auto& b : quandor::hooks::headless().boxes) out.push_back(b.text);
    return out;
  }

  Workspace* workspace_ = nullptr;
  fs::path dir_;
};

TEST_F(ScatterGriddingDialog, OpensWithDefaultsThatSuitTheSamples) {
  Dataset* points = import_points(400, 1);
  // A structured dataset too: it is no source, but a target.
  ASSERT_EQ(VMmake_test_dataset(3, 3, 3), kStatusSuccess);
  Dlg dlg;
  run(dlg, [&](Dlg& d) {
    const ui::Control& source = d.item(Dlg::kSource);
    // A failed ASSERT inside the lambda leaves only the lambda; the test itself goes on after
    // DoModal.
    ASSERT_EQ(source.count(), 1);
    EXPECT_EQ(source.item_text(source.cur_sel()), "samples");
    const ui::Control& fields = d.item(Dlg::kFields);
    ASSERT_EQ(fields.count(), 2);  // the coordinate fields are no source
    // The dataset's current field to start with.
    ASSERT_EQ(fields.selected_items().size(), 1u);
    EXPECT_EQ(fields.item_text(fields.selected_items()[0]), points->current_field->name);
    EXPECT_EQ(d.item(Dlg::kMethod).item_text(d.item(Dlg::kMethod).cur_sel()), "Multiquadric");
    EXPECT_EQ(d.IsDlgButtonChecked(Dlg::kFitGlobal), 1);
    // About 50 nodes along the longest side, x; the others in proportion.
    const int nx = std::stoi(d.GetDlgItemText(Dlg::kCountX)), ny = std::stoi(d.GetDlgItemText(Dlg::kCountY)),
              nz = std::stoi(d.GetDlgItemText(Dlg::kCountZ));
    // 50 nodes make 49 steps of about 40.8 ft. At that step 1000 ft is about 24.5 steps and 200 ft
    // about 4.9, which gives the ranges for ny and nz below.
    EXPECT_EQ(nx, 50);
    EXPECT_GE(ny, 24);  // the samples span nearly 1000 ft of 2000 along y
    EXPECT_LE(ny, 26);
    EXPECT_GE(nz, 5);  // and 200 ft along z
    EXPECT_LE(nz, 6);
    char nodes[64];
    // This form with one comma holds for 1,000 to 999,999 nodes. The ranges above allow 50 x 24 x
    // 5 = 6,000 to 50 x 26 x 6 = 7,800; 50 x 25 x 6 reads "7,500 nodes".
    std::snprintf(nodes, sizeof nodes, "%d,%03d nodes", nx * ny * nz / 1000, nx * ny * nz % 1000);
    EXPECT_EQ(d.GetDlgItemText(Dlg::kNodeCount), nodes);
    EXPECT_NE(d.GetDlgItemText(Dlg::kMemory).find("Memory: "), std::string::npos);
    EXPECT_EQ(d.GetDlgItemText(Dlg::kLengthNote), "Lengths in ft");
    EXPECT_FALSE(d.item(Dlg::kSearchX).enabled());  // global fit
    EXPECT_FALSE(d.item(Dlg::kPower).enabled());    // not "Metric"
    EXPECT_TRUE(d.item(Dlg::kSmoothing).enabled());
    EXPECT_FALSE(d.item(Dlg::kFitZoned).enabled());  // a new lattice has no zones
    EXPECT_EQ(d.item(Dlg::kTargetDataset).count(), 1);
    // The spacing in working units (feet, 100 storage units each): nearly
    // 2000 ft over 49 steps.
    EXPECT_NEAR(std::stod(d.GetDlgItemText(Dlg::kSpacingX)), 40.8, 0.3);
    // Item 2 is the cancel button: a click on it ends DoModal with kIdCancel.
    d.item(2).user_click();
  });
  // The imported points and the test grid, as before the dialog: opening and cancelling adds
  // nothing.
  EXPECT_EQ(workspace_->ndatasets, 2);
}

TEST_F(ScatterGriddingDialog, CountsAndSpacingsFollowEachOther) {
  import_points(200, 2);
  Dlg dlg;
  run(dlg, [&](Dlg& d) {
    ui::Control& spacing = d.item(Dlg::kSpacingX);
    // 100 ft over nearly 2000 ft is about 20 steps, so about 21 nodes; the range allows for the
    // shorter span of the samples and for rounding.
    spacing.user_type("100");  // feet
    const int count = std::stoi(d.GetDlgItemText(Dlg::kCountX));
    EXPECT_GE(count, 20);
    EXPECT_LE(count, 22);
    d.item(Dlg::kCountX).user_type("11");
    // 11 nodes are 10 steps over the same length, so the spacing has to move to nearly 200 ft.
    EXPECT_NE(d.GetDlgItemText(Dlg::kSpacingX), "100");
    d.item(Dlg::kCountY).user_type("3");
    d.item(Dlg::kCountZ).user_type("2");
    // 11 x 3 x 2 = 66. The count follows the typing at once, before Grid is pressed.
    EXPECT_EQ(d.GetDlgItemText(Dlg::kNodeCount), "66 nodes");
    d.item(2).user_click();
  });
}

// Two runs in a row: the second writes its field onto the dataset that the first one made, so its
// checks depend on the first having worked.
TEST_F(ScatterGriddingDialog, GridMakesTheDatasetAndClosesOrTheFieldOfADataset) {
  Dataset* points = import_points(150, 3);
  Dlg dlg;
  EXPECT_EQ(run(dlg,
                [&](Dlg& d) {
                  // These are positions in the field list, 0 for "grade" and 1 for "depth"; the
                  // dataset made holds its fields in the same order.
                  d.item(Dlg::kFields).user_select_items({0, 1});
                  d.item(Dlg::kCountX).user_type("9");
                  d.item(Dlg::kCountY).user_type("5");
                  d.item(Dlg::kCountZ).user_type("3");
                  d.item(Dlg::kName).user_type("grades");
                  d.item(Dlg::kGrid).user_click();
                }),
            ui::kIdOk);
  // A finished run leaves its dataset current, which is how the test gets hold of it. If it is
  // still the points, nothing was made and the checks below would read the wrong dataset.
  Dataset* made = workspace_->current;
  ASSERT_NE(made, points);
  EXPECT_STREQ(made->name, "grades");
  EXPECT_EQ(made->type, kGridStructured);
  EXPECT_TRUE(made->flags & kDatasetDerived);
  EXPECT_STREQ(made->fields[0]->name, "grade");
  EXPECT_STREQ(made->fields[1]->name, "depth");
  EXPECT_EQ(made->fields[0]->count, 9 * 5 * 3);

  // A new field on that dataset: its name from the name box.
  VMset_current_dataset(points, nullptr);
  Dlg again;
  EXPECT_EQ(run(again,
                [&](Dlg& d) {
                  d.item(Dlg::kFields).user_select_items({0});
                  d.item(Dlg::kTargetField).user_click();
                  // Choosing a field as the target puts the source field's name in the name box,
                  // in place of a dataset name.
                  EXPECT_EQ(d.GetDlgItemText(Dlg::kName), "grade");
                  EXPECT_TRUE(d.item(Dlg::kFitZoned).enabled());  // "grades" has value fields
                  d.item(Dlg::kMethod).user_select(3);  // Shepard
                  d.item(Dlg::kName).user_type("grade_idw");
                  d.item(Dlg::kGrid).user_click();
                }),
            ui::kIdOk);
  // The two gridded fields, nine others that the dataset carries, and the new one. New fields go
  // at the end, so the next line finds it in the last slot.
  ASSERT_EQ(made->nfields, 2 + 9 + 1);
  EXPECT_STREQ(made->fields[made->nfields - 1]->name, "grade_idw");
  // The points were current when the second dialog opened; gridding onto a dataset makes that
  // dataset current.
  EXPECT_EQ(workspace_->current, made);
}

TEST_F(ScatterGriddingDialog, RefusalsSayWhyAndMakeNothing) {
  // One refusal: `act` spoils a single input of a dialog that is otherwise ready to run, and each
  // text in `says` must occur in the one message box that follows.
  struct Case {
    std::string name;
    std::function<void(Dlg&)> act;
    std::vector<std::string> says;
  };
  const std::vector<Case> cases = {
      {"a value that is no number",
       [](Dlg& d) { d.item(Dlg::kSource).user_select(d.item(Dlg::kSource).find_string_exact(-1, "bad")); },
       {"Source point 4 has a coordinate or a value that is not a finite number.", "Sample 4 at (", "grade is nan"}},
      {"two samples at one place",
       [](Dlg& d) { d.item(Dlg::kSource).user_select(d.item(Dlg::kSource).find_string_exact(-1, "twins")); },
       {"cannot be solved", "Samples 2 and 5 lie at the same place"}},
      {"a lattice beyond what a grid holds",
       [](Dlg& d) {
         // 5000 cubed is 125,000,000,000 nodes, more than a 32-bit integer can count, so the
         // refusal has to come before the lattice is made.
         for (int id : {Dlg::kCountX, Dlg::kCountY, Dlg::kCountZ}) d.item(id).user_type("5000");
       },
       {"5000 x 5000 x 5000 nodes"}},
      {"a name taken", [](Dlg& d) { d.item(Dlg::kName).user_type("Bad"); }, {"already exists"}},
      {"no processor", [](Dlg& d) { d.item(Dlg::kThreads).user_type("0"); },
       {"Please enter an integer between 1 and 4096."}},
      {"a node count of 0",
       [](Dlg& d) {
         // Typing 0 is not refused by itself: the node count drops to 0 and the message waits for
         // Grid.
         d.item(Dlg::kCountX).user_type("0");
         EXPECT_EQ(d.GetDlgItemText(Dlg::kNodeCount), "0 nodes");
       },
       {"Please enter an integer between 1 and 1000000000."}},
      {"a spacing of 0 after a count",
       [](Dlg& d) {
         // The count of 7 is valid, but the spacing is typed last and decides. The message must
         // therefore speak of the spacing, not of the count.
         d.item(Dlg::kCountY).user_type("7");
         d.item(Dlg::kSpacingY).user_type("0");
         EXPECT_EQ(d.GetDlgItemText(Dlg::kNodeCount), "0 nodes");
       },
       {"The spacing must be above 0."}},
  };
  import_points(60, 4);
  import_points(20, 5, "bad", [](std::ofstream& out, int i) {
    // x grows by 10 with each sample, so no two share a place and the "nan" at i = 3 is the only
    // fault. Messages count samples from 1, hence "Sample 4".
    out << i * 10 << ' ' << (i % 4) * 10 << ' ' << (i % 3) << ' ' << (i == 3 ? "nan" : "0.5") << " 1\n";
  });
  import_points(20, 6, "twins", [](std::ofstream& out, int i) {
    // With k = 1 both lines read 10 10 1, while the values are 0.1 and 0.4: no surface can pass
    // through both.
    const int k = i == 4 ? 1 : i;  // sample 5 at the place of sample 2
    out << k * 10 << ' ' << (k % 4) * 10 << ' ' << (k % 3) << ' ' << 0.1 * i << " 1\n";
  });
  for (const Case& c : cases) {
    quandor::hooks::headless().boxes.clear();
    // Each case starts from the workspace's first dataset, whatever the imports or the case before
    // left current.
    VMset_current_dataset(workspace_->datasets, nullptr);
    const int before = workspace_->ndatasets;
    Dlg dlg;
    bool still_open = false;
    run(dlg, [&](Dlg& d) {
      c.act(d);
      // Chosen after `act`, which may have switched to another source with its own list of fields.
      d.item(Dlg::kFields).user_select_items({0});  // grade
      d.item(Dlg::kGrid).user_click();
      // Read between Grid and the cancel click, since the click closes the dialog in any case.
      still_open = d.is_open();
      d.item(2).user_click();
    });
    EXPECT_TRUE(still_open) << c.name;
    EXPECT_EQ(workspace_->ndatasets, before) << c.name;
    const std::vector<std::string> boxes = box_texts();
    // Exactly one box: a second message for the same mistake would fail here too. The ASSERT also
    // protects boxes[0] below.
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    for (const std::string& s : c.says) EXPECT_NE(boxes[0].find(s), std::string::npos) << c.name << ": " << boxes[0];
  }
}

// A program run on fewer processors than the machine has (taskset) is
// offered those.
TEST_F(ScatterGriddingDialog, OffersTheProcessorsTheProcessMayUse) {
  import_points(60, 4);
  // The restriction must be in place before the dialog opens, as the thread count is read as a
  // default without typing.
  quandor::test::ScopedAffinity one(1);
  ASSERT_TRUE(one.ok());
  Dlg dlg;
  run(dlg, [&](Dlg& d) {
    EXPECT_EQ(d.GetDlgItemText(Dlg::kThreads), "1");
    EXPECT_EQ(d.GetDlgItemText(Dlg::kThreadsNote), "of 1");
    d.item(2).user_click();
  });
}

TEST_F(ScatterGriddingDialog, ATakenNameIsRefusedInOneSentenceAndWhatToDo) {
  import_points(60, 4);
  import_points(20, 5, "Bad");
  VMset_current_dataset(workspace_->datasets, nullptr);
  Dlg dlg;
  run(dlg, [&](Dlg& d) {
    // The existing dataset is "Bad": names are compared without regard to case, and the message
    // repeats the name as typed.
    d.item(Dlg::kName).user_type("bad");
    d.item(Dlg::kGrid).user_click();
    d.item(2).user_click();
  });
  const std::vector<std::string> boxes = box_texts();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "A dataset named \"bad\" already exists.\n\nChoose another name for the new dataset.");
}

TEST_F(ScatterGriddingDialog, StopInTheProgressWindowMakesNothing) {
  import_points(2000, 7);
  int calls = 0;
  std::string first, second;
  // The watcher runs while the gridding is under way. Only its first call reads the two lines and
  // presses Cancel; later calls are just counted, so the texts kept are those of the start.
  progress_window_watcher() = [&](CProgressDlg& window) {
    if (++calls != 1) return;
    first = window.GetDlgItemText(CProgressDlg::kFirstLine);
    second = window.GetDlgItemText(CProgressDlg::kSecondLine);
    window.item(CProgressDlg::kCancel).user_click();
  };
  const int before = workspace_->ndatasets;
  Dlg dlg;
  bool still_open = false;
  run(dlg, [&](Dlg& d) {
    d.item(Dlg::kFields).user_select_items({0});  // grade
    d.item(Dlg::kMethod).user_select(3);  // Shepard: every node visits every sample
    d.item(Dlg::kThreads).user_type("1");
    // 200 x 100 x 20 = 400,000 nodes, each visiting 2000 samples, is 800 million visits on one
    // thread: long enough for the stop to arrive before the end.
    d.item(Dlg::kCountX).user_type("200");
    d.item(Dlg::kCountY).user_type("100");
    d.item(Dlg::kCountZ).user_type("20");
    d.item(Dlg::kGrid).user_click();
    still_open = d.is_open();
    EXPECT_EQ(d.last_status(), 28435);
    d.item(2).user_click();
  });
  EXPECT_GE(calls, 1);
  EXPECT_EQ(first, "Gridding \"samples\"");
  EXPECT_EQ(second, "grade: field 1 of 1");
  EXPECT_TRUE(still_open);
  EXPECT_EQ(workspace_->ndatasets, before);
  // A stop the user asked for is no refusal: it is told in the status line and not in a message
  // box.
  EXPECT_TRUE(quandor::hooks::headless().boxes.empty());
  const auto& history = quandor::hooks::headless().status_history;
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back(), "The operation was stopped.");
}

TEST_F(ScatterGriddingDialog, CrossValidationWritesTheReportLog) {
  import_points(300, 8);
  const fs::path log = dir_ / "report.txt";
  ASSERT_TRUE(OpenReportLogFile(log.string(), 1));
  Dlg dlg;
  run(dlg, [&](Dlg& d) {
    d.item(Dlg::kFields).user_select_items({0});  // grade
    d.item(Dlg::kValidate).user_click();
    const std::string summary = d.GetDlgItemText(Dlg::kSummary);
    // rfind with position 0 matches only at the start, so the summary must begin with this text.
    EXPECT_EQ(summary.rfind("grade: RMS residual ", 0), 0u) << summary;
    EXPECT_EQ(summary.find("Open a report log"), std::string::npos);
    // The second validation runs without a log, so its figures come with the hint to open one.
    // Closing also completes the file that is read back below.
    CloseReportLogFile();
    d.item(Dlg::kValidate).user_click();
    EXPECT_NE(d.GetDlgItemText(Dlg::kSummary).find("Open a report log"), std::string::npos);
    d.item(2).user_click();
  });
  std::ifstream in(log);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Cross-validation of \"grade\" of \"samples\": 300 samples, Multiquadric"), std::string::npos)
      << text;
  EXPECT_NE(text.find("(one factorisation for all of them)"), std::string::npos);
  EXPECT_NE(text.find("Samples worst predicted:"), std::string::npos);
  EXPECT_EQ(workspace_->ndatasets, 1);  // nothing made
}

TEST_F(ScatterGriddingDialog, StopEndsACrossValidationWithoutAReport) {
  import_points(2000, 10);
  const fs::path log = dir_ / "report.txt";
  ASSERT_TRUE(OpenReportLogFile(log.string(), 1));
  progress_window_watcher() = [](CProgressDlg& window) { window.item(CProgressDlg::kCancel).user_click(); };
  Dlg dlg;
  run(dlg, [&](Dlg& d) {
    d.item(Dlg::kThreads).user_type("1");  // the factorisation of 2000 samples takes a while
    d.item(Dlg::kValidate).user_click();
    EXPECT_EQ(d.last_status(), 28435);
    // The summary stays empty, so a stopped validation shows no partial figures.
    EXPECT_EQ(d.GetDlgItemText(Dlg::kSummary), "");
    d.item(2).user_click();
  });
  CloseReportLogFile();
  // The log is closed first, so text still held in a buffer would count in the size as well.
  EXPECT_EQ(fs::file_size(log), 0u);
}

TEST_F(ScatterGriddingDialog, TheCommandIsThereWhileAPointDatasetIs) {
  EXPECT_FALSE(RuleEnabled(EnableRule::kAnyPointSet));
  // Called directly although the command is disabled: the handler makes its own check and explains
  // itself in a box.
  OnGridScatteredPoints();
  ASSERT_EQ(box_texts().size(), 1u);
  EXPECT_NE(box_texts()[0].find("There is no point dataset"), std::string::npos);
  import_points(10, 9);
  // Enabled also while another dataset is current.
  ASSERT_EQ(VMmake_test_dataset(3, 3, 3), kStatusSuccess);
  EXPECT_TRUE(RuleEnabled(EnableRule::kAnyPointSet));
  bool routed = false;
  // `routed` stays false when the table has no row of this id, so a missing row fails like one
  // with the wrong rule or no handler.
  for (const CommandRow& row : GriddingCommands())
    if (row.id == 32919) routed = row.rule == EnableRule::kAnyPointSet && row.run != nullptr;
  EXPECT_TRUE(routed);
}

}  // namespace scatter_gridding_dialog_test
