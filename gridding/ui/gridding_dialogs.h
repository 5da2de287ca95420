// The gridding dialog (template 202): re-grids a block of nodes of one
// field around a picked node by scattered-point interpolation, with undo;
// and the graphical grid builder (template 228): builds a structured grid
// version by version by inserting and removing grid planes picked in a view.
//
// Both are modeless. They make their temporary displays with the display
// engine, draw them through views/views.h and set the frame's view-tool
// flags there (g_viewToolActive, g_clickToolOpen); messages and status
// texts go through platform/hooks.
#pragma once

#include <string>
#include <vector>

#include "gridding/edit/grid_edit.h"
#include "platform/ui/core/dialog.h"
#include "views/views.h"

struct Dataset;
struct DisplayRecord;

class CGriddingDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 202;
  enum : int {
    kDataset = 1170, kIndexA = 1207, kIndexB = 1208, kIndexC = 1209, kBarA = 1267, kBarB = 1268, kBarC = 1269,
    kHalfA = 1210, kHalfB = 1211, kHalfC = 1212, kHalfBarA = 1274, kHalfBarB = 1275, kHalfBarC = 1276,
    kSliceA = 1270, kSliceB = 1370, kSliceC = 1371, kCoordX = 1271, kCoordY = 1272, kCoordZ = 1273,
    kFieldList = 1320, kValue = 1372, kMethod = 1358, kPower = 1213, kPowerLabel = 1369, kCorners = 1359,
    kRun = 3, kUndo = 1357, kClose = 2,
  };

  // Opening refusals of command 32901: 28104/28106 without a dataset,
  // 28259 for one that is not structured, 28393 when every field is a
  // coordinate field; 28433 when the dialog may open.
  static int CanOpen(const Dataset* dataset);

  explicit CGriddingDlg(Dataset* dataset, quandor::ui::Window* parent = nullptr);
  ~CGriddingDlg() override;

  bool Create();
  bool OnInitDialog() override;
  void OnCancel() override;
  void OnOK() override;
  void OnHScroll(int code, int position, quandor::ui::Control* bar) override;

  int RunGridding();
  int InitParams(GriddingJob* job, const Field* field, const GriddingUndoEntry& entry);
  int CollectSourcePoints(const Field* field, int* count, double** x, double** y, double** z, double** values);
  int CollectTargetNodes(const GriddingUndoEntry& entry, double** node_xyz, double box[6]);
  int BeginUndoEntry();
  static void UndoLast(GriddingUndoStack* stack);
  static void FreeUndoList(GriddingUndoStack* stack);
  void CreateDisplays();

  // State for tests and the application.
  Dataset* dataset() const { return dataset_; }
  int last_status() const { return last_status_; }
  const GriddingBlock& block() const { return block_; }
  const GriddingUndoStack& undo_stack() const { return undo_; }
  int field_slot(int line) const;  // dataset field slot of a list line, -1 for none

 private:
  void Refresh();
  void RecomputeBlock();
  void ShowCoordinates();
  void FillFieldList();
  void OnRun();
  void OnUndo();
  void OnFieldSelected();
  void ReadEdits();
  void WriteEdits();
  GriddingEdit CurrentEdit(int slot) const;

  Dataset* dataset_;
  DisplayRecord* slice_ = nullptr;
  DisplayRecord* probe_ = nullptr;
  DisplayRecord* block_display_ = nullptr;
  int last_status_ = 28433;
  int pick_[3] = {0, 0, 0};
  int half_[3] = {0, 0, 0};
  int maximum_[3] = {1000, 1000, 1000};
  int slice_axis_ = 0;
  int method_ = 0;
  int corners_only_ = 1;
  double power_ = 2.0;
  double value_ = 0.0;
  double applied_value_ = 0.0;
  int selected_line_ = -1;
  GriddingBlock block_{};
  GriddingUndoStack undo_;
};

// One version of the grid builder: a dataset with its boundary display.
struct GridBuilderVersion {
  Dataset* dataset;
  DisplayRecord* display;
  GridBuilderVersion* older;
};

class CGridBuilderDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 228;
  enum : int {
    kName = 1170, kCountA = 1541, kCountB = 1542, kCountC = 1543, kPlanes = 1540, kAxisA = 1537, kAxisB = 1547,
    kAxisC = 1548, kInsertOne = 1538, kInsertBetween = 1539, kRemoveOne = 1544, kRemoveBetween = 1545,
    kAllLines = 1546, kKeepNewest = 4, kUndo = 1357, kDone = 1688, kCancel = 2,
  };

  explicit CGridBuilderDlg(quandor::ui::Window* parent = nullptr);
  ~CGridBuilderDlg() override;

  bool Create();
  bool OnInitDialog() override;
  void OnOK() override {}  // Enter does nothing
  void OnCancel() override;

  void InitState();
  int AddVersion(StructuredGrid* grid);
  void ShowNewestVersion();
  // 1357 undo, 4 keep newest, 1688 done, 2 cancel.
  void ApplyHistory(int operation);
  // A view click (UM_VIEW_LBUTTONDOWN) at a window point; right button
  // cancels a pending first pick.
  void OnViewClick(int x, int y);
  void OnViewRightClick();
  void ProcessPick(const double world[3], const double eye[3]);

  int operation() const { return operation_; }
  int axis() const { return axis_; }
  int stage() const { return stage_; }
  int last_status() const { return last_status_; }
  int version_count() const;
  const GridBuilderVersion* newest() const { return versions_; }
  const std::string& name() const { return name_; }

 private:
  void Refresh();
  void SetOperation(int op, int message);
  void SetAxis(int axis);
  void OnCountsChanged();
  void OnNameChosen();
  void FreeVersion(GridBuilderVersion* v, bool free_dataset);

  int operation_ = kGridOpNone;
  int axis_ = 2;
  int stage_ = 0;
  int plane_count_ = 2;
  int all_grid_lines_ = 1;
  int last_status_ = 28433;
  bool busy_ = false;
  PlanePick picks_[2]{};
  GridBuilderVersion* versions_ = nullptr;
  std::vector<Dataset*> structured_;
  Dataset* replaced_ = nullptr;
  Dataset* opening_current_ = nullptr;
  std::string name_;
  std::string description_ = "created graphically";
  float box_[6] = {0, 1000, 0, 1000, 0, 1000};
};
