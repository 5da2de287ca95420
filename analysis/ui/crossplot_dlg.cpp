/*
 * Plots two fields of a dataset against each other as small crosses, coloured by a third field
 * through a private shader copy. Field ranges set full_, zooming changes window_, and both the
 * drawing and the pointer readout convert through window_. Changing a field, shader or dataset
 * clears the plot until Plot draws it again. A drag on the plot either zooms or chooses a value
 * box, which is shown by a highlighted display record that the dialog holds until Apply or OK
 * leaves it to the dataset. Finish follows DoModal, settles that record and frees the shader copy.
 */
#include "analysis/ui/crossplot_dlg.h"

#include <algorithm>
#include <cstdio>

#include "analysis/ui/selection_export_dlg.h"
#include "dialog_kit/dialog_combos.h"
#include "dialog_kit/dialog_helpers.h"
#include "display/display_record.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/sys/abort_flag.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"
#include "shading/shader.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

constexpr int kTextNoWorkspace = 28106;
constexpr int kTextClose = 28533;
constexpr int kTextExportExtension = 28680;
constexpr int kTextExportDescription = 28681;

std::string crossplot_message(int code) {
  std::string t;
  LoadMessageString(code, t);
  return t;
}

std::string crossplot_g(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// A shader colour (components 0..1) as an opaque pixel 0xFFRRGGBB.
uint32_t crossplot_pixel_colour(const float rgb[3]) {
  // Clamping comes first because converting an out-of-range float to an unsigned integer is
  // undefined. The product is truncated, so (1, 0.5, 0) gives 0xFFFF7F00: 127.5 becomes 127.
  auto byte = [](float c) { return uint32_t(std::clamp(c, 0.0f, 1.0f) * 255.0f); };
  return 0xFF000000u | (byte(rgb[0]) << 16) | (byte(rgb[1]) << 8) | byte(rgb[2]);
}

// Nodes a dataset plots: every node of a structured grid or a point set,
// no more than each field holds.
std::size_t crossplot_node_count(const Dataset* ds, const Field* const* fields, int nfields) {
  if (!ds || !ds->grid || (ds->grid->type != kGridStructured && ds->grid->type != kGridPoints)) return 0;
  long long n = ds->grid->node_count;
  // A null field brings the count to 0 and later fields cannot raise it again, so the plot loop
  // does not reach a null field. With 1000 nodes and fields of 1000, 800 and 1000 values the
  // result is 800.
  for (int i = 0; i < nfields; ++i) n = fields[i] ? std::min<long long>(n, fields[i]->count) : 0;
  return n > 0 ? std::size_t(n) : 0;
}

}  // namespace

CCrossplotDlg::CCrossplotDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  on(kHorizontal, ui::Notify::SelChange, [this] { OnHorizontalChanged(); });
  on(kVertical, ui::Notify::SelChange, [this] { OnVerticalChanged(); });
  on(kColour, ui::Notify::SelChange, [this] { OnColourChanged(); });
  on(kShader, ui::Notify::SelChange, [this] { OnShaderChanged(); });
  on(kDataset, ui::Notify::SelChange, [this] { OnDatasetChanged(); });
  on(kPlot, ui::Notify::Clicked, [this] { OnPlotButton(); });
  on(kSelect, ui::Notify::Clicked, [this] { OnSelect(); });
  on(kZoom, ui::Notify::Clicked, [this] { OnZoom(); });
  on(kFullView, ui::Notify::Clicked, [this] { OnFullView(); });
  on(kApply, ui::Notify::Clicked, [this] { OnApply(); });
  on(kExport, ui::Notify::Clicked, [this] { OnExport(); });
}

CCrossplotDlg::~CCrossplotDlg() {
  // A dialog ended without Finish leaves nothing behind.
  if (selection_display_) DropSelectionDisplay();
  if (shader_copy_) FreeShader(shader_copy_);
}

void CCrossplotDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_combo_string(dx, kColour, m_colourName);
  ui::exchange_combo_string(dx, kShader, m_shaderName);
  ui::exchange_combo_string(dx, kDataset, m_datasetName);
  ui::exchange_combo_string(dx, kHorizontal, m_horizontalName);
  ui::exchange_combo_string(dx, kVertical, m_verticalName);
}

int CCrossplotDlg::Width() const {
  const ui::Control* c = GetDlgItem(kPlotArea);
  return c ? c->rect().width() : 0;
}

int CCrossplotDlg::Height() const {
  const ui::Control* c = GetDlgItem(kPlotArea);
  return c ? c->rect().height() : 0;
}

CrossplotPixel CCrossplotDlg::PixelOf(double a, double b) const { return CrossplotMap(window_, Width(), Height(), a, b); }

bool CCrossplotDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  int status = 0;
  FillDatasetComboByType(GetDlgItem(kDataset), 3, &status);
  VMget_current_dataset(&dataset_, &status);
  // These buttons wait for their preconditions: PlotCrossplot enables Zoom, Full View and, for
  // point sets, Select; a finished selection enables Apply and Export.
  for (int id : {int(kSelect), int(kZoom), int(kFullView), int(kApply), int(kExport)}) EnableDlgItem(id, false);
  selection_rect_ = {};
  SetUpFields();
  Shader* active = nullptr;
  GetActiveShader(&active);
  // copy_of names the shader that the copy stands for. Apply, Finish and the selection display use
  // that pointer and not the copy, which is freed when the dialog is done.
  if (DuplicateShader(&shader_copy_, active) == kStatusSuccess && shader_copy_)
    shader_copy_->copy_of = active ? active : &DefaultShader;
  Shader* head = nullptr;
  GetShaderList(&head);
  FillShaderComboFromList(GetDlgItem(kShader), head, active, &status);
  if (ui::Control* plot = GetDlgItem(kPlotArea)) {
    plot->image().fill(kBackground);
    plot->image_changed();
  }
  RestoreWindowPlacement(this, IDD);
  UpdateData(true);
  return true;
}

// Takes the dataset's current field, or else its first one, for both axes, so both start with the
// same range. Without fields the axis pointers stay null and the window is built from 0 to 0;
// without a dataset the windows keep their old values.
void CCrossplotDlg::SetUpFields() {
  horizontal_ = vertical_ = colour_ = nullptr;
  if (!dataset_) return;
  Field* f = dataset_->current_field;
  if (!f && dataset_->nfields > 0) f = dataset_->fields[0];
  for (int id : {int(kHorizontal), int(kVertical), int(kColour)}) FillAllFieldsCombo(GetDlgItem(id), dataset_, f);
  horizontal_ = vertical_ = f;
  if (!GetSelectedFieldEx(GetDlgItem(kColour), 0, &colour_)) colour_ = f;
  double low = 0.0, high = 0.0;
  if (f) VMfield_range(f, &low, &high);
  window_ = full_ = CrossplotWindowOf(low, high, low, high);
}

void CCrossplotDlg::ResetWindowToFull() { window_ = full_; }

// plotted_ has to be up to date before this call. A structured dataset can be plotted but not
// selected from; the selection is shown as a source-point display.
void CCrossplotDlg::EnableSelect() {
  EnableDlgItem(kSelect, plotted_ && dataset_ && dataset_->type == kGridPoints);
}

void CCrossplotDlg::OnHorizontalChanged() {
  Field* f = nullptr;
  if (!GetSelectedFieldEx(GetDlgItem(kHorizontal), 0, &f) || !f) return;
  horizontal_ = f;
  double low = 0.0, high = 0.0;
  VMfield_range(f, &low, &high);
  // The zero y limits are fillers, as just the x half of the result is used. Copying both axes of
  // full_ into window_ also drops a zoom on the other axis.
  const CrossplotWindow w = CrossplotWindowOf(low, high, 0, 0);
  full_.x_min = w.x_min;
  full_.x_range = w.x_range;
  window_.x_min = full_.x_min;
  window_.x_range = full_.x_range;
  window_.y_min = full_.y_min;
  window_.y_range = full_.y_range;
  ClearPlot();
  UpdateData(true);
}

