/*
 * Runs three dialogs on the views: a probe that reads field values at one node of a structured
 * grid, a stereo separation setting, and a grid of cells that switches the 64 layers of a view.
 * The probe keeps its node in i_, j_ and k_ with a copy in node_copy_, and each change is passed
 * on to the slice, probe-line and block displays. The stereo dialog edits its own value and writes
 * the global one on OK. The layer dialog edits mask_ and hands it to the active view on Apply or
 * when it ends; it runs modeless when it has an owner and modal otherwise.
 */
#include "views/tools/view_dialogs.h"

#include <algorithm>
#include <cstdio>

#include "dialog_kit/dialog_combos.h"
#include "dialog_kit/dialog_helpers.h"
#include "display/display_record.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/status.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"
#include "views/ogl_view.h"
#include "views/ogl_view_list.h"
#include "views/tools/view_tools.h"
#include "views/view_settings.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

constexpr int kViewDialogSuccess = 28433;

// Tests the type on both the dataset and its grid before the downcast, so callers need only check
// for null. A null dataset also gives null.
const StructuredGrid* structured_grid(const Dataset* d) {
  if (!d || d->type != kGridStructured || !d->grid || d->grid->type != kGridStructured) return nullptr;
  return static_cast<const StructuredGrid*>(d->grid);
}

// The outline cache is marked invalid together with the change flag, since an outline kept from
// the former node or slice would no longer match. Null is accepted.
void mark_changed(DisplayRecord* d) {
  if (!d) return;
  d->flags |= kDisplayChanged;
  d->flags &= ~static_cast<std::uint32_t>(kDisplayOutlineCacheValid);
}

void draw_all(DisplayRecord* d) {
  if (d) COglViewList::DrawObjectInAllViews(d);
}

}  // namespace

// Probe dialog --------------------------------------------------------------------

// The dialog's rows and slice choices name the node's axes as Dataset
// Information and the slice dialogs do: I the grid's slowest dimension
// (slice AXIS 2), J the middle one (1), K the fastest (0).
CProbeDlg::CProbeDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  const int radios[3] = {kSliceI, kSliceJ, kSliceK};
  for (int c = 0; c < 3; ++c) on(radios[c], ui::Notify::Clicked, [this, c] { OnSliceAxis(c); });
  const int edits[3] = {kEditI, kEditJ, kEditK};
  const int bars[3] = {kBarI, kBarJ, kBarK};
  // A typed value is sent through OnHScroll as if the thumb had been dragged there, so typing and
  // scrolling update the bar, node and displays by the same path. The array of bar ids is captured
  // by value because the handler outlives the constructor.
  for (int a = 0; a < 3; ++a)
    on(edits[a], ui::Notify::KillFocus, [this, a, bars] {
      UpdateData(true);
      const int value = a == 0 ? i_ : a == 1 ? j_ : k_;
      OnHScroll(ui::kSbThumbTrack, value, GetDlgItem(bars[a]));
    });
  on(kDataset, ui::Notify::SelChange, [this] { OnDatasetChanged(); });
}

// Call this before the dialog opens, as OnInitDialog closes it again if one of the three displays
// is null. The displays are freed when the user picks another dataset, so the pointers passed in
// must not be used after that.
void CProbeDlg::SetProbe(Dataset* dataset, DisplayRecord* slice, DisplayRecord* probe_lines, DisplayRecord* block) {
  dataset_ = dataset;
  slice_ = slice;
  probe_ = probe_lines;
  block_ = block;
}

// Each range check follows the exchange of its own edit. The upper limits come from SetUp and are
// the last valid node indices of the current grid.
void CProbeDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_combo_string(dx, kDataset, dataset_name_);
  ui::exchange_text(dx, kEditI, i_);
  ui::validate_range(dx, i_, range_[0][0], range_[0][1]);
  ui::exchange_text(dx, kEditJ, j_);
  ui::validate_range(dx, j_, range_[1][0], range_[1][1]);
  ui::exchange_text(dx, kEditK, k_);
  ui::validate_range(dx, k_, range_[2][0], range_[2][1]);
  ui::exchange_radio(dx, kSliceI, slice_axis_);
  ui::exchange_text(dx, kTextX, x_text_);
  ui::exchange_text(dx, kTextY, y_text_);
  ui::exchange_text(dx, kTextZ, z_text_);
}

