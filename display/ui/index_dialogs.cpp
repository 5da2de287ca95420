// Slice, cut-away, block, boundary, grid-outline, oblique-plane and
// source-point dialogs.
#include <algorithm>
#include <cstring>
#include <vector>

#include "display/ui/display_dialogs.h"
#include "display/ui/slice_axis.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "shading/color_word.h"
#include "shading/ui/color_pick_dialog.h"
#include "shading/ui/shader_dialog_support.h"

namespace ui = quandor::ui;
using namespace quandor::display;
using namespace quandor::shading;

namespace {
// The block's pair of bounds on grid dimension `dim` (0 the fastest).
const std::uint32_t* block_pair(const IndexBlock& b, int dim) { return &b.i0 + 2 * VMslice_block_axis(dim); }
}  // namespace

// --- slice ---

CSliceDisplayDlg::CSliceDisplayDlg(DisplayEditSession& session, ui::Window* parent)
    : CDisplayDlgFrame(IDD, 28502, session, parent) {
  // The frame need not draw after a dataset change, because LoadControls ends in StoreParameters,
  // which already draws.
  m_listsOnSelChange = true;
  m_focusAfterDataset = true;
  m_drawAfterDatasetChange = false;
  on(kIndexEdit, ui::Notify::KillFocus, [this] {
    const int v = m_indexBar.ReadEdit(0);
    // Leaving the edit without a new value does nothing, so tabbing through the dialog causes no
    // redraw.
    if (v != m_index) {
      m_index = v;
      StoreParameters();
      FocusOk();
    }
  });
  OnSliceAxisClicked(*this, [this](int axis) {
    // The axis has to be set first: LoadIndexRange picks the range by m_axis, and StoreParameters
    // then writes axis and index as a matching pair.
    SetAxis(axis);
    LoadIndexRange();
    StoreParameters();
    FocusOk();
  });
}

void CSliceDisplayDlg::SetAxis(int axis) { ShowSliceAxis(*this, axis, &m_axis); }

// Runs at opening, after Apply and after a dataset change. The axis comes from the record before
// the index range is worked out for it, and the final store puts the resulting index back into the
// record and draws the slice.
void CSliceDisplayDlg::LoadControls() {
  auto* p = BeginLoadControls<SliceParams>();
  if (!p) return;
  FillFrameLists(p->shade_field);
  SetAxis(p->axis);
  LoadIndexRange();
  StoreParameters();
}

void CSliceDisplayDlg::LoadIndexRange() {
  auto* p = VMdisplay_params<SliceParams>(display());
  LoadSliceIndexRange(*this, p->block, m_axis, &p->index, &m_index, m_indexBar);
}

// Copies the dialog's index and axis into the record. The outline cache bit is cleared before the
// draw, since an outline cached for the old index or axis no longer fits the slice.
void CSliceDisplayDlg::StoreParameters() {
  auto* p = VMdisplay_params<SliceParams>(display());
  if (!p) return;
  p->index = static_cast<std::uint32_t>(m_index);
  p->axis = static_cast<std::uint8_t>(m_axis);
  display()->flags &= ~std::uint32_t(kDisplayOutlineCacheValid);
  MarkChangedAndDraw();
}

// The scroll bar and the edit box share m_indexBar and m_index, so the comparison also filters out
// scroll events that leave the index where it was.
void CSliceDisplayDlg::OnSlider(int id, int code, int position) {
  if (id != kIndexBar) return;
  const int v = m_indexBar.OnScroll(code, position, GetDlgItem(id));
  if (v != m_index) {
    m_index = v;
    StoreParameters();
  }
}

// The frame's handler would move the focus as soon as the range dialog closes, so that is switched
// off for the call. The block limits the slice index, which is why the range is reloaded and
// stored before the focus moves to OK.
void CSliceDisplayDlg::OnBlockRange() {
  m_focusAfterButtons = false;
  CDisplayDlgFrame::OnBlockRange();
  m_focusAfterButtons = true;
  UpdateData(false);
  LoadIndexRange();
  StoreParameters();
  FocusOk();
}

// --- cut-away ---