void CCrossplotDlg::OnVerticalChanged() {
  Field* f = nullptr;
  if (!GetSelectedFieldEx(GetDlgItem(kVertical), 0, &f) || !f) return;
  vertical_ = f;
  double low = 0.0, high = 0.0;
  VMfield_range(f, &low, &high);
  const CrossplotWindow w = CrossplotWindowOf(0, 0, low, high);
  full_.y_min = w.y_min;
  full_.y_range = w.y_range;
  window_ = full_;
  ClearPlot();
  UpdateData(true);
}

void CCrossplotDlg::OnColourChanged() {
  Field* f = nullptr;
  if (GetSelectedFieldEx(GetDlgItem(kColour), 0, &f) && f) colour_ = f;
  ResetWindowToFull();
  ClearPlot();
  UpdateData(true);
}

void CCrossplotDlg::OnShaderChanged() {
  // The call returns the copy to use from here on, so the member must take the result and not keep
  // the old pointer.
  shader_copy_ = SyncShaderCopyWithCombo(GetDlgItem(kShader), shader_copy_);
  ResetWindowToFull();
  ClearPlot();
  UpdateData(true);
}

void CCrossplotDlg::OnDatasetChanged() {
  Dataset* ds = nullptr;
  int status = 0;
  GetSelectedDataset(GetDlgItem(kDataset), &ds, &status);
  if (!ds) return;
  // The plot is cleared while dataset_ still names the old dataset, so the selection's display is
  // removed before the switch.
  ClearPlot();
  dataset_ = ds;
  VMset_current_dataset(ds, &status);
  SetUpFields();
  EnableSelect();
  UpdateData(true);
}

// Returns the dialog to its unplotted state. The selection rectangle is just forgotten, not
// inverted back, because filling the image wipes it. Nothing is done before a first plot, since a
// selection needs a plotted image.
void CCrossplotDlg::ClearPlot() {
  if (!plotted_) return;
  selection_present_ = false;
  DropSelectionDisplay();
  selection_rect_ = {};
  plotted_ = false;
  dragging_ = false;
  if (ui::Control* plot = GetDlgItem(kPlotArea)) {
    plot->image().fill(kBackground);
    plot->image_changed();
  }
  for (int id : {int(kHorizontalMinimumLabel), int(kHorizontalMaximumLabel), int(kVerticalMinimumLabel),
                 int(kVerticalMaximumLabel), int(kReadout)})
    SetDlgItemText(id, "");
  for (int id : {int(kZoom), int(kFullView), int(kSelect), int(kApply), int(kExport)}) EnableDlgItem(id, false);
}

void CCrossplotDlg::Plot() {
  ClearPlot();
  quandor::views::begin_interruptible(2);
  PlotCrossplot();
  quandor::views::end_interruptible();
}

void CCrossplotDlg::OnPlotButton() { Plot(); }

