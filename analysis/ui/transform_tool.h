// What the three transform tools (move 229, rotate 230, scale 231) share:
// modeless windows on the current dataset that open from the frame's
// toggles, keep a grid-outline preview display on their dataset, hear the
// views' mouse messages, and tell the frame when they close.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/core/dialog.h"

struct Dataset;
struct DisplayRecord;

// What the transform tools tell the main frame (the application installs
// them): the tool whose window closed (template id), and that the frame's
// click modes (re-centre, light) end while a tool is open.
struct TransformToolServices {
  std::function<void(int template_id)> tool_closed;
  std::function<void()> click_modes_off;
};
TransformToolServices& TransformTools();

// The text of a message of the language library.
std::string TransformToolText(int code);

class CTransformToolDlg : public quandor::ui::Dialog {
 public:
  enum : int { kDataset = 1170, kLive = 1007, kApply = 3, kUndo = 1357 };

  // The views' messages of one tool: press, drag, release.
  struct ViewMessageIds {
    unsigned press, drag, release;
  };

  DisplayRecord* preview() const { return preview_; }
  bool live() const { return live_ != 0; }

  bool Create() { return quandor::ui::Dialog::Create(); }
  // The application's icon, the dataset taken (false without one), Undo
  // disabled, the placement restored.
  bool OnInitDialog() override;
  // The views' press, drag and release messages of this tool.
  long OnMessage(const quandor::ui::Message& message) override;
  void PostNcDestroy() override { delete this; }

  // What each tool does.
  // Takes the current dataset: 1, or 0 without one (status 28106).
  virtual int TakeCurrentDataset() = 0;
  // Reads the typed values; unreadable text runs Undo when the edit lost
  // the focus. False when the values could not be read.
  virtual bool ReadValues(bool kill_focus) = 0;
  virtual void Apply() = 0;
  virtual void Undo() = 0;
  // Window points of the view: (x, y) the current one, the press point.
  virtual void OnViewPress(int x, int y) = 0;
  virtual void OnViewDrag(int x, int y, int press_x, int press_y) = 0;
  virtual void OnViewRelease(int x, int y, int press_x, int press_y) = 0;
  // Another dataset chosen in the list: a new session on it.
  void OnDatasetSelected();

 protected:
  // Marks a click tool open and ends the frame's click modes; Live, Apply,
  // Undo and the dataset list go to the tool's operations.
  CTransformToolDlg(int template_id, quandor::ui::Window* owner, ViewMessageIds messages);
  // Ends the preview and marks the click tool closed.
  ~CTransformToolDlg() override;

  // Fills the dataset list and returns the current dataset; without one
  // shows 28106 in the status bar and returns null.
  Dataset* CurrentDatasetForTool();
  // A hidden grid outline on `dataset` (layer level 255 when `top_level`).
  void MakePreview(Dataset* dataset, bool top_level);
  // Takes the preview out of its dataset and frees it.
  void FreePreview();
  // The dataset chosen in the list, made current; null when the choice
  // cannot be had.
  Dataset* ChooseSelectedDataset();
  // The press marks the preview under edit and draws it.
  void MarkPreviewPressed();
  // Frames a write of the grid matrix in live mode: the preview is drawn
  // before (erasing) and after (at the new place) `write`.
  void WriteWithPreview(const std::function<void()>& write);
  // After an applied or undone step (extents and transform already
  // updated): redraws the changed displays without the preview, then puts
  // the preview back on `dataset`.
  void RedrawAfterStep(Dataset* dataset);
  // Cancel: a dragged matrix that no step recorded (a drag cut short)
  // gives way to the saved one.
  void DropUnappliedMatrix(Dataset* dataset, const float saved[16]);
  // The Cancel button reads "Close" once a step was made, "Cancel" again
  // after a reset.
  void CancelReadsClose();
  void CancelReadsCancel();
  // Saves the placement, clears the view-tool flag, tells the frame and
  // destroys the window (which deletes this).
  void CloseTool();

  quandor::ui::Window* owner_;
  ViewMessageIds messages_;
  DisplayRecord* preview_ = nullptr;
  int live_ = 0;
};
