// The dataset and display list (template 203): a modal dialog that walks
// through the workspace's datasets and the displays of each, highlights
// the chosen display in every view, edits or deletes it, or deletes a
// whole dataset. The display-list commands (32802, 32820) run it through
// the display engine's OnDisplayList once InstallDisplayList has put it
// there.
#pragma once

#include <string>

#include "display/display_record.h"
#include "platform/ui/core/dialog.h"

struct Dataset;

class CDisplayListDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 203;
  enum : int { kDatasets = 1170, kDisplays = 1171, kDeleteDataset = 1172, kEditDisplay = 1173, kDeleteDisplay = 1174 };

  CDisplayListDlg();
  ~CDisplayListDlg() override;

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;
  // Delete acts as the focused delete button.
  void OnKeyDown(quandor::ui::Key key) override;

  void OnDatasetSelected();
  void OnDisplaySelected();
  void OnEditDisplay();
  void OnDeleteDisplay();
  void OnDeleteDataset();

  // Set by the caller before the dialog runs and read back afterwards.
  Dataset* dataset = nullptr;
  DisplayRecord* display = nullptr;
  int status = 28433;
  int answer = 0;
  std::string dataset_name;
  std::string display_name;

  // The copy of the chosen display that is in its dataset's ring while it
  // is highlighted, or null.
  const DisplayRecord* highlight() const { return highlighted_ ? &copy_ : nullptr; }

 private:
  void Highlight();
  void RemoveHighlight();
  // The shown dataset's current display (else its first) becomes the
  // chosen one; the buttons follow and it is highlighted.
  void ChooseDisplayOfDataset();
  void SetButtons();
  void Close(int result);

  DisplayRecord copy_{};
  bool highlighted_ = false;
};

// What OnDisplayList runs: the dialog on `dataset` and `display`; the
// dataset and display chosen come back (1 when a dataset is left).
int RunDisplayListDialog(Dataset* dataset, DisplayRecord* display, Dataset** chosen_dataset,
                         DisplayRecord** chosen_display);
// Installs RunDisplayListDialog into the display engine's OnDisplayList.
void InstallDisplayList();