// The dialog cannot work without a structured dataset and its three
// displays: it keeps the status, shows it and closes.
bool CProbeDlg::Abandon(int status) {
  status_ = status;
  ShowStatus(status, kShowStatusBar);
  EndDialog(ui::kIdCancel);
  return false;
}

bool CProbeDlg::OnInitDialog() {
  FillDialogListsFromResource(this, IDD);
  status_ = kViewDialogSuccess;
  // Two different statuses: one for a dataset that is not structured, the other for no dataset at
  // all.
  if (!structured_grid(dataset_)) return Abandon(dataset_ ? 28259 : 28104);
  if (!slice_ || !probe_ || !block_) return Abandon(28094);
  // The name may be null, and a std::string cannot be built from a null pointer.
  dataset_name_ = dataset_->name ? dataset_->name : "";
  SetUp();
  int st = kViewDialogSuccess;
  FillDatasetComboByType(GetDlgItem(kDataset), 0, &st);
  if (ui::Control* combo = GetDlgItem(kDataset)) combo->set_cur_sel(combo->find_string_exact(-1, dataset_name_));
  draw_all(slice_);
  draw_all(block_);
  UpdateProbeLines();
  UpdatePositionTexts();
  RestoreWindowPlacement(this, IDD);
  return ui::Dialog::OnInitDialog();
}

// Fits the controls and the three displays to the current dataset. It reads the parameters of the
// slice and probe displays without a null test, so they must exist before the call.
void CProbeDlg::SetUp() {
  const StructuredGrid* g = structured_grid(dataset_);
  if (!g) return;
  range_[0][1] = static_cast<int>(g->dims[2]) - 1;
  range_[1][1] = static_cast<int>(g->dims[1]) - 1;
  range_[2][1] = static_cast<int>(g->dims[0]) - 1;
  const int labels[3] = {kMaxI, kMaxJ, kMaxK};
  for (int a = 0; a < 3; ++a) SetDlgItemText(labels[a], std::to_string(range_[a][1]));
  i_ = std::clamp(i_, 0, range_[0][1]);
  j_ = std::clamp(j_, 0, range_[1][1]);
  k_ = std::clamp(k_, 0, range_[2][1]);
  node_copy_[0] = i_, node_copy_[1] = j_, node_copy_[2] = k_;
  const int bars[3] = {kBarI, kBarJ, kBarK};
  for (int a = 0; a < 3; ++a)
    if (ui::Control* bar = GetDlgItem(bars[a])) {
      bar->set_scroll_range(range_[a][0], range_[a][1]);
      bar->set_scroll_pos(node_copy_[a]);
    }
  for (DisplayRecord* d : {slice_, probe_, block_}) VMadd_display(dataset_, d, nullptr);
  FillValueList();
  VMdisplay_params<ProbeParams>(probe_)->planes = static_cast<std::uint8_t>(slice_axis_);
  auto* sp = VMdisplay_params<SliceParams>(slice_);
  sp->index = static_cast<std::uint32_t>(node_copy_[slice_axis_]);
  sp->axis = static_cast<std::uint8_t>(2 - slice_axis_);
  MarkSliceChanged();
  UpdateBlock();
  UpdatePositionTexts();
  draw_all(slice_);
}

void CProbeDlg::MarkSliceChanged() { mark_changed(slice_); }

