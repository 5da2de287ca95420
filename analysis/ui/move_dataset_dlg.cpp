#include "analysis/ui/move_dataset_dlg.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "dialog_kit/dialog_combos.h"
#include "display/display_record.h"
#include "model/extents.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/ui/core/data_exchange.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

constexpr int kMoveDatasetSuccess = 28433;

// The storage point of the working origin (0, 0, 0). The tool's values are
// distances, while the unit routines convert points (working origin
// included): a distance is shown as the point origin + d and read back as
// the typed point minus the origin, so 0 always means "not moved".
bool working_origin(double out[3]) {
  std::string design;
  GetActiveDesignFile(design);
  out[0] = out[1] = out[2] = 0.0;
  return VMparse_point("0", "0", "0", out, design.c_str(), nullptr) == kMoveDatasetSuccess;
}

// The storage distances that typed working values stand for, as the tool
// reads its edits: each value written with six decimals, converted as a
// point (in double precision: a move from one map place to another) and
// taken less the working origin. False (with the status in *code) when
// the conversion refuses them.
bool distances_of(const double typed[3], double out[3], int* code) {
  char text[3][64];
  for (int a = 0; a < 3; ++a) std::snprintf(text[a], sizeof text[a], "%f", typed[a]);
  std::string design;
  GetActiveDesignFile(design);
  double o[3];
  *code = kMoveDatasetSuccess;
  if (!working_origin(o) || VMparse_point(text[0], text[1], text[2], out, design.c_str(), code) != kMoveDatasetSuccess)
    return false;
  for (int a = 0; a < 3; ++a) out[a] -= o[a];
  return true;
}

// A plain decimal number's text with as few decimals as read back to the
// same distance on axis `a` (the other axes read from `texts` too): a
// distance is shown as typed (6553400), not with the binary tail of its
// working value. Texts that are not plain decimals are left as they are.
void shorten_distance_text(std::string texts[3], int a, double distance) {
  const std::string& text = texts[a];
  const size_t point = text.find('.');
  double value = 0;
  if (point == std::string::npos || text.find_first_of("eE") != std::string::npos ||
      !ui::parse_double(text, value))
    return;
  double typed[3];
  for (int k = 0; k < 3; ++k)
    if (!ui::parse_double(texts[k], typed[k])) return;
  const int decimals = int(text.size() - point - 1);
  for (int k = 0; k < decimals; ++k) {
    // The two numbers of k decimals around the value, the nearer first.
    const double scale = std::pow(10.0, k);
    double nearer = std::floor(value * scale) / scale, other = std::ceil(value * scale) / scale;
    if (other - value < value - nearer) std::swap(nearer, other);
    for (const double number : {nearer, other}) {
      char candidate[64];
      std::snprintf(candidate, sizeof candidate, "%.*f", k, number);
      typed[a] = std::strtod(candidate, nullptr);
      double back[3];
      int code = 0;
      if (distances_of(typed, back, &code) && back[a] == distance) {
        texts[a] = typed[a] == 0.0 ? "0" : candidate;  // never "-0"
        return;
      }
    }
  }
}

// A bound of the moves as the shortest text (six significant digits or
// more) whose number lies within low..high: typed as stated, it is taken.
std::string bound_text(double bound, double low, double high) {
  char text[64] = "";
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, bound);
    const double v = std::strtod(text, nullptr);
    if (v >= low && v <= high) break;
  }
  return text;
}

}  // namespace

CMoveDatasetDlg::CMoveDatasetDlg(ui::Window* owner)
    : CTransformToolDlg(IDD, owner, {UM_MOVE_DATASET_DOWN, UM_MOVE_DATASET_DRAG, UM_MOVE_DATASET_UP}) {
  std::string xy, z;
  VMget_unit_names(xy, z, nullptr);
  units_[0] = units_[1] = xy;
  units_[2] = z;
  for (int id : {kDx, kDy, kDz}) on(id, ui::Notify::KillFocus, [this] { ReadValues(true); });
}

CMoveDatasetDlg::~CMoveDatasetDlg() = default;

void CMoveDatasetDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_text(dx, kDx, typed_[0]);
  ui::exchange_text(dx, kDy, typed_[1]);
  ui::exchange_text(dx, kDz, typed_[2]);
  ui::exchange_check(dx, kLive, live_);
}

void CMoveDatasetDlg::ShowValues() {
  std::string v[3], u[3], design;
  GetActiveDesignFile(design);
  const double d[3] = {values_.dx, values_.dy, values_.dz};
  double o[3];
  working_origin(o);
  const double p[3] = {d[0] + o[0], d[1] + o[1], d[2] + o[2]};
  if (VMformat_point_parts(v[0], u[0], v[1], u[1], v[2], u[2], p, design.c_str(), nullptr) == kMoveDatasetSuccess) {
    for (int a = 0; a < 3; ++a) units_[a] = u[a];
  } else {
    for (int a = 0; a < 3; ++a) {
      char t[64];
      std::snprintf(t, sizeof t, "%g", d[a]);
      v[a] = t;
    }
  }
  for (int a = 0; a < 3; ++a) shorten_distance_text(v, a, d[a]);
  const int value_ids[3] = {kDx, kDy, kDz}, unit_ids[3] = {kUnitX, kUnitY, kUnitZ};
  for (int a = 0; a < 3; ++a) {
    shown_[a] = v[a];
    SetDlgItemText(value_ids[a], v[a]);
    SetDlgItemText(unit_ids[a], units_[a]);
  }
}

