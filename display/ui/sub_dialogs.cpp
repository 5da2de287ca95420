// The block-range, level-picker and transparency sub-dialogs, their
// runners, the kind-to-dialog dispatch and the display commands.
#include <algorithm>
#include <memory>

#include "display/display_kinds.h"
#include "display/ui/display_dialogs.h"
#include "model/redraw_suspend.h"
#include "model/workspace.h"
#include "shading/ui/shader_dialog_support.h"

namespace ui = quandor::ui;
using namespace quandor::display;
using namespace quandor::shading;

// --- block range ---

namespace {
// The slot order shared by these tables and by the six-element arrays of the dialog is k0, k1, j0,
// j1, i0, i1. An even slot is the lower bound of its axis and the odd slot after it is the upper
// bound, so slot / 2 is the axis and slot % 2 the side. Reordering one table means reordering the
// others, SetBlock, GetBlock and WriteBlock too.
constexpr int kBlockBars[6] = {1309, 1310, 1311, 1312, 1313, 1314};
constexpr int kBlockMinLabels[6] = {1146, 1147, 1148, 1149, 1150, 1151};
constexpr int kBlockMaxLabels[6] = {1152, 1153, 1154, 1155, 1156, 1157};
constexpr int kBlockEdits[6] = {1303, 1304, 1305, 1306, 1307, 1308};
}  // namespace

CDisplayBlockDlg::CDisplayBlockDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  for (int s = 0; s < 6; ++s) on(kBlockEdits[s], ui::Notify::KillFocus, [this, s] { OnEditKillFocus(s); });
}

// Loads the ranges and start values before DoModal, since OnInitDialog binds the bars from m_min,
// m_max and m_value. The block must outlive the dialog, because WriteBlock edits it in place while
// the user drags.
void CDisplayBlockDlg::SetBlock(DisplayRecord* display, IndexBlock* block, int k0min, int k0max, int k1min,
                                int k1max, int j0min, int j0max, int j1min, int j1max, int i0min, int i0max,
                                int i1min, int i1max) {
  m_display = display;
  m_block = block;
  const int mins[6] = {k0min, k1min, j0min, j1min, i0min, i1min};
  const int maxs[6] = {k0max, k1max, j0max, j1max, i0max, i1max};
  const std::uint32_t v[6] = {block->k0, block->k1, block->j0, block->j1, block->i0, block->i1};
  for (int s = 0; s < 6; ++s) {
    m_min[s] = mins[s];
    // A maximum below its minimum collapses the range to one value, which keeps the clamp below
    // well defined.
    m_max[s] = std::max(mins[s], maxs[s]);
    // The indices are unsigned, so they are widened before the clamp. 4294967295 then ends at the
    // maximum; converted straight to int it would turn negative and end at the minimum.
    const long long value = static_cast<long long>(v[s]);
    m_value[s] = static_cast<int>(std::clamp<long long>(value, m_min[s], m_max[s]));
  }
  // An inverted pair is repaired by raising the upper bound: k0 = 7 with k1 = 3 becomes 7..7.
  for (int axis = 0; axis < 3; ++axis)
    if (m_value[2 * axis + 1] < m_value[2 * axis]) m_value[2 * axis + 1] = m_value[2 * axis];
  // The start values are copied after clamping and ordering, so a cancel returns to the repaired
  // block, not to the raw indices passed in.
  std::copy(m_value, m_value + 6, m_start);
}

// Reads m_value and not the bars, so it also works after the window has closed.
void CDisplayBlockDlg::GetBlock(std::uint32_t* i0, std::uint32_t* i1, std::uint32_t* j0, std::uint32_t* j1,
                                std::uint32_t* k0, std::uint32_t* k1) const {
  *k0 = static_cast<std::uint32_t>(m_value[0]);
  *k1 = static_cast<std::uint32_t>(m_value[1]);
  *j0 = static_cast<std::uint32_t>(m_value[2]);
  *j1 = static_cast<std::uint32_t>(m_value[3]);
  *i0 = static_cast<std::uint32_t>(m_value[4]);
  *i1 = static_cast<std::uint32_t>(m_value[5]);
}