void CProbeDlg::FillValueList() {
  ui::Control* list = GetDlgItem(kValues);
  const StructuredGrid* g = structured_grid(dataset_);
  if (!list || !g) return;
  list->send_message(ui::kLcEmpty, 8);
  // The node number in storage order, K running fastest. With dims[0] 10 and dims[1] 20, node I 1,
  // J 2, K 3 is (1 x 20 + 2) x 10 + 3 = 223.
  const std::size_t node = (static_cast<std::size_t>(i_) * g->dims[1] + static_cast<std::size_t>(j_)) * g->dims[0] +
                           static_cast<std::size_t>(k_);
  int row = 0;
  for (int f = 0; f < dataset_->nfields; ++f) {
    const Field* field = dataset_->fields[f];
    // Coordinate fields are left out, so the row number counts inserted rows and not fields.
    if (!field || (field->flags & kFieldCoordinate)) continue;
    // A field without a reader, or with fewer values than the node number needs, is listed with 0.
    const double value = field->get_value && node < static_cast<std::size_t>(field->count)
                             ? field->get_value(field, node) : 0.0;
    char text[512];
    std::snprintf(text, sizeof text, "%s\t%lf", field->name, value);
    list->send_message(ui::kLcInsertRow, static_cast<uintptr_t>(row++), std::string_view(text));
  }
}

// Reads node_copy_ and not i_, j_ and k_, so a new node must be copied there before this call.
void CProbeDlg::UpdateProbeLines() {
  if (!probe_) return;
  // The probe-lines display names the axes as the drawing routines do (i
  // the fastest): its probe k is the node's I, its probe i the node's K.
  auto* p = VMdisplay_params<ProbeParams>(probe_);
  p->probe_k = static_cast<std::uint32_t>(node_copy_[0]);
  p->probe_j = static_cast<std::uint32_t>(node_copy_[1]);
  p->probe_i = static_cast<std::uint32_t>(node_copy_[2]);
  mark_changed(probe_);
  draw_all(probe_);
}

void CProbeDlg::UpdateBlock() {
  if (!block_) return;
  // The node's I, J and K are the block's: I the slowest dimension.
  IndexBlock& b = VMdisplay_params<BlockParams>(block_)->block;
  // Start and end are equal on each axis, which shrinks the block to the single probed node.
  b.i0 = b.i1 = static_cast<std::uint32_t>(i_);
  b.j0 = b.j1 = static_cast<std::uint32_t>(j_);
  b.k0 = b.k1 = static_cast<std::uint32_t>(k_);
  mark_changed(block_);
  draw_all(block_);
}

void CProbeDlg::UpdatePositionTexts() {
  const StructuredGrid* g = structured_grid(dataset_);
  if (g) {
    const std::size_t node = (static_cast<std::size_t>(i_) * g->dims[1] + static_cast<std::size_t>(j_)) *
                                 g->dims[0] + static_cast<std::size_t>(k_);
    // Where the node stands, in double precision: a place far from the
    // storage origin shows all its digits.
    double point[3];
    VMgrid_node_place(g, node, point);
    char x[kPointTextSize] = "", y[kPointTextSize] = "", z[kPointTextSize] = "";
    std::string design;
    GetActiveDesignFile(design);
    VMformat_point(x, y, z, point, design.c_str(), nullptr);
    // The texts are kept in the members as well as the controls, because a later UpdateData(false)
    // writes the members back and would otherwise restore the old position.
    x_text_ = x, y_text_ = y, z_text_ = z;
    SetDlgItemText(kTextX, x_text_);
    SetDlgItemText(kTextY, y_text_);
    SetDlgItemText(kTextZ, z_text_);
  }
  // Refreshes the probe lines too, so a caller that updates the texts needs no separate call for
  // them.
  UpdateProbeLines();
}

