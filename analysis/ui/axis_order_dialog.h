// The axis-order dialog (template 133, command 32836): reverses and
// reorders the index axes of a structured dataset's geometry (one
// coordinate array or the whole grid) and, separately, of a field's values,
// in place at once (analysis/ops/axis_order.h). No undo; Cancel keeps what
// was done. A dataset without a structured grid disables both sides; a value
// buffer that cannot be had shows message 28094 and changes nothing.
#pragma once

#include "platform/ui/core/dialog.h"

struct Dataset;
struct Field;
struct StructuredGrid;

class CAxisOrderDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 133;
  enum : int {
    kDataset = 1170, kField = 1000, kRedraw = 3,
    kObjectGrid = 1017, kObjectX = 1018, kObjectY = 1019, kObjectZ = 1020,
  };
  // Geometry reversal check boxes of axes 0, 1, 2 and rows 0 to 5; the same for the values.
  static constexpr int kGeometryReverse[3] = {1023, 1022, 1021};
  static constexpr int kGeometryRows[6] = {1024, 1027, 1025, 1028, 1026, 1029};
  static constexpr int kValueReverse[3] = {1036, 1035, 1034};
  static constexpr int kValueRows[6] = {1037, 1040, 1038, 1041, 1039, 1042};

  explicit CAxisOrderDlg(quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  StructuredGrid* grid() const { return grid_; }
  Field* field() const { return field_; }
  int object() const { return object_; }
  // Radio buttons of the geometry object: selects it and shows its state.
  void OnGeometryObject(int object);

 private:
  void TakeCurrentDataset();
  void OnDatasetSelected();
  void OnFieldSelected();
  void OnGeometryReverse(int axis);
  void OnGeometryRow(int row);
  void OnValueReverse(int axis);
  void OnValueRow(int row);
  void ShowGeometry();
  void ShowValues();

  Dataset* dataset_ = nullptr;
  StructuredGrid* grid_ = nullptr;
  Field* field_ = nullptr;
  int object_ = 3;  // kAxisObjectGrid
};