bool CDisplayBlockDlg::OnInitDialog() {
  for (int s = 0; s < 6; ++s) {
    // Links the two bounds of an axis. Slot 3 gets slot 2 as its lower partner and no upper one;
    // slot 2 gets slot 3 as its upper partner and no lower one.
    CScrollEditInt* lower = (s % 2) ? &m_bars[s - 1] : nullptr;
    CScrollEditInt* upper = (s % 2) ? nullptr : &m_bars[s + 1];
    m_bars[s].Init(this, kBlockBars[s], kBlockMinLabels[s], kBlockMaxLabels[s], kBlockEdits[s], m_min[s], m_max[s],
                   m_value[s], lower, upper);
  }
  if (m_display) {
    m_display->flags |= kDisplayChanged;
    quandor::views::draw_in_all_views(m_display);
  }
  ui::Dialog::OnInitDialog();
  RestoreWindowPlacement(this, IDD);
  return true;
}

// Draws the display once without its highlight and then sets the highlight flag again for the next
// draw. ChangeValue and OnCancel call it before they touch the indices, so this draw still sees
// the old block.
void CDisplayBlockDlg::Preview() {
  if (!m_display) return;
  m_display->flags |= kDisplayChanged;
  m_display->flags &= ~std::uint32_t(kDisplayHighlighted);
  quandor::views::draw_in_all_views(m_display);
  m_display->flags |= kDisplayHighlighted;
}

void CDisplayBlockDlg::WriteBlock(int slot) {
  if (!m_block) return;
  std::uint32_t* fields[6] = {&m_block->k0, &m_block->k1, &m_block->j0, &m_block->j1, &m_block->i0, &m_block->i1};
  *fields[slot] = static_cast<std::uint32_t>(m_value[slot]);
}

// Common path for bar and edit changes. An unchanged value returns early, which avoids two
// needless draws.
void CDisplayBlockDlg::ChangeValue(int slot, int v) {
  if (slot < 0 || slot > 5 || v == m_value[slot]) return;
  Preview();
  m_value[slot] = v;
  WriteBlock(slot);
  // The partner is the other bound of the same axis: slot 4 pairs with 5, and 5 with 4.
  const int partner = slot % 2 ? slot - 1 : slot + 1;
  // The bound that moved wins and drags its partner along. With k0 = 2 and k1 = 5, moving k0 to 8
  // gives 8..8. Both fields are written before the draw below, so an inverted range is not drawn.
  if ((slot % 2 == 0 && m_value[slot] > m_value[partner]) || (slot % 2 == 1 && m_value[slot] < m_value[partner])) {
    m_value[partner] = m_value[slot];
    WriteBlock(partner);
  }
  if (m_display) {
    m_display->flags |= kDisplayChanged;
    quandor::views::draw_in_all_views(m_display);
  }
}

// One handler serves six bars; the control id selects the slot. A scroll code that leaves the
// value where it was causes no redraw.
void CDisplayBlockDlg::OnHScroll(int code, int position, ui::Control* bar) {
  if (!bar) return;
  for (int s = 0; s < 6; ++s)
    if (bar->id() == kBlockBars[s]) {
      const int v = m_bars[s].OnScroll(code, position, bar);
      if (v != m_value[s]) {
        ChangeValue(s, v);
        // Refreshes the controls from the bindings, so a partner that was dragged along shows its
        // new value as well.
        UpdateData(false);
      }
      return;
    }
}

// The focus moves to OK after a real change; leaving the edit with the same value lets the focus
// go where the user sent it.
void CDisplayBlockDlg::OnEditKillFocus(int slot) {
  const int v = m_bars[slot].ReadEdit(0);
  if (v == m_value[slot]) return;
  ChangeValue(slot, v);
  set_focus(ui::kIdOk);
}

void CDisplayBlockDlg::DoDataExchange(ui::DataExchange& dx) {
  // The three lower bounds are exchanged before the three upper ones. The first failure ends the
  // loop, so the slots after it keep their previous m_value.
  static constexpr int kOrder[6] = {0, 2, 4, 1, 3, 5};
  for (int s : kOrder) {
    m_bars[s].Exchange(dx);
    if (dx.failed()) return;
    // Updates the dialog's copy but not *m_block; RunBlockRangeDialog copies the final values out
    // through GetBlock.
    if (dx.save()) m_value[s] = m_bars[s].value();
  }
}

void CDisplayBlockDlg::OnOK() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnOK();
}