void CCrossplotDlg::PlotCrossplot() {
  // Node coordinates are shown in working units, as everywhere else.
  SetDlgItemText(kHorizontalMinimumLabel, crossplot_g("%1.5G", CrossplotShownValue(horizontal_, window_.x_min)));
  SetDlgItemText(kHorizontalMaximumLabel, crossplot_g("%1.5G", CrossplotShownValue(horizontal_, window_.x_max())));
  SetDlgItemText(kVerticalMinimumLabel, crossplot_g("%1.5G", CrossplotShownValue(vertical_, window_.y_min)));
  SetDlgItemText(kVerticalMaximumLabel, crossplot_g("%1.5G", CrossplotShownValue(vertical_, window_.y_max())));
  // Set before the final EnableSelect, which tests it, and left set after an interrupted loop.
  plotted_ = true;
  ui::Control* plot = GetDlgItem(kPlotArea);
  if (plot) {
    ui::ImageCanvas& image = plot->image();
    image.fill(kBackground);
    const Field* fields[3] = {horizontal_, vertical_, colour_};
    const std::size_t n = crossplot_node_count(dataset_, fields, 3);
    const int w = image.width(), h = image.height();
    for (std::size_t i = 0; i < n; ++i) {
      // The flag is read at node 0 and then once per 16384 nodes, which keeps the check cheap; the
      // crosses drawn so far remain.
      if ((i & 0x3FFF) == 0 && g_abortRequested.load(std::memory_order_relaxed)) break;
      const double a = horizontal_->get_value(horizontal_, i);
      const double b = vertical_->get_value(vertical_, i);
      if (!CrossplotInWindow(window_, a, b)) continue;
      const CrossplotPixel p = CrossplotMap(window_, w, h, a, b);
      float rgb[3] = {0, 0, 0};
      ShaderColorOfValue(shader_copy_ ? shader_copy_ : &DefaultShader, float(colour_->get_value(colour_, i)), rgb);
      const uint32_t c = crossplot_pixel_colour(rgb);
      // A small cross: the centre pixel stays.
      image.set_pixel(p.x, p.y - 1, c);
      image.set_pixel(p.x - 1, p.y, c);
      image.set_pixel(p.x, p.y + 1, c);
      image.set_pixel(p.x + 1, p.y, c);
    }
    plot->image_changed();
  }
  EnableDlgItem(kZoom, true);
  EnableDlgItem(kFullView, true);
  EnableSelect();
}

// The corners may come in either order. Press (10, 20) and pointer (4, 25) give left 4, top 20,
// right 11, bottom 26, which is 7 by 6 pixels; a press without movement gives one pixel, not an
// empty rectangle.
ui::Rect CCrossplotDlg::BandRect(ui::Point a, ui::Point b) const {
  // Both corners belong to the rectangle.
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1};
}

// Drawing the same rectangle twice restores the pixels. A band therefore has to be removed with
// exactly the corners it was drawn with, on the same image.
void CCrossplotDlg::InvertRect(const ui::Rect& r) {
  ui::Control* plot = GetDlgItem(kPlotArea);
  if (!plot || r.right <= r.left || r.bottom <= r.top) return;
  DrawXorRect(&plot->image(), r.left, r.top, r.right, r.bottom);
  plot->image_changed();
}

// Turns the client position into plot pixels and values. Outside the plot it clears inside_ but
// leaves last_, the pointer values and a drawn band as they were, and OnLButtonUp relies on last_
// to remove that band.
void CCrossplotDlg::Readout(ui::Point client) {
  const ui::Control* plot = GetDlgItem(kPlotArea);
  if (!plot) return;
  const int lx = client.x - plot->rect().left, ly = client.y - plot->rect().top;
  if (lx < 0 || ly < 0 || lx >= Width() || ly >= Height()) {
    SetDlgItemText(kReadout, "");
    inside_ = false;
    return;
  }
  if (dragging_) {
    InvertRect(BandRect(press_, last_));
    last_ = {lx, ly};
    InvertRect(BandRect(press_, last_));
  }
  inside_ = true;
  // The pointer values stay in the units of window_, for zooming and selecting; just the text
  // below is converted by CrossplotShownValue.
  CrossplotReadout(window_, Width(), Height(), lx, ly, pointer_a_, pointer_b_);
  char buf[96];
  std::snprintf(buf, sizeof buf, "X %1.6G Y %1.6G", CrossplotShownValue(horizontal_, pointer_a_),
                CrossplotShownValue(vertical_, pointer_b_));
  SetDlgItemText(kReadout, buf);
}

void CCrossplotDlg::OnMouseMove(unsigned, ui::Point client) { Readout(client); }

void CCrossplotDlg::EraseSelectionRect() {
  if (selection_rect_.right <= selection_rect_.left) return;
  InvertRect(selection_rect_);
  selection_rect_ = {};
}

