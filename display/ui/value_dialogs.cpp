// Isosurface, value-band, range-slice and envelope dialogs: sliders over a
// field's value range.
#include <algorithm>

#include "display/ui/display_dialogs.h"
#include "display/ui/slice_axis.h"
#include "model/field.h"
#include "model/workspace.h"

namespace ui = quandor::ui;
using namespace quandor::display;

namespace {
// Narrows to float before comparing, because the bounds are floats as well; rounding after the
// clamp could otherwise push the result just past a bound.
float narrow_clamp(double v, float lo, float hi) {
  float f = static_cast<float>(v);
  if (f < lo)
    f = lo;
  else if (f > hi)
    f = hi;
  return f;
}
// Range of a field for the sliders. No field gives 0..0, and a high below the low collapses onto
// the low: 5 and 2 become 5..5, so the range is never inverted.
void field_range(const Field* f, float* lo, float* hi) {
  *lo = f ? static_cast<float>(f->low) : 0.0f;
  *hi = f ? static_cast<float>(f->high) : 0.0f;
  if (*hi < *lo) *hi = *lo;
}
}  // namespace

// --- isosurface ---

CIsosurfaceDisplayDlg::CIsosurfaceDisplayDlg(DisplayEditSession& session, ui::Window* parent)
    : CDisplayDlgFrame(IDD, 28500, session, parent) {
  m_focusAfterShader = m_focusAfterColorField = m_focusAfterDataset = true;
  OnList(kIsoField, [this] {
    auto* p = VMdisplay_params<IsosurfaceParams>(display());
    Field* f = nullptr;
    GetSelectedField(GetDlgItem(kIsoField), &f);
    if (f && p && f != p->iso_field) {
      // The new field is stored first because LoadThresholdRange reads it back from the
      // parameters. Choosing the same field again skips the reload and the draw.
      p->iso_field = f;
      LoadThresholdRange();
      MarkChangedAndDraw();
    }
    FocusOk();
  });
  // Shared by two controls: losing the focus on either one reads the threshold edit through m_bar.
  // The focus moves to OK only after a real change.
  auto typed = [this] {
    const float v = m_bar.ReadEdit();
    if (v != m_threshold) {
      StoreThreshold(v);
      FocusOk();
    }
  };
  on(kEdit, ui::Notify::KillFocus, typed);
  on(1001, ui::Notify::KillFocus, typed);
}

void CIsosurfaceDisplayDlg::LoadControls() {
  auto* p = BeginLoadControls<IsosurfaceParams>(&IsosurfaceParams::iso_field);
  if (!p) return;
  LoadThresholdRange();
  FillFrameLists(p->shade_field);
  FillAllFieldsCombo(GetDlgItem(kIsoField), dataset(), p->iso_field);
}

// Fits the stored threshold to the current field and writes it back to the record. With a field of
// 0..10 a threshold of 12.5 becomes 10, and the old number is lost even if the former field is
// chosen again. It marks nothing as changed; the field handler does that itself.
void CIsosurfaceDisplayDlg::LoadThresholdRange() {
  auto* p = VMdisplay_params<IsosurfaceParams>(display());
  SetDlgItemText(kUnits, FieldUnits(p->iso_field));
  field_range(p->iso_field, &m_min, &m_max);
  m_threshold = narrow_clamp(p->threshold, m_min, m_max);
  p->threshold = m_threshold;
  m_bar.Init(this, kBar, kMinLabel, kMaxLabel, kEdit, 100, m_min, m_max, m_threshold, nullptr, nullptr);
}

// Ignoring an equal value keeps scroll messages that do not move the bar from causing a draw.
void CIsosurfaceDisplayDlg::StoreThreshold(float v) {
  if (v == m_threshold) return;
  m_threshold = v;
  VMdisplay_params<IsosurfaceParams>(display())->threshold = v;
  MarkChangedAndDraw();
}

void CIsosurfaceDisplayDlg::OnSlider(int id, int code, int position) {
  if (id != kBar) return;
  StoreThreshold(m_bar.OnScroll(code, position, GetDlgItem(id)));
}

// --- value band ---