// Edits reach the block while the dialog is open, so a cancel has to undo them. Both m_value and
// the block are restored, because RunBlockRangeDialog calls GetBlock after a cancel too and would
// otherwise bring the edited values back.
void CDisplayBlockDlg::OnCancel() {
  Preview();
  for (int s = 0; s < 6; ++s) {
    m_value[s] = m_start[s];
    WriteBlock(s);
  }
  if (m_display) {
    m_display->flags |= kDisplayChanged;
    quandor::views::draw_in_all_views(m_display);
  }
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnCancel();
}

// --- level picker ---

CLevelPickerDlg::CLevelPickerDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  on(kResetButton, ui::Notify::Clicked, [this] { Reset(); });
}

// Derives the cell layout from two marker controls, 1498 at the top left and 1499 at the bottom
// right. Ten cells leave nine gaps: with left 10, right 255 and cells 20 wide the gap is (255 -
// 200 - 10) / 9 = 5. The same gap is used between rows.
void CLevelPickerDlg::MeasureGrid() {
  m_columns = 10;
  if (auto* first = GetDlgItem(1498)) {
    m_gridLeft = first->rect().left;
    m_gridTop = first->rect().top;
    m_cellHeight = first->rect().height();
    m_cellWidth = first->rect().width();
  }
  if (auto* last = GetDlgItem(1499)) {
    m_gridRight = last->rect().right;
    m_gridBottom = last->rect().bottom;
  }
  // The original divided by the gap plus the cell size in the hit test;
  // a template whose cells have no size would divide by zero there, so the
  // gap is kept at least 0 and the hit test refuses empty cells.
  m_gap = std::max(0, (m_gridRight - 10 * m_cellWidth - m_gridLeft) / 9);
}

bool CLevelPickerDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  MeasureGrid();
  // The two corner controls only mark where the grid of cells lies.
  for (int id : {1498, 1499})
    if (ui::Control* marker = GetDlgItem(id)) marker->show(false);
  m_startLevel = m_level;
  // The cell of level n has control id n + 1145, so levels 1 to 63 map to 1146 to 1208. For a
  // level outside that range 0 stands for no highlighted cell.
  m_highlighted = (m_level >= 1 && m_level <= 63) ? m_level + 1145 : 0;
  if (m_highlighted) EnableDlgItem(m_highlighted, true);
  RestoreWindowPlacement(this, IDD);
  return true;
}

// Turns a client point into a level from 1 to 63, or 0 when the point hits no cell. It relies on
// the numbers from MeasureGrid.
int CLevelPickerDlg::LevelAt(int x, int y) const {
  if (x < m_gridLeft || x > m_gridRight || y < m_gridTop || y > m_gridBottom) return 0;
  const int pitch_x = m_gap + m_cellWidth, pitch_y = m_gap + m_cellHeight;
  if (pitch_x <= 0 || pitch_y <= 0) return 0;
  const int dx = x - m_gridLeft, dy = y - m_gridTop;
  // The remainder is the offset inside one cell plus its gap; a remainder beyond the cell size
  // lies in the gap and hits nothing.
  if (dx % pitch_x > m_cellWidth || dy % pitch_y > m_cellHeight) return 0;
  // Levels run row by row from 1. With a pitch of 25, dx = 52 and dy = 55 give column 2 and row 2,
  // hence 2 * 10 + 2 + 1 = 23.
  const auto level = static_cast<std::int16_t>((dy / pitch_y) * 10 + dx / pitch_x + 1);
  // The last row has room for more than three cells, but the levels stop at 63.
  return level > 63 ? 0 : level;
}

// An enabled cell is the highlighted one. The old cell is disabled unless it is the same cell, so
// picking the current level again does not switch it off.
void CLevelPickerDlg::Highlight(int cell) {
  EnableDlgItem(cell, true);
  if (m_highlighted && m_highlighted != cell) EnableDlgItem(m_highlighted, false);
  m_highlighted = cell;
}

// A point in a gap or outside the grid leaves the last pick alone, so a drag across gaps does not
// lose the level.
void CLevelPickerDlg::HitTest(int x, int y) {
  const int level = LevelAt(x, y);
  if (!level) return;
  m_level = static_cast<std::int16_t>(level);
  Highlight(level + 1145);
}

void CLevelPickerDlg::OnLButtonDown(ui::Point client) {
  HitTest(client.x, client.y);
  ui::Dialog::OnLButtonDown(client);
}

void CLevelPickerDlg::OnMouseMove(unsigned key_state, ui::Point client) {
  constexpr unsigned kLeftButton = 0x0001;
  // The comparison is exact, so dragging follows the mouse with the left button alone; a further
  // button or modifier key in key_state stops it.
  if (key_state == kLeftButton) HitTest(client.x, client.y);
}

