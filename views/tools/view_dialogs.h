// Three dialogs of the view tools: the probe dialog (template 178), which
// walks a node of a structured grid showing the values of its attribute
// fields while a slice, probe lines and a block follow the node in every
// view; the stereo separation dialog (177); and the view levels dialog
// (183), a grid of 63 cells editing a 64-layer mask, modeless for the
// active view or modal for a caller's mask.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/core/dialog.h"

struct Dataset;
struct DisplayRecord;

class CProbeDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 178;
  enum : int {
    kDataset = 1170, kEditI = 1207, kEditJ = 1208, kEditK = 1209, kBarI = 1267, kBarJ = 1268, kBarK = 1269,
    kMaxI = 1165, kMaxJ = 1167, kMaxK = 1169, kSliceI = 1270, kSliceJ = 1370, kSliceK = 1371,
    kTextX = 1271, kTextY = 1272, kTextZ = 1273, kValues = 1320,
  };

  explicit CProbeDlg(quandor::ui::Window* parent = nullptr);

  // The probed dataset and the three temporary displays (kinds 3, 12, 6).
  void SetProbe(Dataset* dataset, DisplayRecord* slice, DisplayRecord* probe_lines, DisplayRecord* block);

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnHScroll(int code, int position, quandor::ui::Control* bar) override;
  void OnCancel() override;

  void SetUp();
  void FillValueList();
  void UpdateProbeLines();
  void UpdateBlock();
  void UpdatePositionTexts();
  void OnDatasetChanged();
  void OnSliceAxis(int choice);

  // State for the probe command and tests.
  Dataset* dataset() const { return dataset_; }
  DisplayRecord* slice() const { return slice_; }
  DisplayRecord* probe_lines() const { return probe_; }
  DisplayRecord* block() const { return block_; }
  int status() const { return status_; }
  // By the dialog's rows: 0 the node's I (the grid's slowest dimension), 1
  // its J, 2 its K (the fastest), as Dataset Information and the slice
  // dialogs name them.
  int node(int row) const { return row == 0 ? i_ : row == 1 ? j_ : k_; }
  int maximum(int row) const { return range_[row][1]; }
  // 0 slice across I, 1 across J, 2 across K.
  int slice_axis_choice() const { return slice_axis_; }

 private:
  void MarkSliceChanged();
  void FreeDisplays();
  bool Abandon(int status);

  int range_[3][2] = {{0, 1000}, {0, 1000}, {0, 1000}};
  std::string dataset_name_;
  int i_ = 0, j_ = 0, k_ = 0;
  int slice_axis_ = 0;
  std::string x_text_, y_text_, z_text_;
  Dataset* dataset_ = nullptr;
  DisplayRecord* slice_ = nullptr;
  DisplayRecord* probe_ = nullptr;
  DisplayRecord* block_ = nullptr;
  int status_ = 28433;
  int node_copy_[3] = {0, 0, 0};
};

class CStereoSeparationDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 177;
  enum : int { kBar = 1264, kEdit = 1265, kReset = 4 };

  explicit CStereoSeparationDlg(quandor::ui::Window* parent = nullptr);
  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnHScroll(int code, int position, quandor::ui::Control* bar) override;
  void OnOK() override;
  void OnCancel() override;

  // Scroll position of a separation: (int)(separation x 20).
  static int PositionOfSeparation(double separation);
  // Separation of a scroll position: position x 0.05.
  static double SeparationOfPosition(int position);

  int scroll_position() const { return position_; }
  double separation() const { return separation_; }

 private:
  int position_ = 0;
  double separation_ = 0;
};

class CViewLevelsDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 183;
  enum : int {
    kFirstCell = 1146, kLastCell = 1208, kFirstCellFrame = 1498, kLastCellFrame = 1499,
    kAllOff = 6, kAllOn = 5, kPrevious = 4, kApply = 3,
  };
  static constexpr int kColumns = 10;
  static constexpr int kCells = 63;

  // Modal form: edits a copy of `mask`.
  CViewLevelsDlg(const std::string& title, const std::uint16_t mask[4], quandor::ui::Window* parent);
  // Modeless form of the main frame (owner not null): every layer on.
  explicit CViewLevelsDlg(quandor::ui::Window* owner);

  bool Create();
  bool OnInitDialog() override;
  long OnMessage(const quandor::ui::Message& message) override;
  void OnMouseLButtonDown(unsigned keys, quandor::ui::Point client) override;
  void OnLButtonDblClk(unsigned keys, quandor::ui::Point client) override;
  void OnMouseMove(unsigned keys, quandor::ui::Point client) override;
  void OnOK() override;
  void OnCancel() override;
  void PostNcDestroy() override;

  void Refresh();
  // The cell (0..62) under a client point, or -1.
  int HitTest(int x, int y) const;
  void OnButton(int id);

  const std::uint16_t* mask() const { return mask_; }
  int paint_state() const { return paint_state_; }
  bool layer_on(int layer) const;  // 1..64
  bool cell_enabled(int cell) const;
  int gap() const { return gap_; }

 private:
  void SetLayer(int layer, bool on);
  void ShowCells(const std::uint16_t mask[4]);
  void Press(unsigned keys, quandor::ui::Point client);
  void EndTool(bool apply);

  std::uint16_t mask_[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  int paint_state_ = 1;
  quandor::ui::Window* owner_ = nullptr;
  std::string title_;
  int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0, gap_ = 0, columns_ = kColumns, cell_height_ = 0,
      cell_width_ = 0;
  bool geometry_ = false;
};