// End-of-scroll and thumb-release codes are dropped, as the tracking codes before them have
// already moved the node. A null bar is ignored, which also covers an edit whose bar is absent.
void CProbeDlg::OnHScroll(int code, int position, ui::Control* bar) {
  if (!bar || code == ui::kSbEndScroll || code == ui::kSbThumbPosition) return;
  const int bars[3] = {kBarI, kBarJ, kBarK};
  for (int a = 0; a < 3; ++a) {
    if (bar->id() != bars[a]) continue;
    StepScrollBar(code, position, bar, range_[a][0], range_[a][1]);
    const int value = bar->scroll_pos();
    (a == 0 ? i_ : a == 1 ? j_ : k_) = value;
    node_copy_[a] = value;
    if (slice_) {
      auto* sp = VMdisplay_params<SliceParams>(slice_);
      // The slice follows the bar only when it lies across that bar's axis. The J bar has a of 1,
      // so it moves the slice when the slice axis is 1 and leaves it alone otherwise.
      if (sp->axis == 2 - a && sp->index != static_cast<std::uint32_t>(value))
        sp->index = static_cast<std::uint32_t>(value);
    }
    FillValueList();
  }
  MarkSliceChanged();
  UpdateBlock();
  draw_all(slice_);
  UpdatePositionTexts();
  // Writes the new node back to the edits, after the position texts have been renewed.
  UpdateData(false);
}

// Turns the slice to another axis and passes it through the current node. For node I 3, J 5, K 7,
// choosing J gives index 5 on axis 1.
void CProbeDlg::OnSliceAxis(int choice) {
  slice_axis_ = choice;
  CheckRadioButton(kSliceI, kSliceK, choice == 0 ? kSliceI : choice == 1 ? kSliceJ : kSliceK);
  if (probe_) VMdisplay_params<ProbeParams>(probe_)->planes = static_cast<std::uint8_t>(choice);
  if (slice_) {
    auto* sp = VMdisplay_params<SliceParams>(slice_);
    sp->index = static_cast<std::uint32_t>(choice == 0 ? i_ : choice == 1 ? j_ : k_);
    sp->axis = static_cast<std::uint8_t>(2 - choice);
  }
  MarkSliceChanged();
  draw_all(slice_);
  draw_all(block_);
  UpdateProbeLines();
  UpdatePositionTexts();
}

// Walks over the addresses of the members so that each one can be set to null, which makes a
// second call harmless.
void CProbeDlg::FreeDisplays() {
  for (DisplayRecord** d : {&slice_, &probe_, &block_}) {
    if (!*d) continue;
    VMremove_display(*d);
    VMfree_display(*d);
    *d = nullptr;
  }
}

// The choice is checked before anything is freed, so a refused dataset closes the dialog with the
// old displays still in place.
void CProbeDlg::OnDatasetChanged() {
  UpdateData(true);
  Dataset* chosen = nullptr;
  int st = kViewDialogSuccess;
  GetSelectedDataset(GetDlgItem(kDataset), &chosen, &st);
  // A failed lookup leaves nothing to probe: close with its status.
  if (st != kViewDialogSuccess || !chosen) return Abandon(st != kViewDialogSuccess ? st : 28034), void();
  // The trailing void() discards the bool from Abandon, so it can be returned from a handler that
  // returns nothing.
  if (!structured_grid(chosen)) return Abandon(28259), void();
  VMset_current_dataset(chosen, nullptr);
  FreeDisplays();
  dataset_ = chosen;
  status_ = kViewDialogSuccess;
  const int kinds[3] = {kDisplaySlice, kDisplayProbeLines, kDisplayBlock};
  DisplayRecord** slots[3] = {&slice_, &probe_, &block_};
  for (int n = 0; n < 3; ++n) {
    DisplayRecord* d = nullptr;
    int cs = kViewDialogSuccess;
    VMcreate_display(kinds[n], chosen, &d, &cs);
    if (!d) {
      // If one display cannot be made, those created earlier in the loop are freed before the
      // dialog closes with the creation status.
      FreeDisplays();
      return Abandon(cs), void();
    }
    d->flags |= kDisplayHighlighted;
    d->flags &= ~static_cast<std::uint32_t>(kDisplayVisible);
    d->level = 255;
    *slots[n] = d;
  }
  VMdisplay_params<SliceParams>(slice_)->shade_field = nullptr;
  VMdisplay_params<BlockParams>(block_)->shade_field = nullptr;
  // All three slots are filled by now, as SetUp requires; it attaches the new displays and sets
  // their node, slice and block.
  SetUp();
  UpdateData(false);
}

void CProbeDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnCancel();
}

// Stereo separation dialog ---------------------------------------------------------