CIsoBandDisplayDlg::CIsoBandDisplayDlg(DisplayEditSession& session, ui::Window* parent)
    : CDisplayDlgFrame(IDD, 28499, session, parent) {
  // Like the isosurface field list, but the focus stays on the list after a choice.
  OnList(kBandField, [this] {
    auto* p = VMdisplay_params<ValueBandParams>(display());
    Field* f = nullptr;
    GetSelectedField(GetDlgItem(kBandField), &f);
    if (f && p && f != p->iso_field) {
      p->iso_field = f;
      LoadBandRanges();
      MarkChangedAndDraw();
    }
  });
  // The comparison uses the dialog's own copy m_low, so leaving an untouched edit neither stores
  // nor draws.
  on(kLowEdit, ui::Notify::KillFocus, [this] {
    const float v = m_lowBar.ReadEdit();
    if (v != m_low) {
      Store(false, v);
      FocusOk();
    }
  });
  on(kHighEdit, ui::Notify::KillFocus, [this] {
    const float v = m_highBar.ReadEdit();
    if (v != m_high) {
      Store(true, v);
      FocusOk();
    }
  });
}

void CIsoBandDisplayDlg::LoadControls() {
  auto* p = BeginLoadControls<ValueBandParams>(&ValueBandParams::iso_field);
  if (!p) return;
  LoadBandRanges();
  FillFrameLists(p->shade_field);
  FillAllFieldsCombo(GetDlgItem(kBandField), dataset(), p->iso_field);
}

// Loads units, limits and both band edges for the current field. The edges are clamped and written
// back to the record, so a band lying wholly above a new field's range ends as a single value at
// its maximum.
void CIsoBandDisplayDlg::LoadBandRanges() {
  auto* p = VMdisplay_params<ValueBandParams>(display());
  const std::string units = FieldUnits(p->iso_field);
  SetDlgItemText(kUnitsLow, units);
  SetDlgItemText(kUnitsHigh, units);
  field_range(p->iso_field, &m_min, &m_max);
  // Both bars are marked as not set up before the first Init, because that call links the low bar
  // to a high bar that still holds the previous field's range.
  m_lowBar.bound_ = 0;
  m_highBar.bound_ = 0;
  m_low = narrow_clamp(p->low, m_min, m_max);
  p->low = m_low;
  m_lowBar.Init(this, kLowBar, kMinLabel, kMaxLabel, kLowEdit, 100, m_min, m_max, m_low, nullptr, &m_highBar);
  m_high = narrow_clamp(p->high, m_min, m_max);
  p->high = m_high;
  m_highBar.Init(this, kHighBar, kMinLabel, kMaxLabel, kHighEdit, 100, m_min, m_max, m_high, &m_lowBar, nullptr);
}

// Stores one edge and keeps low <= high by moving the other edge to it. With a band of 3..7, a low
// of 9 gives 9..9, and a high of 2 gives 2..2.
void CIsoBandDisplayDlg::Store(bool high, float v) {
  auto* p = VMdisplay_params<ValueBandParams>(display());
  if (high) {
    m_high = v;
    p->high = v;
    // Written as a negated test so that a NaN, which fails every ordered comparison, also makes
    // the two edges equal.
    if (!(p->high >= p->low)) p->low = p->high;
  } else {
    m_low = v;
    p->low = v;
    if (!(p->high >= p->low)) p->high = p->low;
  }
  // Read back from the record so that the members pick up an edge that was moved along.
  m_low = static_cast<float>(p->low);
  m_high = static_cast<float>(p->high);
  MarkChangedAndDraw();
}

void CIsoBandDisplayDlg::OnSlider(int id, int code, int position) {
  if (id == kHighBar) {
    const float v = m_highBar.OnScroll(code, position, GetDlgItem(id));
    if (v != m_high) Store(true, v);
  } else if (id == kLowBar) {
    const float v = m_lowBar.OnScroll(code, position, GetDlgItem(id));
    if (v != m_low) Store(false, v);
  }
}

// The high edge is exchanged first; if it fails, the low edge is not read.
void CIsoBandDisplayDlg::ExchangeValues(ui::DataExchange& dx) {
  m_highBar.Exchange(dx);
  if (dx.failed()) return;
  m_lowBar.Exchange(dx);
}