namespace {
// The hot squares of the corner picture: corners 0 to 3 on the bottom face
// of the block, 4 to 7 above them.
constexpr int kSquares[8][4] = {{30, 70, 45, 85}, {75, 60, 90, 75}, {55, 35, 70, 50}, {5, 50, 20, 65},
                                {30, 35, 45, 50}, {75, 25, 90, 40}, {55, 5, 70, 20},  {5, 15, 20, 30}};
}  // namespace

// Takes a point relative to the picture's top-left corner. Left and top edges belong to a square,
// right and bottom edges do not: (35, 75) hits corner 0, while (45, 75) is just outside it and
// gives -1. The squares do not overlap, so the order of the search does not matter.
int CutawayCornerAt(int dx, int dy) {
  for (int c = 0; c < 8; ++c)
    if (dx >= kSquares[c][0] && dx < kSquares[c][2] && dy >= kSquares[c][1] && dy < kSquares[c][3]) return c;
  return -1;
}

CCutawayDisplayDlg::CCutawayDisplayDlg(DisplayEditSession& session, ui::Window* parent)
    : CDisplayDlgFrame(IDD, 28498, session, parent) {
  m_focusAfterShader = m_focusAfterColorField = m_focusAfterDataset = true;
  m_drawAfterDatasetChange = false;
  OnList(kCornerList, [this] {
    long v = 0;
    ui::Control* list = GetDlgItem(kCornerList);
    if (!list) return;
    // A list entry wins if one is selected, otherwise the typed text is parsed. Text that is no
    // number, a number outside 0 to 7 and the present corner are all ignored.
    const std::string text = list->cur_sel() >= 0 ? list->item_text(list->cur_sel()) : list->text();
    if (ui::parse_int(text, v) && v != m_corner && v >= 0 && v <= 7) {
      SetCorner(static_cast<int>(v));
      StoreParameters();
      FocusOk();
    }
  });
  const int edits[3] = {kCxEdit, kCyEdit, kCzEdit};
  for (int a = 0; a < 3; ++a) {
    // The axis number is captured by value, so each of the three handlers keeps its own bar and
    // cut position after the loop has ended.
    on(edits[a], ui::Notify::KillFocus, [this, a] {
      const int v = m_cutBar[a].ReadEdit(0);
      if (v != m_cut[a]) {
        m_cut[a] = v;
        StoreParameters();
        FocusOk();
      }
    });
  }
}

// Replaces the frame's version because the picture needs placing. LoadControls already paints it
// through SetCorner, but at a position not yet worked out, so it is painted again once m_pictureX
// and m_pictureY are known. The title is set inside LoadControls.
bool CCutawayDisplayDlg::OnInitDialog() {
  LoadControls();
  ui::Dialog::OnInitDialog();
  // The corner picture is centred on control 1502; its hot squares are
  // laid relative to its top-left corner.
  if (auto* c = GetDlgItem(kPicture)) {
    // Half of the spare width goes to the left: a control at 200 that is 120 wide would put a
    // picture 100 wide at 210. The position is in the same coordinates that OnLButtonDown
    // receives.
    m_pictureX = c->rect().left + (c->rect().width() - m_pictureW) / 2;
    m_pictureY = c->rect().top + (c->rect().height() - m_pictureH) / 2;
  }
  PaintPicture();
  RestoreWindowPlacement(this, IDD);
  return true;
}

// Keeps the member, the list selection and the red square in step. A corner outside 0 to 7 changes
// nothing, which also protects the square table's indexing.
void CCutawayDisplayDlg::SetCorner(int corner) {
  if (corner < 0 || corner > 7) return;
  m_corner = corner;
  if (auto* list = GetDlgItem(kCornerList)) list->set_cur_sel(corner);
  PaintPicture();
}