CStereoSeparationDlg::CStereoSeparationDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  on(kEdit, ui::Notify::KillFocus, [this] {
    // A text that fails the exchange leaves position_ as it was, and the bar is set to that last
    // accepted position.
    if (UpdateData(true)) position_ = PositionOfSeparation(separation_);
    item(kBar).set_scroll_pos(position_);
  });
  on(kReset, ui::Notify::Clicked, [this] {
    // This dialog writes the global value only in OnOK, so Reset returns to the separation in
    // force before the edits.
    separation_ = g_stereoSeparation;
    position_ = PositionOfSeparation(separation_);
    item(kBar).set_scroll_pos(position_);
    UpdateData(false);
  });
}

int CStereoSeparationDlg::PositionOfSeparation(double separation) { return static_cast<int>(separation * 20); }
double CStereoSeparationDlg::SeparationOfPosition(int position) { return position * 0.05; }

void CStereoSeparationDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_text(dx, kEdit, separation_);
  ui::validate_range(dx, separation_, 0.0, 8.0);
}

bool CStereoSeparationDlg::OnInitDialog() {
  separation_ = g_stereoSeparation;
  position_ = PositionOfSeparation(separation_);
  item(kBar).set_scroll_range(0, 160);
  item(kBar).set_scroll_pos(position_);
  RestoreWindowPlacement(this, IDD);
  return ui::Dialog::OnInitDialog();
}

void CStereoSeparationDlg::OnHScroll(int code, int position, ui::Control* bar) {
  if (!bar || bar->id() != kBar) return;
  StepScrollBar(code, position, bar, 0, 160);
  position_ = bar->scroll_pos();
  separation_ = SeparationOfPosition(position_);
  UpdateData(false);
}

void CStereoSeparationDlg::OnOK() {
  SaveWindowPlacement(this, IDD);
  // A value outside 0 to 8 keeps the dialog open and the global separation unchanged.
  if (!UpdateData(true)) return;
  EndDialog(ui::kIdOk);
  g_stereoSeparation = separation_;
}

void CStereoSeparationDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnCancel();
}

// View levels dialog ---------------------------------------------------------------

CViewLevelsDlg::CViewLevelsDlg(const std::string& title, const std::uint16_t mask[4], ui::Window* parent)
    : ui::Dialog(IDD, parent), title_(title) {
  // A null mask means all 64 layers on.
  for (int w = 0; w < 4; ++w) mask_[w] = mask ? mask[w] : 0xFFFF;
  for (int id : {kAllOff, kAllOn, kPrevious, kApply}) on(id, ui::Notify::Clicked, [this, id] { OnButton(id); });
}

// The owner marks the modeless form: Refresh then reads the mask from the active view, and the
// object deletes itself after its window is gone.
CViewLevelsDlg::CViewLevelsDlg(ui::Window* owner) : ui::Dialog(IDD, nullptr), owner_(owner) {
  for (int id : {kAllOff, kAllOn, kPrevious, kApply}) on(id, ui::Notify::Clicked, [this, id] { OnButton(id); });
}

bool CViewLevelsDlg::Create() { return ui::Dialog::Create(); }

// Layers count from 1 and are packed 16 to a word. Layer 18 has offset 17, which is bit 1 of word
// 1. Numbers outside 1 to 64 count as off.
bool CViewLevelsDlg::layer_on(int layer) const {
  if (layer < 1 || layer > 64) return false;
  return (mask_[(layer - 1) / 16] >> ((layer - 1) % 16)) & 1;
}

bool CViewLevelsDlg::cell_enabled(int cell) const {
  const ui::Control* c = GetDlgItem(kFirstCell + cell);
  return c && c->enabled();
}

void CViewLevelsDlg::SetLayer(int layer, bool on) {
  if (layer < 1 || layer > 64) return;
  // The shift and the complement are computed as int, so both are cast back to 16 bits.
  const std::uint16_t bit = static_cast<std::uint16_t>(1u << ((layer - 1) % 16));
  if (on)
    mask_[(layer - 1) / 16] |= bit;
  else
    mask_[(layer - 1) / 16] &= static_cast<std::uint16_t>(~bit);
}