// Returns to the level the dialog opened with. If that level had no cell there is nothing to go
// back to, and the current pick stays.
void CLevelPickerDlg::Reset() {
  if (m_startLevel < 1 || m_startLevel > 63) return;
  Highlight(m_startLevel + 1145);
  m_level = m_startLevel;
}

void CLevelPickerDlg::OnOK() {
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
}

void CLevelPickerDlg::OnCancel() {
  // Puts the opening level back so that m_level does not keep an abandoned pick for a caller that
  // reads it.
  m_level = m_startLevel;
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdCancel);
}

// --- transparency ---

int TransparencyPercent(float transparency) { return static_cast<int>(transparency * 100.0f); }

CTransparencyDlg::CTransparencyDlg(TransparencySettings* settings, ui::Window* parent)
    : ui::Dialog(IDD, parent), m_settings(settings) {
  // Typed percentages are taken over when the edit loses the focus; OnOK uses m_percent, not the
  // edit text.
  on(kEdit, ui::Notify::KillFocus, [this] { m_percent = m_bar.ReadEdit(0); });
}

// Copies the settings into members, which OnOK writes back. Without settings the dialog starts at
// mode 0 and 0 percent.
bool CTransparencyDlg::OnInitDialog() {
  m_mode = m_settings ? m_settings->mode : 0;
  m_percent = m_settings ? TransparencyPercent(m_settings->transparency) : 0;
  // TransparencyPercent truncates but does not limit: 0.255 gives 25, while 1.2 gives 120 and is
  // brought down to 100 here.
  m_percent = std::clamp(m_percent, 0, 100);
  // A lines-only display cannot use the first radio button, so it is disabled, and a stored mode 0
  // moves to 1 to avoid selecting a disabled choice.
  if (m_settings && m_settings->lines_only) {
    EnableDlgItem(kFilled, false);
    if (m_mode == 0) m_mode = 1;
  }
  m_bar.Init(this, kBar, 0, 0, kEdit, 0, 100, m_percent, nullptr, nullptr);
  ui::Dialog::OnInitDialog();
  return true;
}

void CTransparencyDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_radio(dx, kFilled, m_mode);
  // A negative index means no radio button was selected; it falls back to the first mode.
  if (m_mode < 0) m_mode = 0;
  int percent = m_percent;
  m_bar.Exchange(dx);
  if (dx.save()) m_percent = percent;  // the slider or the edit's last value counts
}

void CTransparencyDlg::OnHScroll(int code, int position, ui::Control* bar) {
  if (bar && bar->id() == kBar) m_percent = m_bar.OnScroll(code, position, bar);
}

void CTransparencyDlg::OnOK() {
  // A failed exchange keeps the dialog open and the settings untouched.
  if (!UpdateData(true)) return;
  if (m_settings) {
    m_settings->mode = m_mode;
    m_settings->transparency = static_cast<float>(m_percent) * 0.01f;
  }
  EndDialog(ui::kIdOk);
}

// --- runners ---

int RunBlockRangeDialog(unsigned ni, unsigned nj, unsigned nk, IndexBlock* block, DisplayRecord* display) {
  // A missing block gives the same result 1 as a finished dialog, so the return value does not
  // tell whether anything was edited.
  if (!block) return 1;
  // Converts a count to its highest index: 50 points give 49. An empty axis gives 0 instead of
  // wrapping below zero.
  auto top = [](unsigned n) { return n ? static_cast<int>(n) - 1 : 0; };
  CDisplayBlockDlg dlg;
  dlg.SetBlock(display, block, 0, top(nk), 0, top(nk), 0, top(nj), 0, top(nj), 0, top(ni), 0, top(ni));
  dlg.DoModal();
  // Runs after OK and after cancel alike. After a cancel the dialog holds its start values, which
  // SetBlock may have clamped or reordered, so the block can still differ from what came in.
  dlg.GetBlock(&block->i0, &block->i1, &block->j0, &block->j1, &block->k0, &block->k1);
  return 1;
}