void CIsoBandDisplayDlg::OnApply() {
  // A failed validation stops the Apply: the dialog keeps the focus on the
  // offending control and nothing is committed.
  if (!UpdateData(true)) return;
  CDisplayDlgFrame::OnApply();
}

void CIsoBandDisplayDlg::OnDatasetSelected() {
  // Runs while the session still refers to the old dataset. The controls are reloaded and drawn
  // only if ChangeDataset returns 28433; otherwise they stay as they are.
  SyncLevel();
  Dataset* ds = nullptr;
  GetSelectedDataset(GetDlgItem(kDatasetList), &ds, nullptr);
  if (ds && m_session.ChangeDataset(ds) == 28433) {
    LoadControls();
    MarkChangedAndDraw();
  }
}

// --- range slice ---

CRangeSliceDisplayDlg::CRangeSliceDisplayDlg(DisplayEditSession& session, ui::Window* parent)
    : CDisplayDlgFrame(IDD, 28503, session, parent) {
  m_listsOnSelChange = true;
  // LoadControls of this dialog ends with StoreParameters, which already marks the display and
  // draws it.
  m_drawAfterDatasetChange = false;
  OnList(kBandField, [this] {
    auto* p = VMdisplay_params<RangeSliceParams>(display());
    Field* f = nullptr;
    GetSelectedField(GetDlgItem(kBandField), &f);
    if (f && p && f != p->iso_field) {
      p->iso_field = f;
      // Reloads the band for the new field before StoreParameters copies m_low and m_high into the
      // record; in the other order the old field's edges would be stored and drawn.
      LoadBandRanges();
      StoreParameters();
    }
  });
  on(kLowEdit, ui::Notify::KillFocus, [this] {
    const float v = m_lowBar.ReadEdit();
    if (v != m_low) {
      Change(0, v);
      FocusOk();
    }
  });
  on(kHighEdit, ui::Notify::KillFocus, [this] {
    const float v = m_highBar.ReadEdit();
    if (v != m_high) {
      Change(1, v);
      FocusOk();
    }
  });
  on(kIndexEdit, ui::Notify::KillFocus, [this] {
    const int v = m_indexBar.ReadEdit(0);
    if (v != m_index) {
      Change(2, v);
      FocusOk();
    }
  });
  // The order matters: SetAxis updates m_axis, LoadBandRanges then derives the index range from
  // it, and StoreParameters finally writes axis and index to the record together.
  OnSliceAxisClicked(*this, [this](int axis) {
    SetAxis(axis);
    LoadBandRanges();
    StoreParameters();
    FocusOk();
  });
}

void CRangeSliceDisplayDlg::SetAxis(int axis) { ShowSliceAxis(*this, axis, &m_axis); }

void CRangeSliceDisplayDlg::LoadControls() {
  auto* p = BeginLoadControls<RangeSliceParams>(&RangeSliceParams::iso_field);
  if (!p) return;
  FillFrameLists(p->shade_field, true);
  FillAllFieldsCombo(GetDlgItem(kBandField), dataset(), p->iso_field);
  // The axis must be known before LoadBandRanges, which passes m_axis on to set up the index bar.
  SetAxis(p->axis);
  LoadBandRanges();
  StoreParameters();
}

// Besides the two band edges this also sets up the slice index, so it is needed after a change of
// field, axis or block.
void CRangeSliceDisplayDlg::LoadBandRanges() {
  auto* p = VMdisplay_params<RangeSliceParams>(display());
  const std::string units = FieldUnits(p->iso_field);
  SetDlgItemText(kUnitsLow, units);
  SetDlgItemText(kUnitsHigh, units);
  field_range(p->iso_field, &m_min, &m_max);
  // Cleared for both before the first Init, since the low bar is linked to a high bar that has not
  // been given the new range yet.
  m_lowBar.bound_ = 0;
  m_highBar.bound_ = 0;
  m_low = narrow_clamp(p->low, m_min, m_max);
  p->low = m_low;
  m_lowBar.Init(this, kLowBar, kMinLabel, kMaxLabel, kLowEdit, 100, m_min, m_max, m_low, nullptr, &m_highBar);
  m_high = narrow_clamp(p->high, m_min, m_max);
  p->high = m_high;
  m_highBar.Init(this, kHighBar, kMinLabel, kMaxLabel, kHighEdit, 100, m_min, m_max, m_high, &m_lowBar, nullptr);
  LoadSliceIndexRange(*this, p->block, m_axis, &p->index, &m_index, m_indexBar);
}