// A cell shows its layer by being enabled or disabled. Only the controls change here, not mask_,
// so another mask can be shown as well.
void CViewLevelsDlg::ShowCells(const std::uint16_t mask[4]) {
  for (int c = 0; c < kCells; ++c)
    if (ui::Control* cell = GetDlgItem(kFirstCell + c)) cell->enable((mask[c / 16] >> (c % 16)) & 1);
}

bool CViewLevelsDlg::OnInitDialog() {
  set_icon_id(128);
  // The modeless form names itself by the template's caption.
  if (owner_ && title_.empty()) title_ = title();
  set_title(title_);
  // The two corner controls only mark where the grid of cells lies.
  for (int id : {int(kFirstCellFrame), int(kLastCellFrame)})
    if (ui::Control* marker = GetDlgItem(id)) marker->show(false);
  COglView* view = quandor::views::active_view();
  // Without a view the geometry is not measured and geometry_ is not set, so HitTest finds no
  // cell.
  if (!view) return ui::Dialog::OnInitDialog();
  columns_ = kColumns;
  if (const ui::Control* first = GetDlgItem(kFirstCellFrame)) {
    left_ = first->rect().left;
    top_ = first->rect().top;
    cell_height_ = first->rect().height();
    cell_width_ = first->rect().width();
  }
  if (const ui::Control* last = GetDlgItem(kLastCellFrame)) {
    right_ = last->rect().right;
    bottom_ = last->rect().bottom;
  }
  // Ten cells in a row have nine gaps between them. With left 10, right 228 and width 20 the gap
  // is (228 - 200 - 10) / 9 = 2. HitTest uses the same gap between rows.
  gap_ = (right_ - 10 * cell_width_ - left_) / 9;
  geometry_ = true;
  Refresh();
  UpdateData(false);
  RestoreWindowPlacement(this, IDD);
  return ui::Dialog::OnInitDialog();
}

void CViewLevelsDlg::Refresh() {
  COglView* view = quandor::views::active_view();
  if (!view) return;
  std::string view_title;
  view->GetTitle(&view_title);
  // The title is built from the stored base title each time; adding to the window's present title
  // would pile up view names.
  set_title(title_ + " - [" + view_title + "]");
  // The modal form keeps the mask it was given, while the modeless one takes over the mask of the
  // view that is now active.
  if (owner_) view->GetLayerMask(mask_, 1);
  paint_state_ = 1;
  ShowCells(mask_);
}

long CViewLevelsDlg::OnMessage(const ui::Message& message) {
  if (message.id == UM_VIEW_CHANGED && quandor::views::active_view()) Refresh();
  return 0;
}

// Returns the cell from 0, or -1 outside the grid and in the gaps. With left and top 10, width 20,
// height 12 and gap 2, point (60, 30) gives column 50 / 22 = 2 and row 20 / 14 = 1, so cell 12
// with ten columns, which is layer 13.
int CViewLevelsDlg::HitTest(int x, int y) const {
  if (!geometry_ || x < left_ || x > right_ || y < top_ || y > bottom_) return -1;
  const int pitch_x = cell_width_ + gap_, pitch_y = cell_height_ + gap_;
  if (pitch_x <= 0 || pitch_y <= 0) return -1;
  const int column = (x - left_) / pitch_x, row = (y - top_) / pitch_y;
  if ((x - left_) % pitch_x > cell_width_ || (y - top_) % pitch_y > cell_height_) return -1;
  const int cell = column + row * columns_;
  // The rectangle can cover places after the last cell when the bottom row is not full, hence the
  // test against kCells.
  return cell >= 0 && cell < kCells ? cell : -1;
}