void CCutawayDisplayDlg::PaintPicture() {
  // The block's two faces as grey frames and the eight corner squares,
  // the corner cut away in red; drawn into control 1502 at the picture's
  // position.
  ui::Control* c = GetDlgItem(kPicture);
  if (!c) return;
  // The picture position is relative to the dialog but the rectangles are relative to the control,
  // so the control's corner is subtracted.
  const int ox = m_pictureX - c->rect().left, oy = m_pictureY - c->rect().top;
  std::vector<ui::PaintRect> rects;
  constexpr ColorWord kEdge = 0x00808080, kSquare = 0x00C0C0C0, kCut = 0x000000FF;
  // Left, top, right and bottom of each face. Two lines one pixel thick are drawn per face, at its
  // top and bottom; the lower face gets them at y 57 and 77, from x 12 to 82. The corner squares
  // are added later and so lie over them.
  const int lower[4] = {12, 57, 82, 77}, upper[4] = {12, 22, 82, 42};
  for (const int* f : {lower, upper}) {
    rects.push_back({{ox + f[0], oy + f[1], ox + f[2], oy + f[1] + 1}, kEdge});
    rects.push_back({{ox + f[0], oy + f[3], ox + f[2], oy + f[3] + 1}, kEdge});
  }
  for (int k = 0; k < 8; ++k)
    rects.push_back({{ox + kSquares[k][0], oy + kSquares[k][1], ox + kSquares[k][2], oy + kSquares[k][3]},
                     k == m_corner ? kCut : kSquare});
  c->set_picture(std::move(rects));
}

void CCutawayDisplayDlg::LoadControls() {
  auto* p = BeginLoadControls<CutawayParams>();
  if (!p) return;
  FillDatasetComboByType(GetDlgItem(kDatasetList), 0, nullptr);
  FillAllFieldsCombo(GetDlgItem(kColorFieldList), dataset(), p->shade_field);
  FillShaderCombo(GetDlgItem(kShaderList), display()->shader, nullptr);
  EnableDlgItem(kDatasetList, !m_session.editing);
  SetTitle();
  // The corner list is filled just once. LoadControls runs again after Apply and after a dataset
  // change, and would otherwise add the eight numbers a second time.
  if (auto* list = GetDlgItem(kCornerList); list && list->count() == 0)
    for (int c = 0; c < 8; ++c) list->add_string(std::to_string(c));
  SetCorner(p->corner);
  // The cut positions must be loaded before the store below, which writes m_cut into the record.
  LoadCutRanges();
  StoreParameters();
}

// Limits each cut position to the block's bounds on its axis and sets up the matching slider. The
// arrays are indexed by axis, 0 for cx to 2 for cz, and the control ids in them must keep that
// order.
void CCutawayDisplayDlg::LoadCutRanges() {
  auto* p = VMdisplay_params<CutawayParams>(display());
  const std::uint32_t values[3] = {p->cx, p->cy, p->cz};
  const int bars[3] = {kCxBar, kCyBar, kCzBar};
  const int mins[3] = {1460, 1459, 1458};
  const int maxs[3] = {1463, 1462, 1461};
  const int edits[3] = {kCxEdit, kCyEdit, kCzEdit};
  for (int a = 2; a >= 0; --a) {  // CZ, CY, CX
    const std::uint32_t* pair = block_pair(p->block, a);
    // The upper bound is raised to the lower one if needed, because std::clamp requires ordered
    // limits. Bounds of 5 and 3 with a stored value of 9 become the range 5 to 5 and a cut at 5.
    const int lo = static_cast<int>(pair[0]), hi = std::max(lo, static_cast<int>(pair[1]));
    m_cut[a] = std::clamp(static_cast<int>(values[a]), lo, hi);
    m_cutBar[a].Init(this, bars[a], mins[a], maxs[a], edits[a], lo, hi, m_cut[a], nullptr, nullptr);
  }
}

// Writes the three cuts and the corner together, so the record holds a complete state when it is
// drawn. The cached outline belongs to the earlier cut and is marked invalid first.
void CCutawayDisplayDlg::StoreParameters() {
  auto* p = VMdisplay_params<CutawayParams>(display());
  if (!p) return;
  p->cx = static_cast<std::uint32_t>(m_cut[0]);
  p->cy = static_cast<std::uint32_t>(m_cut[1]);
  p->cz = static_cast<std::uint32_t>(m_cut[2]);
  p->corner = static_cast<std::uint8_t>(m_corner);
  display()->flags &= ~std::uint32_t(kDisplayOutlineCacheValid);
  MarkChangedAndDraw();
}