void CCrossplotDlg::DropSelectionDisplay() {
  if (!selection_display_) return;
  DisplayRecord* d = selection_display_;
  // The record leaves the display list before it is freed. After Apply the member is null, so a
  // display left to the dataset is not freed here.
  selection_display_ = nullptr;
  d->flags &= ~(kDisplayHighlighted | kDisplayVisible);
  d->flags |= kDisplayChanged;
  VMremove_display(d);
  VMfree_display(d);
  quandor::views::redraw_all();
}

// Unlike ClearPlot this keeps the crosses, so the rectangle has to be inverted away.
void CCrossplotDlg::ForgetSelection() {
  EraseSelectionRect();
  DropSelectionDisplay();
  selection_present_ = false;
  EnableDlgItem(kApply, false);
  EnableDlgItem(kExport, false);
}

void CCrossplotDlg::OnZoom() {
  if (selection_present_) ForgetSelection();
  select_mode_ = false;
  zoom_mode_ = true;
}

void CCrossplotDlg::OnFullView() {
  zoom_mode_ = false;
  ResetWindowToFull();
  Plot();
}

void CCrossplotDlg::OnSelect() {
  if (selection_present_) ForgetSelection();
  EnableDlgItem(kApply, false);
  EnableDlgItem(kExport, false);
  zoom_mode_ = false;
  select_mode_ = true;
}

void CCrossplotDlg::OnMouseLButtonDown(unsigned, ui::Point client) {
  if (!zoom_mode_ && !select_mode_) return;
  if (dragging_) return;
  // This sets inside_ and the pointer values for the press point. dragging_ is still false, so no
  // band is drawn yet.
  Readout(client);
  if (!inside_) return;
  const ui::Control* plot = GetDlgItem(kPlotArea);
  press_ = {client.x - plot->rect().left, client.y - plot->rect().top};
  press_a_ = pointer_a_;
  press_b_ = pointer_b_;
  dragging_ = true;
  SetCapture();
  // The first band is one pixel at the press point; Readout expects a drawn band at last_ to
  // remove at each move.
  last_ = press_;
  InvertRect(BandRect(press_, last_));
}

void CCrossplotDlg::EndDrag() {
  dragging_ = false;
  ReleaseCapture();
}

void CCrossplotDlg::OnLButtonUp(unsigned, ui::Point client) {
  if (!dragging_) return;
  // Readout runs first so that, inside the plot, last_ and the values belong to the release point.
  // A release outside the plot or on the press pixel cancels; otherwise the armed mode decides.
  Readout(client);
  const bool same_point = inside_ && last_.x == press_.x && last_.y == press_.y;
  if (!inside_ || same_point) {
    // Nothing chosen: the band goes, the modes end, the window stays.
    InvertRect(BandRect(press_, last_));
    EndDrag();
    select_mode_ = zoom_mode_ = false;
    return;
  }
  if (zoom_mode_) {
    EndDrag();
    // The band needs no erasing here, because Plot fills the image again.
    window_ = CrossplotZoom(window_, press_a_, press_b_, pointer_a_, pointer_b_);
    zoom_mode_ = false;
    Plot();
    return;
  }
  if (select_mode_) {
    EndDrag();
    box_ = CrossplotBoxOf(press_a_, press_b_, pointer_a_, pointer_b_);
    // The band stays on the image as the selection rectangle.
    selection_rect_ = BandRect(press_, last_);
    select_mode_ = false;
    selection_present_ = true;
    EnableDlgItem(kApply, true);
    EnableDlgItem(kExport, true);
    CreateSelectionDisplay();
    return;
  }
  EndDrag();
}