void CViewLevelsDlg::Press(unsigned keys, ui::Point client) {
  // With Control held, all cells take paint_state_, which is then flipped, so the next such click
  // does the opposite. The position of the click does not matter.
  if (keys & ui::kMkControl) {
    for (int c = 0; c < kCells; ++c)
      if (ui::Control* cell = GetDlgItem(kFirstCell + c)) cell->enable(paint_state_ != 0);
    const bool all_on = paint_state_ == 1;
    for (auto& w : mask_) w = all_on ? 0xFFFF : 0;
    paint_state_ = all_on ? 0 : 1;
    return;
  }
  const int cell = HitTest(client.x, client.y);
  if (cell < 0) return;
  const bool on = !layer_on(cell + 1);
  SetLayer(cell + 1, on);
  // The new state of the pressed cell is kept for the drag: pressing a layer that is on turns it
  // off, and OnMouseMove then turns off the others it crosses.
  paint_state_ = on ? 1 : 0;
  if (ui::Control* c = GetDlgItem(kFirstCell + cell)) c->enable(on);
}

void CViewLevelsDlg::OnMouseLButtonDown(unsigned keys, ui::Point client) { Press(keys, client); }
// A quick second click comes in as a double click; handling it as a press lets it toggle the cell
// again.
void CViewLevelsDlg::OnLButtonDblClk(unsigned keys, ui::Point client) { Press(keys, client); }

void CViewLevelsDlg::OnMouseMove(unsigned keys, ui::Point client) {
  // The keys must equal the left button exactly, so dragging with Control or Shift held paints
  // nothing.
  if (keys != ui::kMkLButton) return;
  const int cell = HitTest(client.x, client.y);
  if (cell < 0) return;
  SetLayer(cell + 1, paint_state_ == 1);
  if (ui::Control* c = GetDlgItem(kFirstCell + cell)) c->enable(paint_state_ == 1);
}

// All Off and All On change only mask_ and the cells; the view receives the mask on Apply or when
// the dialog ends.
void CViewLevelsDlg::OnButton(int id) {
  switch (id) {
    case kAllOff:
      for (auto& w : mask_) w = 0;
      paint_state_ = 0;
      ShowCells(mask_);
      break;
    case kAllOn:
      for (auto& w : mask_) w = 0xFFFF;
      paint_state_ = 1;
      ShowCells(mask_);
      break;
    case kPrevious: {
      std::string text;
      LoadMessageString(28536, text);
      SetDlgItemText(ui::kIdCancel, text);
      if (COglView* view = quandor::views::active_view()) {
        std::uint16_t previous[4];
        view->GetLayerMask(previous, 0);
        ShowCells(previous);
      }
      break;
    }
    case kApply: {
      std::string text;
      LoadMessageString(28533, text);
      SetDlgItemText(ui::kIdCancel, text);
      UpdateData(true);
      if (COglView* view = quandor::views::active_view()) {
        // The view must have the new mask before the layer changes are applied to the views.
        view->SetLayerMask(mask_, 1);
        int st = kViewDialogSuccess;
        COglViewList::ApplyLayerChanges(&st);
      }
      break;
    }
    default:
      break;
  }
}

// Shared end of OK and Cancel for both forms. The hook is told only about the modeless tool, and
// the window placement is saved while the window still exists, because DestroyWindow deletes the
// object.
void CViewLevelsDlg::EndTool(bool apply) {
  UpdateData(true);
  if (COglView* view = quandor::views::active_view()) {
    if (apply) {
      view->SetLayerMask(mask_, 1);
      int st = kViewDialogSuccess;
      COglViewList::ApplyLayerChanges(&st);
    } else {
      view->SetLayerMask(mask_, 0);
    }
  }
  const bool modeless = owner_ != nullptr;
  if (modeless && ViewTools().tool_closed) ViewTools().tool_closed(IDD);
  SaveWindowPlacement(this, IDD);
  if (modeless)
    DestroyWindow();  // deletes this
  else
    EndDialog(apply ? ui::kIdOk : ui::kIdCancel);
}

void CViewLevelsDlg::OnOK() { EndTool(true); }
void CViewLevelsDlg::OnCancel() { EndTool(false); }

// Only the modeless form deletes itself; a modal dialog stays with the code that created it, which
// may still read the mask.
void CViewLevelsDlg::PostNcDestroy() {
  if (owner_) delete this;
}