int CMoveDatasetDlg::TakeCurrentDataset() {
  preview_ = nullptr;
  Dataset* d = CurrentDatasetForTool();
  if (!TakeTransformDataset(session_, d, values_)) return 0;
  MakePreview(d, true);
  ShowValues();
  return 1;
}

bool CMoveDatasetDlg::ReadValues(bool kill_focus) {
  const bool ok = UpdateData(true);
  if (!ok) {
    if (kill_focus) Undo();
    return false;
  }
  // Edits still showing what the tool wrote keep the exact values behind
  // them (the texts are rounded).
  if (GetDlgItemText(kDx) == shown_[0] && GetDlgItemText(kDy) == shown_[1] && GetDlgItemText(kDz) == shown_[2])
    return true;
  double point[3] = {values_.dx, values_.dy, values_.dz};
  int code = kMoveDatasetSuccess;
  if (!distances_of(typed_, point, &code)) {
    // Values the unit conversion refuses: keep what was there and say why.
    ShowStatus(code == kMoveDatasetSuccess ? int(kStatusBadArgument) : code, kShowStatusBar);
    ShowValues();
    return false;
  }
  if (point[0] != values_.dx || point[1] != values_.dy || point[2] != values_.dz) session_.pending = true;
  values_.dx = point[0], values_.dy = point[1], values_.dz = point[2];
  return true;
}

bool CMoveDatasetDlg::WithinReach() {
  if (MoveKeepsDatasetInView(session_.dataset, session_.saved, values_)) return true;
  double low[3], high[3];
  MoveRangeInView(session_.dataset, session_.saved, low, high);
  const WorkingUnits& u = VMworking_units();
  const double per_unit[3] = {u.xy_storage_units, u.xy_storage_units, u.z_storage_units};
  std::string text =
      "The dataset cannot be moved that far: a dataset keeps its place to a millionth of its size only within a "
      "billion times its size of the origin. Moves that keep it there:";
  const char* names[3] = {"dX", "dY", "dZ"};
  for (int a = 0; a < 3; ++a) {
    const double scale = per_unit[a] > 0 ? per_unit[a] : 1.0;
    const double lo = low[a] / scale, hi = high[a] / scale;
    text += std::string(a ? (a == 2 ? " and" : ",") : "") + " " + names[a] + " from " + bound_text(lo, lo, hi) +
            " to " + bound_text(hi, lo, hi) + " " + units_[a];
  }
  text += ".";
  quandor::hooks::ui().message_box(text, quandor::status::kMessageBoxCaption, quandor::hooks::kMbOk);
  return false;
}

void CMoveDatasetDlg::Apply() {
  // Values that cannot be read are not applied (the reason is shown), nor
  // values that would move the dataset beyond the views' reach.
  if (!session_.dataset || !ReadValues(false) || !WithinReach()) return;
  ApplyMove(session_, values_);
  RedrawAfterStep(session_.dataset);
  EnableDlgItem(kUndo, true);
}

void CMoveDatasetDlg::Undo() {
  if (!session_.dataset) return;
  CMoveUndoRecord shown;
  if (UndoMove(session_, &shown)) {
    RedrawAfterStep(session_.dataset);
  } else {
    EnableDlgItem(kUndo, false);
    CancelReadsCancel();
  }
  values_ = shown;
  ShowValues();
}

void CMoveDatasetDlg::OnViewPress(int, int) { MarkPreviewPressed(); }

void CMoveDatasetDlg::OnViewDrag(int x, int y, int press_x, int press_y) {
  CancelReadsClose();
  COglView* view = quandor::views::active_view();
  if (!view || !session_.dataset) return;
  const double q[2] = {double(x), double(y)}, p[2] = {double(press_x), double(press_y)};
  double Q[3], P[3];
  if (quandor::views::screen_to_world(*view, q, Q) && quandor::views::screen_to_world(*view, p, P)) {
    double d[3];
    MoveDragDelta(P, Q, z_scale, d);
    values_.dx = d[0], values_.dy = d[1], values_.dz = d[2];
    session_.pending = true;
  }
  if (live_ && preview_ && TransformMovesType(session_.dataset->type))
    WriteWithPreview([this] { PreviewMove(session_, values_, session_.dataset->grid->matrix); });
  ShowValues();
}

void CMoveDatasetDlg::OnViewRelease(int x, int y, int press_x, int press_y) {
  OnViewDrag(x, y, press_x, press_y);
  if (!session_.dataset) return;
  // The release records the dragged step as it was computed (the edits
  // show rounded working units; reading them back would lose digits).
  if (!WithinReach()) return;
  ApplyMove(session_, values_);
  RedrawAfterStep(session_.dataset);
  EnableDlgItem(kUndo, true);
}

void CMoveDatasetDlg::Close(bool apply) {
  if (apply && session_.dataset) {
    // OK applies only values not applied yet (a release or Apply already
    // moved the dataset by the shown values); values beyond the views'
    // reach keep the tool open.
    if (ReadValues(false) && session_.pending) {
      if (!WithinReach()) return;
      ApplyMove(session_, values_);
      RedrawAfterStep(session_.dataset);
    }
  }
  if (!apply) DropUnappliedMatrix(session_.dataset, session_.saved);
  CloseTool();
}

void CMoveDatasetDlg::OnOK() { Close(true); }
void CMoveDatasetDlg::OnCancel() { Close(false); }