int RunLevelPickerDialog(int* level, DisplayRecord* display) {
  if (!level) return 0;
  CLevelPickerDlg dlg;
  dlg.m_level = static_cast<std::int16_t>(*level);
  // Returns 0 and leaves level and display alone for a cancel, for an unchanged pick, and for an
  // opening level outside 1 to 63 that was accepted without picking a cell.
  if (dlg.DoModal() != ui::kIdOk || dlg.m_level == *level || dlg.m_level < 1 || dlg.m_level > 63) return 0;
  *level = dlg.m_level;
  if (display) {
    display->level = static_cast<std::uint8_t>(*level);
    display->flags |= kDisplayChanged;
    quandor::views::draw_in_all_views(display);
  }
  return 1;
}

// Takes a typed level. Text that is no number puts the old level back and returns 0. A number
// outside 1 to 63 is clamped, stored and drawn, yet still returns 0: typing 80 sets level 63 and
// reports that the input was out of range.
int ReadDisplayLevel(ui::Dialog* dialog, int control_id, int* level, DisplayRecord* display) {
  if (!dialog || !level) return 0;
  long typed = 0;
  if (!ui::parse_int(dialog->GetDlgItemText(control_id), typed)) {
    dialog->SetDlgItemText(control_id, std::to_string(*level));
    return 0;
  }
  const int in_range = typed >= 1 && typed <= 63;
  const int clamped = static_cast<int>(std::clamp<long>(typed, 1, 63));
  if (clamped != *level) {
    *level = clamped;
    if (display) {
      display->level = static_cast<std::uint8_t>(clamped);
      display->flags |= kDisplayChanged;
      quandor::views::draw_in_all_views(display);
    }
  }
  // The text is set after UpdateData, so the edit ends up showing the stored level whatever the
  // exchange wrote into it.
  dialog->UpdateData(false);
  dialog->SetDlgItemText(control_id, std::to_string(*level));
  return in_range;
}

int RunTransparencyDialog(DisplayRecord* display) {
  if (!display) return 0;
  // The dialog works on a copy, so a cancel needs no undo. Nothing is redrawn here; the result 1
  // tells the caller that the settings were accepted.
  TransparencySettings s{display->transparency, display->mode, display->lines_only};
  CTransparencyDlg dlg(&s);
  if (dlg.DoModal() != ui::kIdOk) return 0;
  display->transparency = s.transparency;
  display->mode = s.mode;
  return 1;
}

// --- dispatch and commands ---

namespace {

// Gives the dialog classes one plain function signature that fits a table. D must be constructible
// from the session alone.
template <class D>
int run_modal(DisplayEditSession& session) {
  D dlg(session);
  return dlg.DoModal();
}

// Each kind's property dialog: one row per kind whose row in the kind table
// names a dialog template; the rows fill the kind table's dialog slots.
struct KindDialog {
  DisplayKind kind;
  int template_id;
  DisplayDialogFunction run;
};
// The order of rows is free, since they are matched by kind. A template id has to agree with the
// kind table, or InstallDisplayDialogs leaves the row out.
constexpr KindDialog kKindDialogs[] = {
    {kDisplayIsosurface, CIsosurfaceDisplayDlg::IDD, run_modal<CIsosurfaceDisplayDlg>},
    {kDisplaySlice, CSliceDisplayDlg::IDD, run_modal<CSliceDisplayDlg>},
    {kDisplayValueBand, CIsoBandDisplayDlg::IDD, run_modal<CIsoBandDisplayDlg>},
    {kDisplayCutaway, CCutawayDisplayDlg::IDD, run_modal<CCutawayDisplayDlg>},
    {kDisplayBlock, CBlockDisplayDlg::IDD, run_modal<CBlockDisplayDlg>},
    {kDisplayBoundary, CBoundaryDisplayDlg::IDD, run_modal<CBoundaryDisplayDlg>},
    {kDisplayPlane, CPlaneDisplayDlg::IDD, run_modal<CPlaneDisplayDlg>},
    {kDisplayGridOutline, CGridOutlineDisplayDlg::IDD, run_modal<CGridOutlineDisplayDlg>},
    {kDisplayRangeSlice, CRangeSliceDisplayDlg::IDD, run_modal<CRangeSliceDisplayDlg>},
    {kDisplayEnvelope, CEnvelopeDisplayDlg::IDD, run_modal<CEnvelopeDisplayDlg>},
    {kDisplaySourcePoints, CSourcePointDisplayDlg::IDD, run_modal<CSourcePointDisplayDlg>},
};

// Opens the dialog whose template the kind table names for a kind.
class Runner : public DisplayDialogRunner {
 public:
  // Searches the kinds for the template and runs the first match that has a dialog installed.
  // Template 0 means no dialog and never matches. When nothing matches, the result is the same as
  // for a cancelled dialog.
  int run(DisplayEditSession& session, int template_id) override {
    for (int kind = 0; kind < kDisplayKindCount; ++kind) {
      const DisplayKindRow* row = VMdisplay_kind_row(kind);
      if (template_id == 0 || row->dialog != template_id) continue;
      if (DisplayDialogFunction fn = VMdisplay_kind_dialog(kind)) return fn(session);
    }
    return ui::kIdCancel;
  }
};

// Has static lifetime because its address is handed to InstallDisplayDialogRunner.
Runner g_runner;
DisplayListDialogFn g_displayList = nullptr;

}  // namespace

