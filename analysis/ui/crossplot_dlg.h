// The crossplot dialog (template 200, command 32811): for every node of a
// structured or point dataset one attribute against another, each node a
// small cross of four pixels coloured by a third attribute through a
// working copy of a shader. The plot is the image control 1407, which the
// dialog writes; the rubber band and the selection rectangle are inverted
// on it. The user zooms into a rectangle, goes back to the full view, and
// for point datasets selects the points inside a rectangle: the selection
// becomes a source-point display (kind 20) restricted to the rectangle,
// highlighted in the views while the dialog runs and kept by OK or Apply,
// and can be written to a text file (CSelectionExportDlg, Export).
//
// The values are mapped by analysis/inspect/crossplot.h. A repaint shows
// the image as it stands: the selection and its display stay.
#pragma once

#include <string>

#include "analysis/inspect/crossplot.h"
#include "platform/ui/core/dialog.h"

struct Dataset;
struct DisplayRecord;
struct Field;
struct Shader;

class CCrossplotDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 200;
  enum : int {
    kApply = 3,
    kVertical = 1162,
    kDataset = 1170,
    kReadout = 1288,
    kVerticalMaximumLabel = 1379,
    kVerticalMinimumLabel = 1384,
    kHorizontal = 1404,
    kColour = 1405,
    kShader = 1406,
    kPlotArea = 1407,
    kPlot = 1408,
    kSelect = 1409,
    kZoom = 1410,
    kFullView = 1411,
    kHorizontalMinimumLabel = 1445,
    kHorizontalMaximumLabel = 1446,
    kExport = 1495,
  };
  // Pixels of the plot before anything is drawn.
  static constexpr uint32_t kBackground = 0xFFFFFFFFu;

  explicit CCrossplotDlg(quandor::ui::Window* parent = nullptr);
  ~CCrossplotDlg() override;

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnMouseLButtonDown(unsigned keys, quandor::ui::Point client) override;
  void OnLButtonUp(unsigned keys, quandor::ui::Point client) override;
  void OnMouseMove(unsigned keys, quandor::ui::Point client) override;

  // Draws the scatter into the plot image.
  void PlotCrossplot();

  // Members bound to the combo boxes (selected text).
  std::string m_colourName, m_shaderName, m_datasetName, m_horizontalName, m_verticalName;

  Dataset* dataset() const { return dataset_; }
  Field* horizontal_field() const { return horizontal_; }
  Field* vertical_field() const { return vertical_; }
  Field* colour_field() const { return colour_; }
  Shader* working_shader() const { return shader_copy_; }
  bool plotted() const { return plotted_; }
  bool zoom_mode() const { return zoom_mode_; }
  bool select_mode() const { return select_mode_; }
  bool selection_present() const { return selection_present_; }
  const CrossplotWindow& plot_window() const { return window_; }
  const CrossplotWindow& full_window() const { return full_; }
  const CrossplotBox& selection_box() const { return box_; }
  // The selection display while the dialog holds it (null after Apply).
  DisplayRecord* selection_display() const { return selection_display_; }
  // The selection rectangle in the plot control's pixels (left, top,
  // right, bottom; right and bottom one past), empty when none.
  const quandor::ui::Rect& selection_rect() const { return selection_rect_; }
  // The pixel of (a, b) in the plot control, and whether it is inside the
  // window shown.
  CrossplotPixel PixelOf(double a, double b) const;
  // Export's last choices: the file and whether the inside was written.
  const std::string& export_path() const { return export_path_; }
  bool export_inside() const { return export_inside_; }

  // What the command does when the dialog ended: with OK the working
  // copy's source becomes the active shader; a selection display stays
  // (visible, not highlighted) after OK, and is removed and freed
  // otherwise; the working copy is freed. Called by OnCrossplot.
  void Finish(int result);

 private:
  void SetUpFields();
  void OnHorizontalChanged();
  void OnVerticalChanged();
  void OnColourChanged();
  void OnShaderChanged();
  void OnDatasetChanged();
  void OnPlotButton();
  void OnSelect();
  void OnZoom();
  void OnFullView();
  void OnApply();
  void OnExport();
  void Plot();
  void ClearPlot();
  void ResetWindowToFull();
  void EnableSelect();
  // Pointer readout for a point of the dialog; sets inside_ and the data
  // coordinates, moves the rubber band while dragging.
  void Readout(quandor::ui::Point client);
  void InvertRect(const quandor::ui::Rect& r);
  quandor::ui::Rect BandRect(quandor::ui::Point a, quandor::ui::Point b) const;
  void EraseSelectionRect();
  void DropSelectionDisplay();
  // Erases the selection rectangle and its display and disables Apply and
  // Export.
  void ForgetSelection();
  void CreateSelectionDisplay();
  void EndDrag();
  int Width() const;
  int Height() const;

  Dataset* dataset_ = nullptr;
  Field* horizontal_ = nullptr;
  Field* vertical_ = nullptr;
  Field* colour_ = nullptr;
  Shader* shader_copy_ = nullptr;
  bool plotted_ = false;
  CrossplotWindow window_, full_;
  double pointer_a_ = 0.0, pointer_b_ = 0.0;
  double press_a_ = 0.0, press_b_ = 0.0;
  CrossplotBox box_;
  DisplayRecord* selection_display_ = nullptr;
  bool select_mode_ = false, zoom_mode_ = false, selection_present_ = false;
  quandor::ui::Point press_{}, last_{};  // in the plot control's pixels
  bool dragging_ = false, inside_ = false;
  quandor::ui::Rect selection_rect_{};
  std::string export_path_;
  bool export_inside_ = true;
};

// Command 32811: the crossplot of the current dataset; without a workspace
// or a current dataset message 28106 in the status bar.
void OnCrossplot();
