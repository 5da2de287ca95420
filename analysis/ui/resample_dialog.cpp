#include "analysis/ui/resample_dialog.h"

#include <cstdlib>
#include <string>

#include "analysis/ops/resample.h"
#include "dialog_kit/dialog_combos.h"
#include "dialog_kit/dialog_helpers.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/ui/core/placement.h"

namespace ui = quandor::ui;

namespace {

constexpr int kCountIds[3] = {CResampleDlg::kCount0, CResampleDlg::kCount1, CResampleDlg::kCount2};
constexpr int kFactorIds[3] = {CResampleDlg::kFactor0, CResampleDlg::kFactor1, CResampleDlg::kFactor2};
constexpr int kAxisIds[3] = {CResampleDlg::kAxis0On, CResampleDlg::kAxis1On, CResampleDlg::kAxis2On};
constexpr int kModeIds[4] = {CResampleDlg::kModeEveryNth, CResampleDlg::kModeBlock, CResampleDlg::kModeInsert,
                             CResampleDlg::kModeCount};

}  // namespace

CResampleDlg::CResampleDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  on(kDataset, ui::Notify::SelChange, [this] { OnDatasetSelected(); });
  for (int m = 0; m < 4; ++m) on(kModeIds[m], ui::Notify::Clicked, [this, m] { OnModeSelected(m); });
  for (int a = 0; a < 3; ++a) {
    on(kAxisIds[a], ui::Notify::Clicked, [this, a] { OnAxisEnabled(a); });
    on(kFactorIds[a], ui::Notify::KillFocus, [this, a] { OnFactorChanged(a); });
  }
  on(kName, ui::Notify::Change, [this] { OnNameChanged(); });
  on(kBuild, ui::Notify::Clicked, [this] { OnBuild(); });
}

bool CResampleDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  int status = 0;
  FillDatasetCombo(GetDlgItem(kDataset), &status);
  Dataset* dataset = nullptr;
  VMget_current_dataset(&dataset, &status);
  TakeDataset(dataset);
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CResampleDlg::TakeDataset(Dataset* dataset) {
  ResampleSettings& st = ResampleState();
  // A dataset without a structured grid clears the source: Build stays
  // disabled, so no earlier dataset's grid is ever used.
  const bool structured = SetResampleSource(st, dataset);
  if (dataset) {
    // The name proposed for the dataset taken before is free again.
    GiveBackProposedName();
    proposed_base_ = dataset->name ? dataset->name : "";
    name_ = proposed_base_;
    AppendNameCounter(name_);
    proposed_ = name_;
  }
  EnableDlgItem(kBuild, structured);
  for (int a = 0; a < 3; ++a) {
    SetDlgItemText(kCountIds[a], structured ? std::to_string(st.sourceGrid->dims[a]) : std::string());
    EnableDlgItem(kFactorIds[a], structured && st.enabled[a]);
  }
  ShowMembers();
}

void CResampleDlg::ShowMembers() {
  const ResampleSettings& st = ResampleState();
  SetDlgItemText(kName, name_);
  for (int m = 0; m < 4; ++m) CheckDlgButton(kModeIds[m], st.mode == m ? 1 : 0);
  for (int a = 0; a < 3; ++a) {
    CheckDlgButton(kAxisIds[a], st.enabled[a] ? 1 : 0);
    SetDlgItemText(kFactorIds[a], st.sourceGrid ? std::to_string(st.factor[a]) : std::string());
  }
}

void CResampleDlg::ReadMembers() {
  ResampleSettings& st = ResampleState();
  name_ = GetDlgItemText(kName);
  for (int a = 0; a < 3; ++a) {
    st.enabled[a] = IsDlgButtonChecked(kAxisIds[a]) ? 1 : 0;
    const std::string text = GetDlgItemText(kFactorIds[a]);
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str()) st.factor[a] = static_cast<int>(std::max(-1000000000L, std::min(v, 1000000000L)));
  }
}

void CResampleDlg::OnDatasetSelected() {
  Dataset* dataset = nullptr;
  int status = 0;
  GetSelectedDataset(GetDlgItem(kDataset), &dataset, &status);
  if (!dataset) return;
  VMset_current_dataset(dataset, &status);
  if (status == kStatusSuccess) TakeDataset(dataset);
}

void CResampleDlg::OnModeSelected(int mode) {
  ReadMembers();
  SetResampleMode(ResampleState(), mode);
  ShowMembers();
}

void CResampleDlg::OnAxisEnabled(int axis) {
  ReadMembers();
  EnableDlgItem(kFactorIds[axis], ResampleState().enabled[axis] != 0);
  UpdateResampleCounts(ResampleState());
  ShowMembers();
}

void CResampleDlg::OnNameChanged() { name_ = GetDlgItemText(kName); }

void CResampleDlg::OnFactorChanged(int) {
  ReadMembers();
  UpdateResampleCounts(ResampleState());  // a factor out of range is clamped and shown so
  ShowMembers();
}

void CResampleDlg::GiveBackProposedName() {
  if (!proposed_.empty()) GiveBackNameCounter(proposed_base_, proposed_);
  proposed_.clear();
}

void CResampleDlg::OnBuild() {
  ReadMembers();
  if (ResampleState().sourceGrid) {
    std::string reason;
    last_status_ = BuildResampledDataset(name_.c_str(), ResampleState(), &reason);
    if (last_status_ != kStatusSuccess) {
      // Refused (too many nodes, over the memory budget, the name taken):
      // nothing was made; the dialog stays open for other counts or another
      // name. A taken name was already reported by the model.
      if (last_status_ != kStatusNameExists) {
        std::string text = quandor::status::format_message(last_status_, "%s", "");
        if (!reason.empty()) text += (text.empty() ? "" : "\n\n") + reason;
        quandor::hooks::ui().message_box(text, quandor::status::kMessageBoxCaption, quandor::hooks::kMbOk);
      }
      return;
    }
    // Taken by the new dataset, or free when it was made under another name.
    if (name_ == proposed_) proposed_.clear();
    else GiveBackProposedName();
  }
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
}

void CResampleDlg::OnCancel() {
  // Nothing was made: the name proposed is free for the next dataset.
  GiveBackProposedName();
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdCancel);
}