// Has to run before a property dialog is requested, because Runner finds the functions through the
// slots filled here.
void InstallDisplayDialogs() {
  for (const KindDialog& k : kKindDialogs)
    if (k.template_id == VMdisplay_kind_row(k.kind)->dialog) VMset_display_kind_dialog(k.kind, k.run);
  InstallDisplayDialogRunner(&g_runner);
}

int DisplayDialogTemplate(int kind) {
  const DisplayKindRow* row = VMdisplay_kind_row(kind);
  return row ? row->dialog : 0;
}

// Consistency check between the two tables; 0 means they agree. A kind with a template but no row
// counts once. A row with the wrong template counts twice, once in each loop, so a nonzero result
// is not an exact number of faulty kinds.
int DisplayDialogCoverage() {
  int missing = 0;
  for (int kind = 0; kind < kDisplayKindCount; ++kind) {
    const int templ = VMdisplay_kind_row(kind)->dialog;
    bool found = templ == 0;
    for (const KindDialog& k : kKindDialogs)
      if (k.kind == kind) found = k.template_id == templ;
    if (!found) ++missing;
  }
  for (const KindDialog& k : kKindDialogs)
    if (VMdisplay_kind_row(k.kind)->dialog != k.template_id) ++missing;
  return missing;
}

int OnNewIsosurfaceDisplay() { return VMnew_display(kDisplayIsosurface); }
int OnNewSliceDisplay() { return VMnew_display(kDisplaySlice); }
int OnNewIsoBandDisplay() { return VMnew_display(kDisplayValueBand); }
int OnNewCutawayDisplay() { return VMnew_display(kDisplayCutaway); }
int OnNewBlockDisplay() { return VMnew_display(kDisplayBlock); }
int OnNewBoundaryDisplay() { return VMnew_display(kDisplayBoundary); }
int OnNewPlaneDisplay() { return VMnew_display(kDisplayPlane); }
int OnNewGridOutlineDisplay() { return VMnew_display(kDisplayGridOutline); }
int OnNewRangeSliceDisplay() { return VMnew_display(kDisplayRangeSlice); }
int OnNewEnvelopeDisplay() { return VMnew_display(kDisplayEnvelope); }
int OnNewSourcePointDisplay() { return VMnew_display(kDisplaySourcePoints); }
int OnEditDisplay() { return VMedit_current_display(); }
int OnDeleteDisplay() { return VMdelete_current_display(); }

void InstallDisplayListDialog(DisplayListDialogFn fn) { g_displayList = fn; }

void OnDisplayList(int* status) {
  int code = 28433;
  Dataset* ds = nullptr;
  VMget_current_dataset(&ds, &code);
  // Discards the status of the lookup. A missing dataset is not reported as an error; the list is
  // opened with null pointers instead.
  code = 28433;
  // Without a current display the first one in the dataset's list is preselected.
  DisplayRecord* display = ds ? (ds->current_display ? ds->current_display : ds->displays) : nullptr;
  Dataset* chosen = nullptr;
  DisplayRecord* chosen_display = nullptr;
  int picked = 0;
  if (g_displayList) {
    // Redrawing is suspended while the list is open. Each suspend needs its resume, so no early
    // return may be added between the two calls.
    VMsuspend_redraw();
    picked = g_displayList(ds, display, &chosen, &chosen_display);
    VMresume_redraw();
  }
  if (picked && chosen) {
    VMset_current_dataset(chosen, &code);
    // Set after the dataset switch, and also when the choice is null, which leaves the chosen
    // dataset without a current display.
    chosen->current_display = chosen_display;
  }
  if (status) *status = code;
}