// Writes the dialog's copies to the record in one go, so the members must be current before the
// call. The outline cache flag is cleared before the draw, so that an outline made for the old
// values is not taken as valid.
void CRangeSliceDisplayDlg::StoreParameters() {
  auto* p = VMdisplay_params<RangeSliceParams>(display());
  if (!p) return;
  p->low = m_low;
  p->high = m_high;
  p->index = static_cast<std::uint32_t>(m_index);
  p->axis = static_cast<std::uint8_t>(m_axis);
  display()->flags &= ~std::uint32_t(kDisplayOutlineCacheValid);
  MarkChangedAndDraw();
}

// Entry point for a single changed value: 0 is the low edge, 1 the high edge, 2 the slice index. A
// double holds both the float edges and the int index exactly. An edge that passes the other takes
// it along: with 6..9, a high of 4 gives 4..4.
void CRangeSliceDisplayDlg::Change(int which, double v) {
  if (which == 2) {
    m_index = static_cast<int>(v);
  } else if (which == 0) {
    m_low = static_cast<float>(v);
    if (m_high < m_low) m_high = m_low;
  } else {
    m_high = static_cast<float>(v);
    if (m_low > m_high) m_low = m_high;
  }
  StoreParameters();
}

void CRangeSliceDisplayDlg::OnSlider(int id, int code, int position) {
  if (id == kIndexBar) {
    const int v = m_indexBar.OnScroll(code, position, GetDlgItem(id));
    if (v != m_index) Change(2, v);
  } else if (id == kLowBar) {
    const float v = m_lowBar.OnScroll(code, position, GetDlgItem(id));
    if (v != m_low) Change(0, v);
  } else if (id == kHighBar) {
    const float v = m_highBar.OnScroll(code, position, GetDlgItem(id));
    if (v != m_high) Change(1, v);
  }
}

void CRangeSliceDisplayDlg::OnBlockRange() {
  // The base class handles the block first; the index range is then rebuilt from p->block, which
  // also brings the index in line with it before storing.
  CDisplayDlgFrame::OnBlockRange();
  LoadBandRanges();
  StoreParameters();
  FocusOk();
}

// High edge, low edge, index: the first failure skips the rest.
void CRangeSliceDisplayDlg::ExchangeValues(ui::DataExchange& dx) {
  m_highBar.Exchange(dx);
  if (!dx.failed()) m_lowBar.Exchange(dx);
  if (!dx.failed()) m_indexBar.Exchange(dx);
}

// --- envelope ---

CEnvelopeDisplayDlg::CEnvelopeDisplayDlg(DisplayEditSession& session, ui::Window* parent)
    : CDisplayDlgFrame(IDD, 28501, session, parent) {
  m_focusAfterShader = m_focusAfterColorField = m_focusAfterDataset = true;
  m_drawAfterDatasetChange = false;
  OnList(kField, [this] {
    auto* p = VMdisplay_params<EnvelopeParams>(display());
    Field* f = nullptr;
    GetSelectedField(GetDlgItem(kField), &f);
    // Reloading comes before storing, because StoreParameters would otherwise write the level
    // clamped to the previous field.
    if (f && p && f != p->blob_field) {
      p->blob_field = f;
      LoadEnvelopeRange();
      StoreParameters();
    }
    FocusOk();
  });
  on(kEdit, ui::Notify::KillFocus, [this] {
    const float v = m_bar.ReadEdit();
    if (v != m_value) {
      m_value = v;
      StoreParameters();
      FocusOk();
    }
  });
  on(kTolerance, ui::Notify::KillFocus, [this] {
    // Goes through the full exchange, so the tolerance is validated before it is stored. On
    // failure the record keeps its old tolerance and the focus is not moved to OK.
    if (UpdateData(true)) {
      StoreParameters();
      FocusOk();
    }
  });
  on(kMethod0, ui::Notify::Clicked, [this] {
    // A click on the method already active changes nothing and causes no draw.
    if (m_method == 1) {
      m_method = 0;
      StoreParameters();
    }
  });
  on(kMethod1, ui::Notify::Clicked, [this] {
    if (m_method == 0) {
      m_method = 1;
      StoreParameters();
    }
  });
}

