// The resample dialog (template 131, commands 32830 and 32899): makes a new
// dataset from a structured-grid dataset with other node counts, by every
// n-th node, block means, inserted nodes or a chosen count per axis, with
// the shared ResampleSettings (analysis/ops/resample.h). Modal; the build
// button makes the dataset and closes (a build refused says why and leaves
// the dialog open), Enter does nothing, Cancel closes.
#pragma once

#include <string>

#include "platform/ui/core/dialog.h"

struct Dataset;

class CResampleDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 131;
  enum : int {
    kName = 1009,
    kAxis2On = 1012, kAxis1On = 1020, kAxis0On = 1021,
    kModeEveryNth = 1011, kModeBlock = 1017, kModeInsert = 1018, kModeCount = 1019,
    kCount2 = 1002, kCount1 = 1004, kCount0 = 1006,
    kFactor2 = 1022, kFactor1 = 1023, kFactor0 = 1024,
    kBuild = 1688, kDataset = 1170,
  };

  explicit CResampleDlg(quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void OnOK() override {}  // Enter builds nothing
  void OnCancel() override;

  // Edit changes in the name box: the member follows the box.
  void OnNameChanged();

  const std::string& new_name() const { return name_; }
  int last_status() const { return last_status_; }

 private:
  void TakeDataset(Dataset* dataset);
  void OnDatasetSelected();
  void OnModeSelected(int mode);
  void OnAxisEnabled(int axis);
  void OnFactorChanged(int axis);
  void OnBuild();
  void ReadMembers();
  void ShowMembers();
  // Gives the name proposed back to the derived-name counter when no
  // dataset took it (and the user did not change it).
  void GiveBackProposedName();

  std::string name_;
  // The name proposed (the dataset's name and the counter) and that
  // dataset's name, until a dataset takes it.
  std::string proposed_, proposed_base_;
  int last_status_ = 0;
};
