// The extract dialog (template 130, commands 32829 and 32898): cuts a block
// of nodes out of a structured-grid dataset into a new dataset. The block is
// chosen on a temporary block display (kind 6) shown in the views while the
// display engine's block-range dialog runs; OK extracts that block from the
// dataset that carries the preview, Cancel extracts nothing. Modal.
#pragma once

#include <string>

#include "platform/ui/core/dialog.h"

struct Dataset;
struct DisplayRecord;

class CExtractBlockDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 130;
  enum : int { kName = 1000, kDescription = 1001, kBlock = 1160, kDataset = 1170 };

  explicit CExtractBlockDlg(quandor::ui::Window* parent = nullptr);
  ~CExtractBlockDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  // Edit changes in the name and description boxes: the member follows the box.
  void OnNameChanged();
  void OnDescriptionChanged();

  const std::string& new_name() const { return name_; }
  const std::string& new_description() const { return description_; }
  DisplayRecord* preview_display() const { return preview_; }
  Dataset* preview_dataset() const { return preview_dataset_; }
  // The extraction's status (0 when nothing was extracted).
  int last_status() const { return last_status_; }

 private:
  void OnDatasetSelected();
  void OnSelectBlock();
  void Propose(const Dataset* dataset);
  // Gives the proposed name back to the derived-name counter when no
  // dataset took it (the dialog cancelled, nothing extracted, another
  // dataset chosen), so that the next proposal is that name again.
  void GiveBackProposedName();
  void ShowMembers();
  void EndPreview();

  std::string name_;
  std::string proposed_base_;  // the dataset the proposed name was made from
  std::string proposed_;       // the name proposed, until a dataset takes it
  std::string description_;
  DisplayRecord* preview_ = nullptr;
  Dataset* preview_dataset_ = nullptr;
  int last_status_ = 0;
};