void CEnvelopeDisplayDlg::DoDataExchange(ui::DataExchange& dx) {
  // The tolerance comes before the level here.
  ui::exchange_text(dx, kTolerance, m_tolerance);
  // Accepts 0 to 1e10. A value outside fails the exchange, and the base class part is then not
  // run.
  ui::validate_range(dx, m_tolerance, 0.0f, 10000000000.0f);
  if (dx.failed()) return;
  CDisplayDlgFrame::DoDataExchange(dx);
}

void CEnvelopeDisplayDlg::ExchangeValues(ui::DataExchange& dx) {
  ui::exchange_radio(dx, kMethod0, m_method);
  // With no button selected the index is negative; method 0 is used instead, which also keeps the
  // later cast to an unsigned byte in range.
  if (m_method < 0) m_method = 0;
  m_bar.Exchange(dx);
}

// Adds this dialog's own values to the base class step. It writes them directly rather than
// through StoreParameters, so synchronising does not trigger a draw here.
void CEnvelopeDisplayDlg::SyncLevel() {
  CDisplayDlgFrame::SyncLevel();
  if (auto* p = VMdisplay_params<EnvelopeParams>(display())) {
    p->tolerance = m_tolerance;
    p->flag = static_cast<std::uint8_t>(m_method);
  }
}

void CEnvelopeDisplayDlg::LoadControls() {
  auto* p = BeginLoadControls<EnvelopeParams>(&EnvelopeParams::blob_field);
  if (!p) return;
  // Method and tolerance are read from the record before StoreParameters at the end writes them
  // back; skipping one would overwrite the stored value with a stale member. Any nonzero flag
  // counts as method 1 and is stored back as 1.
  m_method = p->flag ? 1 : 0;
  m_tolerance = static_cast<float>(p->tolerance);
  LoadEnvelopeRange();
  FillFrameLists(p->shade_field);
  FillAllFieldsCombo(GetDlgItem(kField), dataset(), p->blob_field);
  SetDlgItemFloat(this, kTolerance, m_tolerance);
  CheckRadioButton(kMethod0, kMethod1, m_method ? kMethod1 : kMethod0);
  StoreParameters();
}

// Clamps the stored level to the range of the chosen field and writes it back, then sets up the
// bar, which has no partner because there is a single level.
void CEnvelopeDisplayDlg::LoadEnvelopeRange() {
  auto* p = VMdisplay_params<EnvelopeParams>(display());
  SetDlgItemText(kUnits, FieldUnits(p->blob_field));
  field_range(p->blob_field, &m_min, &m_max);
  m_value = narrow_clamp(p->value, m_min, m_max);
  p->value = m_value;
  m_bar.Init(this, kBar, kMinLabel, kMaxLabel, kEdit, 100, m_min, m_max, m_value, nullptr, nullptr);
}

// Common end of the changes in this dialog. It copies level, tolerance and method to the record,
// drops the cached outline and draws. Callers update the member first; without parameters nothing
// is stored or drawn.
void CEnvelopeDisplayDlg::StoreParameters() {
  auto* p = VMdisplay_params<EnvelopeParams>(display());
  if (!p) return;
  p->value = m_value;
  p->tolerance = m_tolerance;
  p->flag = static_cast<std::uint8_t>(m_method);
  display()->flags &= ~std::uint32_t(kDisplayOutlineCacheValid);
  MarkChangedAndDraw();
}

void CEnvelopeDisplayDlg::OnSlider(int id, int code, int position) {
  if (id != kBar) return;
  const float v = m_bar.OnScroll(code, position, GetDlgItem(id));
  // Scroll messages that leave the level unchanged keep the cached outline valid.
  if (v != m_value) {
    m_value = v;
    StoreParameters();
  }
}