void CCrossplotDlg::CreateSelectionDisplay() {
  DropSelectionDisplay();
  if (!dataset_) return;
  DisplayRecord* d = nullptr;
  int status = 0;
  // On an early return the box stays chosen and Export still works from box_, without a
  // highlighted display.
  if (VMcreate_display(kDisplaySourcePoints, dataset_, &d, &status) != kStatusSuccess || !d) return;
  if (VMadd_display(dataset_, d, &status) != kStatusSuccess) {
    VMfree_display(d);
    return;
  }
  if (SourcePointParams* p = VMdisplay_params<SourcePointParams>(d)) {
    p->crossplot = 1;  // no value-range test: the rectangle decides
    p->weight_max /= 2;
    p->weight_min = p->weight_max;  // every mark of one size
    p->select_range[0][0] = box_.x_low;
    p->select_range[0][1] = box_.x_high;
    p->select_range[1][0] = box_.y_low;
    p->select_range[1][1] = box_.y_high;
    p->shade_field = colour_;
    p->select_field[0] = horizontal_;
    p->select_field[1] = vertical_;
  }
  // The display may outlive the dialog, so it gets the original shader and not the copy.
  if (shader_copy_ && shader_copy_->copy_of) d->shader = shader_copy_->copy_of;
  d->flags |= kDisplayHighlighted | kDisplayHighlightDrawn;
  d->flags &= ~kDisplayVisible;
  selection_display_ = d;
  quandor::views::redraw_all();
}

void CCrossplotDlg::OnApply() {
  if (shader_copy_ && shader_copy_->copy_of) SetActiveShader(shader_copy_->copy_of);
  if (selection_display_) {
    selection_display_->flags &= ~kDisplayHighlighted;
    selection_display_->flags |= kDisplayVisible | kDisplayChanged;
    // Clearing the pointer keeps later clean-up from freeing the display. selection_present_ stays
    // set, so Export remains usable.
    selection_display_ = nullptr;  // the dataset keeps it
  }
  quandor::views::redraw_all();
  SetDlgItemText(ui::kIdCancel, crossplot_message(kTextClose));
}

void CCrossplotDlg::OnExport() {
  if (!selection_present_) return;
  const std::string extension = crossplot_message(kTextExportExtension);
  const std::string description = crossplot_message(kTextExportDescription);
  CSelectionExportDlg chooser(extension, description + " (*." + extension + ")|*." + extension + "||",
                              ui::kOfnHideReadOnly | ui::kOfnOverwritePrompt | ui::kOfnShowHelp |
                                  ui::kOfnPathMustExist);
  chooser.m_choice = export_inside_ ? CSelectionExportDlg::kInside : CSelectionExportDlg::kOutside;
  if (chooser.DoModal() != ui::kIdOk) return;
  export_path_ = chooser.GetPathName();
  export_inside_ = chooser.m_choice == CSelectionExportDlg::kInside;
  if (!SaveSelectedCells(dataset_, horizontal_, vertical_, box_, export_inside_, export_path_.c_str()))
    ShowMessage(kMsgExchangeNotWritten, kShowMessageBox, 0, "%s", export_path_.c_str());
}

void CCrossplotDlg::OnOK() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnOK();
}

void CCrossplotDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnCancel();
}

// OK does what Apply does; any other result drops a selection display not yet applied, while those
// applied earlier stay. The shader copy is freed last, since copy_of is read from it, and nulled
// so that the destructor does not free it again.
void CCrossplotDlg::Finish(int result) {
  if (result == ui::kIdOk) {
    if (shader_copy_ && shader_copy_->copy_of) SetActiveShader(shader_copy_->copy_of);
    if (selection_display_) {
      selection_display_->flags &= ~kDisplayHighlighted;
      selection_display_->flags |= kDisplayVisible | kDisplayChanged;
      selection_display_ = nullptr;
    }
    quandor::views::redraw_all();
  } else {
    DropSelectionDisplay();
  }
  if (shader_copy_) FreeShader(shader_copy_);
  shader_copy_ = nullptr;
}

void OnCrossplot() {
  Dataset* ds = nullptr;
  int status = 0;
  if (VMget_current_dataset(&ds, &status) != kStatusSuccess || !ds) {
    ShowStatus(kTextNoWorkspace, kShowStatusBar);
    return;
  }
  CCrossplotDlg dialog;
  dialog.Finish(dialog.DoModal());
}