void CCutawayDisplayDlg::OnSlider(int id, int code, int position) {
  // Maps the slider to its axis; -1 stands for a slider that is not one of the three and is
  // ignored.
  const int a = id == kCxBar ? 0 : id == kCyBar ? 1 : id == kCzBar ? 2 : -1;
  if (a < 0) return;
  const int v = m_cutBar[a].OnScroll(code, position, GetDlgItem(id));
  if (v != m_cut[a]) {
    m_cut[a] = v;
    StoreParameters();
  }
}

void CCutawayDisplayDlg::OnLButtonDown(ui::Point client) {
  // The same picture origin is used for painting and for this test, so the click is judged against
  // the squares as they were drawn. A click beside them, or on the present corner, goes straight
  // to the base handler.
  const int c = CutawayCornerAt(client.x - m_pictureX, client.y - m_pictureY);
  if (c >= 0 && c != m_corner) {
    SetCorner(c);
    StoreParameters();
    FocusOk();
  }
  ui::Dialog::OnLButtonDown(client);
}

void CCutawayDisplayDlg::OnBlockRange() { CDisplayDlgFrame::OnBlockRange(); }

void CCutawayDisplayDlg::ExchangeValues(ui::DataExchange& dx) {
  ui::exchange_combo_index(dx, kCornerList, m_corner);
  // An index below zero means that nothing in the list is selected. It falls back to corner 0,
  // since the corner is later stored in an unsigned byte, where -1 would become 255.
  if (m_corner < 0) m_corner = 0;
  for (int a = 2; a >= 0 && !dx.failed(); --a) m_cutBar[a].Exchange(dx);
}

// --- block and boundary ---

CBlockDisplayDlg::CBlockDisplayDlg(DisplayEditSession& session, ui::Window* parent)
    : CDisplayDlgFrame(IDD, 28497, session, parent) {
  m_drawAfterDatasetChange = false;
}

// The block display has no controls of its own to load beyond the shared lists; its index range is
// edited through the frame's block button.
void CBlockDisplayDlg::LoadControls() {
  auto* p = BeginLoadControls<BlockParams>();
  if (!p) return;
  FillFrameLists(p->shade_field);
}

CBoundaryDisplayDlg::CBoundaryDisplayDlg(DisplayEditSession& session, ui::Window* parent)
    : CDisplayDlgFrame(IDD, 28496, session, parent) {
  m_drawAfterDatasetChange = false;
}

// Works on the same parameter type as the block display and differs from it in filling the colour
// field list ahead of the shader list.
void CBoundaryDisplayDlg::LoadControls() {
  auto* p = BeginLoadControls<BlockParams>();
  if (!p) return;
  FillFrameLists(p->shade_field, true);
}

// --- grid outline ---

CGridOutlineDisplayDlg::CGridOutlineDisplayDlg(DisplayEditSession& session, ui::Window* parent)
    : CDisplayDlgFrame(IDD, 28495, session, parent) {
  m_drawAfterDatasetChange = false;
}

