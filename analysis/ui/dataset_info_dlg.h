// The dataset information editor (template 205, command 32818): a modal
// dialog showing a dataset and one of its attribute fields, in which the
// names, descriptions, volume-file name, units and the void, multiplier and
// symbolic settings can be changed. Edits are held in the dialog and written
// by Apply or, after OK, by the command (CommitDatasetEdits,
// CommitFieldEdits); only what differs from what was loaded is written.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/core/dialog.h"

struct Dataset;
struct Field;
struct Workspace;

class CDatasetInfoDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 205;
  enum : int {
    kApply = 3,
    kFieldCombo = 1162, kFieldDescription = 1182, kDatasetCombo = 1175, kDatasetDescription = 1177,
    kVolumeFile = 1178, kDataSize = 1183, kGridKind = 1179, kCountI = 1207, kCountJ = 1208, kCountK = 1209,
    kRangeMax = 1187, kRangeMin = 1186, kMultFlag = 1191, kMultiplier = 1192, kNewFieldName = 1181,
    kNewDatasetName = 1176, kSymbolFlag = 1193, kNumberType = 1185, kUnits = 1184, kVoidFlag = 1189,
    kVoidValue = 1190, kRangeButton = 1188, kMaxX = 1202, kMinX = 1201, kMaxY = 1204, kMinY = 1203,
    kMaxZ = 1206, kMinZ = 1205,
  };

  CDatasetInfoDlg();

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;

  // Written by the command after OK (and by Apply).
  void CommitDatasetEdits();
  void CommitFieldEdits();

  Dataset* dataset() const { return dataset_; }
  Field* field() const { return field_; }
  bool dataset_changed() const { return dataset_changed_; }
  bool field_changed() const { return field_changed_; }
  double held_void() const { return held_void_; }
  double held_multiplier() const { return held_mult_; }
  double range_low() const { return low_; }
  double range_high() const { return high_; }

  // Handlers (public for the tests).
  void OnDatasetSelected();
  void OnFieldSelected();
  void OnApply();
  void OnRange();
  void OnMultiplierBox();
  void OnSymbolBox();
  void OnVoidBox();
  // Text edits losing the focus; false when the edit was refused.
  bool OnTextEdit(int id);
  bool OnVoidValue();
  bool OnMultiplier();

 private:
  // What the dataset and field held when they were loaded (OK and Apply
  // write only what differs from it).
  struct Loaded {
    std::string dataset_description, volume_file;
    std::string field_description, units;
    double void_value = 0, multiplier = 1, low = 0, high = 0;
    std::uint32_t flags = 0;
  };

  void ChooseField();
  void LoadDataset();
  void LoadField();
  void FillDatasetPart();
  void FillFieldPart();
  // The members into the controls (not while TakeEdits runs).
  void ShowMembers();
  // Takes every edit as if its control lost the focus; false when one was
  // refused (a duplicate name or an invalid number).
  bool TakeEdits();
  // Sets the changed flags from what differs from what was loaded.
  void MarkDifferences();
  bool AskDiscard();
  // A name the shown field may take: not empty, no other field (coordinate
  // fields included) of that name in any case.
  bool FieldNameFree(const std::string& name) const;

  Workspace* workspace_ = nullptr;
  Dataset* dataset_ = nullptr;
  Field* field_ = nullptr;
  int slot_count_ = 0;
  bool dataset_changed_ = false;
  bool field_changed_ = false;
  Loaded loaded_;

  // Held values.
  double held_void_ = 0;
  double held_mult_ = 1.0;
  double low_ = 0, high_ = 0;
  int field_controls_enabled_ = -1;

  // Exchanged with the controls.
  std::string field_description_, units_, new_field_name_;
  std::string dataset_description_, volume_file_, new_dataset_name_;
  int mult_flag_ = 0, void_flag_ = 0, symbol_flag_ = 0;
  double void_x_ = 0, mult_x_ = 1.0;
  std::string void_text_, mult_text_;  // what 1190 and 1192 last showed
  bool taking_ = false;
};

// Command 32818: runs the editor on the current dataset (nothing without a
// workspace or a current dataset); after OK writes the edits and redraws
// the changed displays.
void OnDatasetInfo();