// This kind fills its dataset list here because its LoadControls reads nothing but the level. The
// swatch is painted after the base initialisation, from the colour in the display's parameters.
bool CGridOutlineDisplayDlg::OnInitDialog() {
  SetTitle();
  LoadControls();
  FillDatasetComboByType(GetDlgItem(kDatasetList), 0, nullptr);
  EnableDlgItem(kDatasetList, !m_session.editing);
  ui::Dialog::OnInitDialog();
  OnPaint();
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CGridOutlineDisplayDlg::LoadControls() {
  if (display()) m_level = display()->level;
}

void CGridOutlineDisplayDlg::OnPaint() {
  if (!display()) return;
  const float* c = VMdisplay_params<ColorParams>(display())->color;
  // The parameters hold the colour as three floats; the swatch needs it packed into one word.
  ColorWord w = 0;
  PackColorWordVec(c, &w);
  PaintDlgItemSwatch(this, kSwatch, w);
}

void CGridOutlineDisplayDlg::OnLButtonDown(ui::Point client) {
  if (display()) {
    // The pointer leads straight into the display's parameters, not to a copy. OnPaint reads the
    // same three floats again, so the swatch shows what the record holds after the pick.
    float* c = VMdisplay_params<ColorParams>(display())->color;
    PickDlgItemColor(client.x, client.y, this, kSwatch, c[0], c[1], c[2]);
    OnPaint();
  }
  ui::Dialog::OnLButtonDown(client);
}

// --- oblique plane ---

CPlaneDisplayDlg::CPlaneDisplayDlg(DisplayEditSession& session, ui::Window* parent)
    : CDisplayDlgFrame(IDD, 28504, session, parent) {
  m_listsOnSelChange = true;
  m_drawAfterDatasetChange = false;
  // Ties an edit control to its slider and its value through member pointers, so one handler body
  // serves pitch, yaw and distance.
  struct Edit {
    int id;
    CScrollEditFloat CPlaneDisplayDlg::*bar;
    float CPlaneDisplayDlg::*copy;
  };
  const Edit edits[3] = {{kPitchEdit, &CPlaneDisplayDlg::m_pitchBar, &CPlaneDisplayDlg::m_pitch},
                         {kYawEdit, &CPlaneDisplayDlg::m_yawBar, &CPlaneDisplayDlg::m_yaw},
                         {kDistEdit, &CPlaneDisplayDlg::m_distBar, &CPlaneDisplayDlg::m_distance}};
  for (const auto& e : edits) {
    // The table entry is captured by value because the array is gone once the constructor returns,
    // while the handlers live on.
    on(e.id, ui::Notify::KillFocus, [this, e] {
      const float v = (this->*e.bar).ReadEdit();
      if (v != this->*e.copy) {
        this->*e.copy = v;
        StoreParameters();
        FocusOk();
      }
    });
  }
}

bool CPlaneDisplayDlg::OnInitDialog() {
  CDisplayDlgFrame::OnInitDialog();
  // The orientation picture: the box's vertical axis, the tilted plane and
  // the pitch arc's ends; it explains the angles and never changes with them.
  if (ui::Control* c = GetDlgItem(kPicture)) {
    const int w = c->rect().width(), h = c->rect().height();
    constexpr ColorWord kAxis = 0x00404040, kPlane = 0x00C08040, kArc = 0x000000C0;
    std::vector<ui::PaintRect> rects;
    rects.push_back({{w / 2, 4, w / 2 + 1, h - 4}, kAxis});
    // Draws the plane as a row of 2 by 2 dots that climbs one pixel for every three to the right.
    // With a picture of 116 by 80, y runs from 40 + 50 / 3 = 56 at the left down to 40 - 48 / 3 =
    // 24 at the right, which is higher on the screen.
    for (int i = 0; i < w - 16; i += 2) {
      const int y = h / 2 + (w / 2 - 8 - i) / 3;
      rects.push_back({{8 + i, y, 10 + i, y + 2}, kPlane});
    }
    rects.push_back({{w / 2 + 6, h / 2 - 12, w / 2 + 8, h / 2 - 10}, kArc});
    rects.push_back({{w / 2 + 10, h / 2 - 6, w / 2 + 12, h / 2 - 4}, kArc});
    c->set_picture(std::move(rects));
  }
  return true;
}

void CPlaneDisplayDlg::LoadControls() {
  auto* p = BeginLoadControls<PlaneParams>();
  if (!p) return;
  FillFrameLists(p->shade_field);
  LoadPlane();
}

// Brings the stored values into the sliders' ranges: pitch -90 to 90, distance -1 to 1, yaw 0 to
// 360. Values are cut off, not wrapped, so a stored yaw of -30 becomes 0 and not 330. The store at
// the end puts the limited values back.
void CPlaneDisplayDlg::LoadPlane() {
  auto* p = VMdisplay_params<PlaneParams>(display());
  m_pitch = std::clamp(static_cast<float>(p->pitch), -90.0f, 90.0f);
  m_pitchBar.Init(this, kPitchBar, 0, 0, kPitchEdit, 100, -90.0f, 90.0f, m_pitch, nullptr, nullptr);
  m_distance = std::clamp(static_cast<float>(p->distance), -1.0f, 1.0f);
  m_distBar.Init(this, kDistBar, 0, 0, kDistEdit, 100, -1.0f, 1.0f, m_distance, nullptr, nullptr);
  m_yaw = std::clamp(static_cast<float>(p->yaw), 0.0f, 360.0f);
  m_yawBar.Init(this, kYawBar, 0, 0, kYawEdit, 100, 0.0f, 360.0f, m_yaw, nullptr, nullptr);
  StoreParameters();
}

void CPlaneDisplayDlg::StoreParameters() {
  auto* p = VMdisplay_params<PlaneParams>(display());
  if (!p) return;
  // The plane is derived from the dataset as well as from the three values, so it is recomputed on
  // each store. After a dataset change LoadControls leads here too, which fits the plane to the
  // new dataset.
  VMcalc_display_plane(p->plane, dataset(), m_distance, m_pitch, m_yaw);
  p->pitch = m_pitch;
  p->yaw = m_yaw;
  p->distance = m_distance;
  display()->flags &= ~std::uint32_t(kDisplayOutlineCacheValid);
  MarkChangedAndDraw();
}

void CPlaneDisplayDlg::OnSlider(int id, int code, int position) {
  // Both selections test the same ids, so bar and copy are either both set or both null, and
  // checking bar is enough.
  CScrollEditFloat* bar = id == kPitchBar ? &m_pitchBar : id == kYawBar ? &m_yawBar : id == kDistBar ? &m_distBar : nullptr;
  float* copy = id == kPitchBar ? &m_pitch : id == kYawBar ? &m_yaw : id == kDistBar ? &m_distance : nullptr;
  if (!bar) return;
  const float v = bar->OnScroll(code, position, GetDlgItem(id));
  if (v != *copy) {
    *copy = v;
    StoreParameters();
  }
}

// Holds the focus back until the controls are refreshed. Unlike the slice dialog there is no range
// to reload, since pitch, yaw and distance have fixed limits.
void CPlaneDisplayDlg::OnBlockRange() {
  m_focusAfterButtons = false;
  CDisplayDlgFrame::OnBlockRange();
  m_focusAfterButtons = true;
  UpdateData(false);
  FocusOk();
}

// Stops at the first value that fails, so the sliders after it are not exchanged.
void CPlaneDisplayDlg::ExchangeValues(ui::DataExchange& dx) {
  m_pitchBar.Exchange(dx);
  if (!dx.failed()) m_distBar.Exchange(dx);
  if (!dx.failed()) m_yawBar.Exchange(dx);
}

// --- source points ---

void SourcePointWeightScale(const float box[6], const double wmin[3], const double wmax[3], float* scale,
                            float* limit) {
  // The box holds a minimum and maximum per axis, and its longest axis sets the scale; on a tie
  // the earlier axis wins. If the longest side is 40 in storage units and 131.2 in working units,
  // the scale is 3.28 and the largest weight is 13.12, a tenth of the working length.
  int axis = 0;
  float extent = box[1] - box[0];
  for (int a = 1; a < 3; ++a)
    if (box[2 * a + 1] - box[2 * a] > extent) {
      extent = box[2 * a + 1] - box[2 * a];
      axis = a;
    }
  const double working = wmax[axis] - wmin[axis];
  // A box without extent (every point at one place) gives no scale: keep
  // the weights in storage units and allow none.
  if (!(extent > 0.0f) || !(working > 0.0)) {
    *scale = 1.0f;
    *limit = 0.0f;
    return;
  }
  *scale = static_cast<float>(working / extent);
  *limit = static_cast<float>(0.1 * working);
}

CSourcePointDisplayDlg::CSourcePointDisplayDlg(DisplayEditSession& session, ui::Window* parent)
    : CDisplayDlgFrame(IDD, 28494, session, parent) {
  m_listsOnSelChange = true;
  m_datasetFilter = 1;
  m_drawAfterDatasetChange = false;
  const int edits[4] = {kValMinEdit, kValMaxEdit, kWgtMinEdit, kWgtMaxEdit};
  // The numbers 0 to 3 stand for value minimum, value maximum, weight minimum and weight maximum.
  // This order is shared by the edit ids, the bar and copy arrays, OnSlider and Change, so it must
  // be altered in all of them together.
  for (int w = 0; w < 4; ++w) {
    on(edits[w], ui::Notify::KillFocus, [this, w] {
      CScrollEditFloat* bars[4] = {&m_valMinBar, &m_valMaxBar, &m_wgtMinBar, &m_wgtMaxBar};
      const float copies[4] = {m_valMin, m_valMax, m_wgtMin, m_wgtMax};
      const float v = bars[w]->ReadEdit();
      if (v != copies[w]) {
        Change(w, v);
        FocusOk();
      }
    });
  }
}

// StoreParameters divides the weights by m_scale, which LoadWeightRanges sets, so the ranges have
// to be loaded before the store. The store then draws with the limited values.
void CSourcePointDisplayDlg::LoadControls() {
  auto* p = BeginLoadControls<SourcePointParams>();
  if (!p) return;
  FillFrameLists(p->shade_field);
  LoadValueRanges();
  LoadWeightRanges();
  StoreParameters();
}

// Takes the range and units from the colour field and pulls the two value limits into that range.
// Without a field the range is 0 to 0. With a field from 2 to 8, a stored minimum of 1 becomes 2
// in both the dialog and the record.
void CSourcePointDisplayDlg::LoadValueRanges() {
  auto* p = VMdisplay_params<SourcePointParams>(display());
  const std::string units = FieldUnits(p->shade_field);
  SetDlgItemText(kUnits1, units);
  SetDlgItemText(kUnits2, units);
  m_rangeMin = p->shade_field ? static_cast<float>(p->shade_field->low) : 0.0f;
  m_rangeMax = p->shade_field ? static_cast<float>(p->shade_field->high) : 0.0f;
  // A field whose high lies below its low is treated as a single value, because std::clamp needs
  // ordered limits.
  if (m_rangeMax < m_rangeMin) m_rangeMax = m_rangeMin;
  m_valMinBar.bound_ = 0;
  m_valMaxBar.bound_ = 0;
  m_valMin = std::clamp(static_cast<float>(p->value_min), m_rangeMin, m_rangeMax);
  p->value_min = m_valMin;
  m_valMinBar.Init(this, kValMinBar, kValMinLabel, kValMaxLabel, kValMinEdit, 100, m_rangeMin, m_rangeMax, m_valMin,
                   nullptr, &m_valMaxBar);
  m_valMax = std::clamp(static_cast<float>(p->value_max), m_rangeMin, m_rangeMax);
  p->value_max = m_valMax;
  m_valMaxBar.Init(this, kValMaxBar, kValMinLabel, kValMaxLabel, kValMaxEdit, 100, m_rangeMin, m_rangeMax, m_valMax,
                   &m_valMinBar, nullptr);
}

void CSourcePointDisplayDlg::LoadWeightRanges() {
  auto* p = VMdisplay_params<SourcePointParams>(display());
  // Without a grid the box stays zero, SourcePointWeightScale returns scale 1 and limit 0, and
  // both weights end up as 0.
  float box[6] = {0, 0, 0, 0, 0, 0};
  if (dataset() && dataset()->grid) std::memcpy(box, dataset()->grid->box, sizeof box);
  const float lo[3] = {box[0], box[2], box[4]}, hi[3] = {box[1], box[3], box[5]};
  double wmin[3] = {lo[0], lo[1], lo[2]}, wmax[3] = {hi[0], hi[1], hi[2]};
  VMstorage_to_working_via_text(lo, wmin);
  VMstorage_to_working_via_text(hi, wmax);
  char unit[kUnitNameSize] = "";
  VMget_xy_unit_name(unit);
  m_xyUnit = unit;
  SetDlgItemText(kXyUnit1, m_xyUnit);
  SetDlgItemText(kXyUnit2, m_xyUnit);
  SourcePointWeightScale(box, wmin, wmax, &m_scale, &m_weightLimit);
  m_wgtMinBar.bound_ = 0;
  m_wgtMaxBar.bound_ = 0;
  // The record keeps weights in storage units while the sliders show working units: multiply on
  // the way in, divide on the way out. At scale 3.28 a stored 2 is shown as 6.56. The scale is
  // never zero here, as a box without extent gives 1.
  m_wgtMin = std::clamp(static_cast<float>(p->weight_min * m_scale), 0.0f, m_weightLimit);
  p->weight_min = m_wgtMin / m_scale;
  m_wgtMinBar.Init(this, kWgtMinBar, kWgtMinLabel, kWgtMaxLabel, kWgtMinEdit, 100, 0.0f, m_weightLimit, m_wgtMin,
                   nullptr, &m_wgtMaxBar);
  m_wgtMax = std::clamp(static_cast<float>(p->weight_max * m_scale), 0.0f, m_weightLimit);
  p->weight_max = m_wgtMax / m_scale;
  m_wgtMaxBar.Init(this, kWgtMaxBar, kWgtMinLabel, kWgtMaxLabel, kWgtMaxEdit, 100, 0.0f, m_weightLimit, m_wgtMax,
                   &m_wgtMinBar, nullptr);
}

void CSourcePointDisplayDlg::StoreParameters() {
  auto* p = VMdisplay_params<SourcePointParams>(display());
  if (!p) return;
  p->value_min = m_valMin;
  p->value_max = m_valMax;
  p->weight_min = m_wgtMin / m_scale;
  p->weight_max = m_wgtMax / m_scale;
  display()->flags &= ~std::uint32_t(kDisplayOutlineCacheValid);
  MarkChangedAndDraw();
}

// Keeps each minimum at or below its maximum by dragging the other one along. With limits of 2 and
// 5, moving the minimum to 7 makes both 7; moving the maximum to 1 makes both 1. The pair is then
// stored and drawn once.
void CSourcePointDisplayDlg::Change(int which, float v) {
  switch (which) {
    case 0:
      m_valMin = v;
      if (m_valMax < v) m_valMax = v;
      break;
    case 1:
      m_valMax = v;
      if (m_valMin > v) m_valMin = v;
      break;
    case 2:
      m_wgtMin = v;
      if (m_wgtMax < v) m_wgtMax = v;
      break;
    default:
      m_wgtMax = v;
      if (m_wgtMin > v) m_wgtMin = v;
      break;
  }
  StoreParameters();
}

void CSourcePointDisplayDlg::OnSlider(int id, int code, int position) {
  // Translates the slider id into the shared numbering; other sliders give -1 and are ignored.
  const int w = id == kWgtMinBar ? 2 : id == kWgtMaxBar ? 3 : id == kValMinBar ? 0 : id == kValMaxBar ? 1 : -1;
  if (w < 0) return;
  CScrollEditFloat* bars[4] = {&m_valMinBar, &m_valMaxBar, &m_wgtMinBar, &m_wgtMaxBar};
  const float copies[4] = {m_valMin, m_valMax, m_wgtMin, m_wgtMax};
  const float v = bars[w]->OnScroll(code, position, GetDlgItem(id));
  if (v != copies[w]) Change(w, v);
}

// Replaces the frame's handler because the value range and units belong to the field. The old
// limits are clamped into the new field's range, then stored and drawn. Choosing the present field
// again leaves the limits alone.
void CSourcePointDisplayDlg::OnColorFieldSelected() {
  auto* p = VMdisplay_params<SourcePointParams>(display());
  Field* f = nullptr;
  GetSelectedField(GetDlgItem(kColorFieldList), &f);
  if (f && p && f != p->shade_field) {
    display()->flags |= kDisplayChanged;
    dataset()->current_field = f;
    p->shade_field = f;
    LoadValueRanges();
    LoadWeightRanges();
    StoreParameters();
  }
}

void CSourcePointDisplayDlg::ExchangeValues(ui::DataExchange& dx) {
  // The maximum is exchanged first, and a failure there leaves the minimum untouched.
  m_valMaxBar.Exchange(dx);
  if (!dx.failed()) m_valMinBar.Exchange(dx);
}
