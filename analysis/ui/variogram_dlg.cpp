/*
 * Runs a modal dialog that computes the experimental variograms of a point dataset's field, plots
 * them with a model curve, and lets the model be typed, fitted and kept. Choosing a dataset loads
 * the sample places, then the default lags, then the field's values and kept model. Lag edits pass
 * through ReadLagSettings into ComputeExperimental; model edits pass through ReadModelControls
 * into model_, which the structure controls, the model text and the fit all share. The arrays x_,
 * y_, z_ and v_ are parallel, one entry per sample. The dataset receives the model only in OnOK.
 */
#include "analysis/ui/variogram_dlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dialog_kit/command_rows.h"
#include "dialog_kit/dialog_combos.h"
#include "dialog_kit/plot_figures.h"
#include "dialog_kit/progress_run.h"
#include "dialog_kit/report_log.h"
#include "gridding/interp/point_gridding.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/variogram_models.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/abort_flag.h"
#include "platform/ui/core/placement.h"

namespace ui = quandor::ui;

namespace {

constexpr int kTextNoPointDataset = 28922;  // no point dataset in the workspace
// Pairs beyond which the lags are computed again only when an edit is left,
// not at every key.
constexpr double kPairsWhileTyping = 5e7;
constexpr int kCurvePoints = 100;
// Row 0 means no structure, so a row number is the structure type plus one: "exp" is row 2 and
// type value 1. ReadModelControls and ShowModel both depend on this order.
const char* const kTypeNames[4] = {"none", "sph", "exp", "gau"};

// Six significant digits: 1234567 becomes "1.23457e+06".
std::string g_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// A whole number or a real from an edit's text (blanks around allowed).
bool read_real(const std::string& text, double* out) {
  // strtod skips leading blanks itself and the loop below skips trailing ones. Empty text fails
  // because nothing was consumed, "12 m" fails at the m, and "inf" or "nan" parse but are refused
  // as not finite. On failure *out is left alone.
  const char* p = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(p, &end);
  if (end == p) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool is_value_field(const Field* f) { return f && !(f->flags & (kFieldCoordinate | kFieldConstant)); }

Dataset* dataset_named(const std::string& name) {
  Workspace* ws = nullptr;
  int code = 0;
  if (VMget_workspace(&ws, &code) != kStatusSuccess || !ws) return nullptr;
  Dataset* found = nullptr;
  return VMfind_dataset(ws, name.c_str(), 0, &found) ? found : nullptr;
}

std::string direction_name(const geostat::VariogramDirection& d) {
  return "azimuth " + g_text(d.azimuth) + ", dip " + g_text(d.dip);
}

}  // namespace

CVariogramDlg::CVariogramDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  on(kDataset, ui::Notify::SelChange, [this] {
    const ui::Control& c = item(kDataset);
    TakeDataset(c.cur_sel() >= 0 ? dataset_named(c.item_text(c.cur_sel())) : nullptr);
  });
  on(kField, ui::Notify::SelChange, [this] {
    const ui::Control& c = item(kField);
    Field* f = nullptr;
    // The field is looked up by name because the list leaves out coordinate and constant fields,
    // so a row number is not an index into the dataset's fields.
    if (dataset_ && c.cur_sel() >= 0) VMfind_field(dataset_, c.item_text(c.cur_sel()).c_str(), 0, &f);
    TakeField(f);
  });
  // The lags follow every change of their settings.
  std::vector<int> lag_edits = {kLagWidth, kLagCount};
  for (int i = 0; i < 3; ++i)
    for (int id : {kAzimuth + i, kDip + i, kTolerance + i, kBandwidth + i}) lag_edits.push_back(id);
  for (int id : lag_edits) {
    // While typing the plot follows (the lag list when the edit is left).
    on(id, ui::Notify::Change, [this] {
      // 10000 samples give 10000 * 10000 / 2 = 5e7 pairs and are still computed at every key;
      // 10001 samples wait until the edit is left. ComputeExperimental uses the same limit for its
      // progress window, so typing never opens one.
      const double n = static_cast<double>(v_.size());
      if (n * n / 2 <= kPairsWhileTyping) ComputeExperimental(false, false);
    });
    on(id, ui::Notify::KillFocus, [this] { ComputeExperimental(true); });
  }
  for (int id : {int(kOmni), int(kDirectionOn), kDirectionOn + 1, kDirectionOn + 2})
    on(id, ui::Notify::Clicked, [this] {
      // The edits of a direction just switched on are enabled first, because a refusal in the
      // computation may move the focus into one of them.
      EnableControls();
      ComputeExperimental(true);
    });
  // The model's curve follows every change of its values.
  std::vector<int> model_edits = {kNugget};
  for (int i = 0; i < 3; ++i)
    for (int id : {kSill + i, kMajor + i, kMinor + i, kVertical + i, kStructAzimuth + i, kStructDip + i, kRake + i})
      model_edits.push_back(id);
  for (int id : model_edits) {
    // Typing refreshes only the model text and the plot, and half-typed values are passed over
    // silently. ShowModel, which rewrites the edits, waits until the edit is left.
    on(id, ui::Notify::Change, [this] {
      if (ReadModelControls(false)) {
        SetDlgItemText(kModelText, model_.count > 0 ? geostat::FormatModel(model_) : std::string());
        Redraw();
      }
    });
    on(id, ui::Notify::KillFocus, [this] {
      if (ReadModelControls(true)) ShowModel();
    });
  }
  for (int i = 0; i < 3; ++i)
    on(kType + i, ui::Notify::SelChange, [this] {
      // Enabling comes first: a row that was "none" has blank edits, so reading it is refused and
      // the focus is sent to its sill edit.
      EnableControls();
      if (ReadModelControls(true)) ShowModel();
    });
  on(kModelText, ui::Notify::KillFocus, [this] { OnModelTextLeft(); });
  on(kFit, ui::Notify::Clicked, [this] { OnFit(); });
}

bool CVariogramDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  for (int i = 0; i < 3; ++i) {
    ui::Control& types = item(kType + i);
    types.reset_content();
    for (const char* t : kTypeNames) types.add_string(t);
    types.set_cur_sel(0);
    static constexpr double kAzimuths[3] = {0.0, 45.0, 90.0};
    SetDlgItemText(kAzimuth + i, g_text(kAzimuths[i]));
    SetDlgItemText(kDip + i, "0");
    SetDlgItemText(kTolerance + i, "22.5");
    SetDlgItemText(kBandwidth + i, "0");
    CheckDlgButton(kSillFit + i, 1);
    CheckDlgButton(kMajorFit + i, 1);
  }
  CheckDlgButton(kOmni, 1);
  CheckDlgButton(kNuggetFit, 1);
  int status = 0;
  ui::Control& datasets = item(kDataset);
  FillDatasetComboByType(&datasets, 1, &status);
  if (datasets.cur_sel() < 0 && datasets.count() > 0) datasets.set_cur_sel(0);
  // This comes after the type lists and check boxes are filled, because TakeDataset runs the first
  // computation and ShowModel, which read and set them. Without a dataset it still runs, to clear
  // the lists and switch off Fit and OK.
  TakeDataset(datasets.cur_sel() >= 0 ? dataset_named(datasets.item_text(datasets.cur_sel())) : nullptr);
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CVariogramDlg::TakeDataset(Dataset* dataset) {
  dataset_ = dataset;
  ui::Control& fields = item(kField);
  fields.reset_content();
  Field* chosen = nullptr;
  if (dataset_) {
    for (int i = 0; i < dataset_->nfields; ++i) {
      Field* f = dataset_->fields[i];
      if (!is_value_field(f)) continue;
      fields.add_string(f->name);
      // The first value field is the fallback; the dataset's current field replaces it when it is
      // a value field itself.
      if (!chosen || f == dataset_->current_field) chosen = f;
    }
  }
  if (chosen) fields.set_cur_sel(fields.find_string_exact(-1, chosen->name));
  // The samples' places in working units.
  PointSamples samples;
  // Cleared even when no samples can be collected, so the places of an earlier dataset are never
  // paired with the new one's values.
  x_.clear(), y_.clear(), z_.clear();
  if (dataset_ && CollectPointSamples(dataset_, &samples)) {
    double scale[3];
    PointWorkingScale(scale);
    for (int i = 0; i < samples.size(); ++i) {
      x_.push_back(samples.x[i] / scale[0]);
      y_.push_back(samples.y[i] / scale[1]);
      z_.push_back(samples.z[i] / scale[2]);
    }
  }
  // The order matters: the default lags need the new places, and TakeField computes with the lag
  // edits that DefaultLags has just filled.
  DefaultLags();
  TakeField(chosen);
}

void CVariogramDlg::TakeField(Field* field) {
  field_ = field;
  // v_ gets one value for each place in x_, which keeps the arrays equal in length for the
  // computation. Without a field it stays empty, and Fit and OK are disabled.
  v_.clear();
  if (field_)
    for (std::size_t i = 0; i < x_.size(); ++i) v_.push_back(field_->get_value(field_, i));
  // The model kept for the field, else none yet (Fit starts from a first
  // guess).
  model_ = geostat::VariogramModel{};
  if (dataset_ && field_) {
    const std::string kept = VMvariogram_model(dataset_, field_->name);
    geostat::VariogramModel m;
    std::string why;
    // A kept text that does not parse is passed over without a message, and the model stays empty.
    if (!kept.empty() && geostat::ParseModel(kept, &m, &why) == geostat::status::kSuccess) model_ = m;
  }
  SetDlgItemText(kMessage, "");
  ShowModel();
  // ComputeExperimental compares settings, not samples, so without this reset a new field with the
  // same lags would keep the old field's results.
  computed_ = false;
  ComputeExperimental(false);
}

void CVariogramDlg::DefaultLags() {
  // As gstat: a cutoff of a third of the box's diagonal in 15 lags.
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (std::size_t i = 0; i < x_.size(); ++i) {
    const double p[3] = {x_[i], y_[i], z_[i]};
    for (int a = 0; a < 3; ++a) {
      lo[a] = i == 0 ? p[a] : std::min(lo[a], p[a]);
      hi[a] = i == 0 ? p[a] : std::max(hi[a], p[a]);
    }
  }
  const double diagonal = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                    (hi[2] - lo[2]) * (hi[2] - lo[2]));
  // A diagonal of 900 gives a cutoff of 300 and a width of 20. No samples, or all of them at one
  // place, give a diagonal of 0 and the width 1, since ReadLagSettings refuses a width of 0.
  const double width = diagonal > 0.0 ? diagonal / 3.0 / 15.0 : 1.0;
  // The width is rounded to six digits before it is shown: a diagonal of 1000 gives 22.2222.
  SetDlgItemText(kLagWidth, geostat::FormatNumber(std::stod(g_text(width))));
  SetDlgItemText(kLagCount, "15");
  // v_ may still hold the earlier field's values here; ShowModel, called from TakeField, sets the
  // controls again once the new values are in.
  EnableControls();
}

// Shows a refusal and moves the focus to the control at fault; a focus_id of 0 leaves the focus
// where it is. The message box and the focus change can set off KillFocus handlers that refuse in
// turn. While refusing_ is set, such a nested refusal is only recorded in last_refusal_, so no
// second box opens.
void CVariogramDlg::Refuse(int focus_id, const std::string& text) {
  last_refusal_ = text;
  if (refusing_) return;
  refusing_ = true;
  quandor::hooks::ui().message_box(text, quandor::status::kMessageBoxCaption,
                                   quandor::hooks::kMbOk | quandor::hooks::kMbIconWarning);
  if (focus_id > 0) set_focus(focus_id);
  refusing_ = false;
}

// Reads the lag controls into omni_settings_, directional_settings_ and omni_on_. A bad width or
// count leaves all three as they were, but a bad direction value is met after they have been
// partly rewritten. After a false return they must not be computed with; ComputeExperimental then
// clears computed_, so the next good read computes anew.
bool CVariogramDlg::ReadLagSettings(bool tell) {
  // Reads one edit and checks its range. The upper bound is inclusive; the lower one is excluded
  // when low_open is set, so a tolerance of 0 is refused while a bandwidth of 0 passes.
  auto number = [&](int id, double* out, const char* what, double low, bool low_open, double high) {
    double v = 0.0;
    const bool ok = read_real(GetDlgItemText(id), &v) && (low_open ? v > low : v >= low) && v <= high;
    if (!ok) {
      if (tell) Refuse(id, what);
      return false;
    }
    *out = v;
    return true;
  };
  double width = 0.0, count = 0.0;
  if (!number(kLagWidth, &width, "The lag width must be a number above 0.", 0.0, true, 1e300)) return false;
  if (!number(kLagCount, &count, "The lag count must be a whole number from 1 to 1000.", 1.0, false, 1000.0) ||
      count != std::floor(count)) {
    // Only a count such as 2.5 gets here with a message still to show. When number() itself
    // refused, count is still 0, which equals its floor, so the user is not told twice.
    if (tell && count != std::floor(count)) Refuse(kLagCount, "The lag count must be a whole number from 1 to 1000.");
    return false;
  }
  omni_settings_ = geostat::ExperimentalSettings{};
  omni_settings_.lag_width = width;
  omni_settings_.lag_count = static_cast<int>(count);
  // The copy is taken before directions are added, so both variograms share width and count while
  // omni_settings_ keeps its default directions.
  directional_settings_ = omni_settings_;
  omni_on_ = IsDlgButtonChecked(kOmni) != 0;
  for (int i = 0; i < 3; ++i) {
    if (!IsDlgButtonChecked(kDirectionOn + i)) continue;
    geostat::VariogramDirection d;
    if (!number(kAzimuth + i, &d.azimuth, "The azimuth must be a number of degrees from -360 to 360.", -360.0, false,
                360.0) ||
        !number(kDip + i, &d.dip, "The dip must be a number of degrees from -90 to 90.", -90.0, false, 90.0) ||
        !number(kTolerance + i, &d.tolerance, "The angular tolerance must be a number of degrees above 0, at most 90.",
                0.0, true, 90.0) ||
        !number(kBandwidth + i, &d.bandwidth, "The bandwidth must be a number of 0 (no limit) or more.", 0.0, false,
                1e300))
      return false;
    // Checked directions are packed together: with only the second and third boxes on, they become
    // entries 0 and 1, and the lag list calls them "dir 1" and "dir 2".
    directional_settings_.directions[directional_settings_.direction_count++] = d;
  }
  return true;
}

namespace {

// Exact comparison is enough, because the same text always reads to the same number. Only the
// directions in use are compared.
bool same_settings(const geostat::ExperimentalSettings& a, const geostat::ExperimentalSettings& b) {
  if (a.lag_width != b.lag_width || a.lag_count != b.lag_count || a.direction_count != b.direction_count) return false;
  for (int i = 0; i < a.direction_count; ++i) {
    const geostat::VariogramDirection &p = a.directions[i], &q = b.directions[i];
    if (p.azimuth != q.azimuth || p.dip != q.dip || p.tolerance != q.tolerance || p.bandwidth != q.bandwidth)
      return false;
  }
  return true;
}

}  // namespace

// Reads the settings and computes the omnidirectional and directional lags, unless the previous
// results still hold. With tell, bad input is reported in a message box; with list, the lag list
// is filled as well as the plot.
void CVariogramDlg::ComputeExperimental(bool tell, bool list) {
  // Copies are needed because ReadLagSettings overwrites the members they are compared with.
  const geostat::ExperimentalSettings omni_before = omni_settings_, directional_before = directional_settings_;
  const bool omni_before_on = omni_on_;
  const bool read = ReadLagSettings(tell);
  // The same lags of the same samples: nothing to compute again.
  if (read && computed_ && omni_on_ == omni_before_on && same_settings(omni_settings_, omni_before) &&
      same_settings(directional_settings_, directional_before)) {
    // Typing computes without listing. When the edit is then left the settings are unchanged, so
    // only the list is still to be filled.
    if (list && !listed_) ShowLags();
    return;
  }
  computed_ = false;
  // Old results go before anything else is decided, so unreadable settings or fewer than two
  // samples leave a plot without lags instead of outdated ones.
  omni_ = geostat::ExperimentalVariogram{};
  directional_ = geostat::ExperimentalVariogram{};
  if (read && v_.size() >= 2) {
    // Set before the run, so a computation that fails is not repeated for the same settings. A
    // stopped run sets it back to false, and the next call tries again.
    computed_ = true;
    // The view is built from raw pointers into the vectors, so they must not be resized until both
    // computations are done.
    geostat::SampleView view{static_cast<int>(v_.size()), x_.data(), y_.data(), z_.data(), v_.data()};
    std::string why;
    auto compute = [&](const std::atomic<int>* abort) {
      int status = geostat::status::kSuccess;
      // The directional run starts only when the omnidirectional one succeeded or is switched off.
      if (omni_on_) status = geostat::ComputeExperimentalVariogram(view, omni_settings_, &omni_, &why, 0, abort);
      if (status == geostat::status::kSuccess && directional_settings_.direction_count > 0)
        status = geostat::ComputeExperimentalVariogram(view, directional_settings_, &directional_, &why, 0, abort);
      return status;
    };
    // Many samples: the pairs are counted with the progress and stop
    // windows (Stop leaves no lags).
    const double n = static_cast<double>(v_.size());
    int status = geostat::status::kSuccess;
    if (n * n / 2 > kPairsWhileTyping) {
      const char* name = field_ ? field_->name : "";
      status = RunWithProgress("Variogram of \"" + std::string(name) + "\"", this,
                               [&](WorkProgress&) { return compute(&g_abortRequested); });
      if (status == geostat::status::kAborted) {
        computed_ = false;
        omni_ = directional_ = geostat::ExperimentalVariogram{};
        why = quandor::status::format_message(status, "%s", "");
      }
    } else {
      status = compute(nullptr);
    }
    if (status == geostat::status::kAborted) {
      SetDlgItemText(kMessage, why);
    } else if (status != geostat::status::kSuccess && status != geostat::status::kNoPairs) {
      // A result of no pairs does not come here: it is not reported as an error, and OnFit refuses
      // by itself when there are no lags. For other failures partial results are dropped, so
      // neither the plot nor a fit uses them.
      omni_ = directional_ = geostat::ExperimentalVariogram{};
      const std::string text = quandor::status::format_message(status, "%s", why.c_str());
      SetDlgItemText(kMessage, text.empty() ? why : text);
      if (tell) Refuse(0, why.empty() ? text : why);
    }
  }
  listed_ = false;
  if (list) ShowLags();
  Redraw();
}

void CVariogramDlg::ShowLags() {
  listed_ = true;
  ui::Control& list = item(kLags);
  list.reset_content();
  auto add = [&](const geostat::ExperimentalVariogram& ev, bool omni) {
    for (std::size_t d = 0; d < ev.lags.size(); ++d) {
      const std::string name = omni ? "omni" : "dir " + std::to_string(d + 1);
      for (std::size_t k = 0; k < ev.lags[d].size(); ++k) {
        const geostat::Lag& lag = ev.lags[d][k];
        char line[160];
        // A lag without pairs has no distance or gamma, so both show as a dash; its row stays,
        // which keeps the lag numbers in step with the distances.
        std::snprintf(line, sizeof line, "%s  lag %zu:  h %s  gamma %s  %lld pairs", name.c_str(), k + 1,
                      lag.pairs > 0 ? g_text(lag.distance).c_str() : "-", lag.pairs > 0 ? g_text(lag.gamma).c_str() : "-",
                      static_cast<long long>(lag.pairs));
        list.add_string(line);
      }
    }
  };
  add(omni_, true);
  add(directional_, false);
}

// Everything is read into a local model, and model_ is replaced only once all values are read and
// accepted. A failed read therefore leaves the last good model in the plot and for the fit.
bool CVariogramDlg::ReadModelControls(bool tell) {
  geostat::VariogramModel m;
  double v = 0.0;
  auto read = [&](int id, double* out, const char* what) {
    if (!read_real(GetDlgItemText(id), &v)) {
      if (tell) Refuse(id, what);
      return false;
    }
    *out = v;
    return true;
  };
  if (!read(kNugget, &m.nugget, "The nugget must be a number.")) return false;
  for (int i = 0; i < 3; ++i) {
    const int type = item(kType + i).cur_sel();
    // Rows set to "none" are skipped and the others packed: if only the second row has a type, it
    // becomes structure 0, and the next ShowModel shows it in the first row.
    if (type <= 0) continue;
    geostat::VariogramStructure& s = m.structures[m.count++];
    s.type = static_cast<geostat::StructureType>(type - 1);
    if (!read(kSill + i, &s.sill, "The sill must be a number.") ||
        !read(kMajor + i, &s.range_major, "The range must be a number.") ||
        !read(kMinor + i, &s.range_minor, "The range must be a number.") ||
        !read(kVertical + i, &s.range_vertical, "The range must be a number.") ||
        !read(kStructAzimuth + i, &s.azimuth, "The azimuth must be a number of degrees.") ||
        !read(kStructDip + i, &s.dip, "The dip must be a number of degrees.") ||
        !read(kRake + i, &s.rake, "The rake must be a number of degrees."))
      return false;
  }
  // A model without structures is not validated and counts as read. OnFit needs this in order to
  // start from a first guess; OnOK refuses such a model itself.
  if (m.count > 0) {
    std::string why;
    if (geostat::ValidateModel(m, &why) != geostat::status::kSuccess) {
      if (tell) {
        // The focus goes to the structure the reason names, else the nugget.
        int focus = kNugget;
        for (int i = 0; i < m.count; ++i)
          if (why.find("structure " + std::to_string(i + 1)) != std::string::npos) focus = kSill + i;
        Refuse(focus, "The model cannot be used: " + why);
      }
      return false;
    }
  }
  model_ = m;
  return true;
}

void CVariogramDlg::ShowModel() {
  SetDlgItemText(kNugget, geostat::FormatNumber(model_.nugget));
  for (int i = 0; i < 3; ++i) {
    // Rows from model_.count on are reset to "none" and blanked, so no values of an earlier,
    // larger model stay behind.
    const bool used = i < model_.count;
    const geostat::VariogramStructure s = used ? model_.structures[i] : geostat::VariogramStructure{};
    item(kType + i).set_cur_sel(used ? static_cast<int>(s.type) + 1 : 0);
    const int ids[7] = {kSill + i, kMajor + i, kMinor + i, kVertical + i, kStructAzimuth + i, kStructDip + i, kRake + i};
    const double values[7] = {s.sill, s.range_major, s.range_minor, s.range_vertical, s.azimuth, s.dip, s.rake};
    for (int k = 0; k < 7; ++k) {
      const ui::Control* focus = this->focus();
      // An unused row is blanked even when it has the focus.
      if (focus && focus->id() == ids[k] && used) continue;  // the edit being typed in keeps its text
      SetDlgItemText(ids[k], used ? geostat::FormatNumber(values[k]) : std::string());
    }
  }
  SetDlgItemText(kModelText, model_.count > 0 ? geostat::FormatModel(model_) : std::string());
  EnableControls();
  Redraw();
}

void CVariogramDlg::OnModelTextLeft() {
  const std::string text = GetDlgItemText(kModelText);
  // Leaving the text blank keeps the current model; it does not delete it.
  if (text.find_first_not_of(" \t") == std::string::npos) return;
  geostat::VariogramModel m;
  std::string why;
  const int status = geostat::ParseModel(text, &m, &why);
  if (status != geostat::status::kSuccess) {
    Refuse(kModelText, "The model text cannot be used: " + why);
    return;
  }
  // Reached only when the text parsed; a refused text leaves model_ and the structure controls as
  // they were.
  model_ = m;
  ShowModel();
}

void CVariogramDlg::EnableControls() {
  for (int i = 0; i < 3; ++i) {
    const bool on = IsDlgButtonChecked(kDirectionOn + i) != 0;
    for (int id : {kAzimuth + i, kDip + i, kTolerance + i, kBandwidth + i}) EnableDlgItem(id, on);
    const bool used = item(kType + i).cur_sel() > 0;
    for (int id : {kSill + i, kMajor + i, kMinor + i, kVertical + i, kStructAzimuth + i, kStructDip + i, kRake + i})
      EnableDlgItem(id, used);
    // Without a model, Fit starts from one spherical structure: its Fit
    // boxes may be set before.
    const bool none = item(kType).cur_sel() <= 0 && item(kType + 1).cur_sel() <= 0 && item(kType + 2).cur_sel() <= 0;
    for (int id : {kSillFit + i, kMajorFit + i, kMinorFit + i, kVerticalFit + i})
      EnableDlgItem(id, used || (none && i == 0));
  }
  // One pair needs two samples, the same minimum that ComputeExperimental asks for.
  const bool any = dataset_ && field_ && v_.size() >= 2;
  EnableDlgItem(kFit, any);
  EnableDlgItem(ui::kIdOk, any);
}

// Rebuilds the whole plot from omni_, directional_ and model_, without computing lags. Lag points
// come first and model curves after them, and curve c takes the colour and direction of lag series
// c.
void CVariogramDlg::Redraw() {
  ui::Control* plot = GetDlgItem(kPlot);
  if (!plot) return;
  std::vector<PlotSeries> series;
  std::vector<geostat::VariogramDirection> along;
  std::string key;
  auto add = [&](const geostat::ExperimentalVariogram& ev, bool omni) {
    for (std::size_t d = 0; d < ev.lags.size(); ++d) {
      PlotSeries s;
      // Colour and key word both depend on the number of series before this one is appended, so
      // push_back has to stay last. The omnidirectional variogram and three directions make at
      // most four series, which the four colour words cover.
      s.colour = PlotColour(static_cast<int>(series.size()));
      for (const geostat::Lag& lag : ev.lags[d]) {
        if (lag.pairs <= 0) continue;
        s.x.push_back(lag.distance);
        s.y.push_back(lag.gamma);
        s.weight.push_back(static_cast<double>(lag.pairs));
      }
      // along gets an entry for each series, in the same order, so that the curves below can find
      // their direction by index.
      const geostat::VariogramDirection dir = d < ev.directions.size() ? ev.directions[d] : geostat::VariogramDirection{};
      along.push_back(dir);
      if (!key.empty()) key += "; ";
      key += std::string(series.size() == 0 ? "blue" : series.size() == 1 ? "red" : series.size() == 2 ? "green"
                                                                                               : "violet") +
             ": " + (omni ? std::string("omnidirectional") : direction_name(dir));
      series.push_back(std::move(s));
    }
  };
  add(omni_, true);
  add(directional_, false);
  // The model along each direction (an omnidirectional variogram along
  // azimuth 0, dip 0, as the fit takes it), over the lags' reach.
  PlotWindow window = PlotWindowOf(series, true, false);
  // A width of 20 and 15 lags stretch the axis to at least 300, even when the outer lags hold no
  // pairs.
  const double reach = omni_settings_.lag_width * omni_settings_.lag_count;
  if (reach > 0.0 && std::isfinite(reach)) window.x1 = std::max(window.x1, reach);
  if (model_.count > 0) {
    const geostat::PreparedModel prepared(model_);
    // This leaves 5 percent of room above the sill: a total sill of 2 raises the top to at least
    // 2.1.
    window.y1 = std::max(window.y1, model_.total_sill() * 1.05);
    // Without lags one curve is still drawn, so a model can be seen alone. The count is taken
    // before the loop because the curves are appended to the same list.
    const std::size_t curves = std::max<std::size_t>(1, series.size());
    for (std::size_t c = 0; c < curves; ++c) {
      const geostat::VariogramDirection dir = c < along.size() ? along[c] : geostat::VariogramDirection{};
      double u[3];
      // A direction with a tolerance of 90, the largest that ReadLagSettings accepts, is drawn
      // along azimuth 0 and dip 0, whatever azimuth and dip were typed.
      geostat::DirectionVector(dir.tolerance >= 90.0 ? 0.0 : dir.azimuth, dir.tolerance >= 90.0 ? 0.0 : dir.dip, u);
      PlotSeries curve;
      curve.line = true;
      curve.colour = PlotColour(static_cast<int>(c));
      // Both ends are included, which makes 101 points: with the axis at 300 they lie 3 apart.
      for (int k = 0; k <= kCurvePoints; ++k) {
        const double h = window.x1 * k / kCurvePoints;
        curve.x.push_back(h);
        // The curve starts at 0 by definition, so a nugget shows as a steep rise to the second
        // point.
        curve.y.push_back(k == 0 ? 0.0 : prepared.semivariance(h * u[0], h * u[1], h * u[2]));
      }
      series.push_back(std::move(curve));
    }
  }
  plot->set_figures(PlotFigures(plot->rect(), window, series));
  SetDlgItemText(kPlotTop, g_text(window.y1));
  SetDlgItemText(kPlotRight, g_text(window.x1));
  SetDlgItemText(kPlotKey, key);
}

// Fits the model to the current lags and shows the result; false when something was refused. The
// controls are read again first, so values typed but not yet left take part in the fit.
bool CVariogramDlg::OnFit() {
  if (!ReadModelControls(true)) return false;
  ComputeExperimental(true);
  // Directional lags are preferred whenever there are some. OnOK chooses in the same way, so its
  // reported sum refers to the lags that a fit would use.
  const geostat::ExperimentalVariogram& lags = directional_.lags.empty() ? omni_ : directional_;
  if (lags.lags.empty()) {
    Refuse(kLagWidth, "There are no lags to fit: no pair of samples lies within the lags.");
    return false;
  }
  // Without a structure the whole start model comes from the lags, and a typed nugget is not
  // carried over.
  geostat::VariogramModel start = model_.count > 0 ? model_ : geostat::InitialModel(lags);
  geostat::FitFreedom freedom;
  freedom.nugget = IsDlgButtonChecked(kNuggetFit) != 0;
  for (int i = 0; i < 3; ++i) {
    freedom.sill[i] = IsDlgButtonChecked(kSillFit + i) != 0;
    freedom.range_major[i] = IsDlgButtonChecked(kMajorFit + i) != 0;
    freedom.range_minor[i] = IsDlgButtonChecked(kMinorFit + i) != 0;
    freedom.range_vertical[i] = IsDlgButtonChecked(kVerticalFit + i) != 0;
  }
  geostat::FitResult fit;
  std::string why;
  const int status = geostat::FitVariogram(lags, start, freedom, &fit, &why);
  if (status != geostat::status::kSuccess) {
    const std::string text = quandor::status::format_message(status, "%s", why.c_str());
    Refuse(kFit, why.empty() ? text : why);
    return false;
  }
  // A fit that did not converge is taken over too. Since model_ now has a structure, pressing Fit
  // again goes on from there.
  model_ = fit.model;
  ShowModel();
  SetDlgItemText(kMessage, "Fitted: weighted sum of squares " + g_text(fit.weighted_sse) + " after " +
                               std::to_string(fit.iterations) + " iterations" +
                               (fit.converged ? "." : " (not converged: Fit again goes on)."));
  return true;
}

void CVariogramDlg::OnOK() {
  if (!dataset_ || !field_) return;
  // A model text typed and not yet left counts.
  const std::string typed = GetDlgItemText(kModelText);
  geostat::VariogramModel m;
  std::string why;
  // ShowModel puts FormatModel's text into the edit, so text equal to it was not typed by the
  // user, and the structure controls are read instead. Text that differs takes precedence over
  // them.
  if (typed.find_first_not_of(" \t") != std::string::npos &&
      (model_.count == 0 || typed != geostat::FormatModel(model_))) {
    if (geostat::ParseModel(typed, &m, &why) != geostat::status::kSuccess)
      return Refuse(kModelText, "The model text cannot be used: " + why);
    model_ = m;
  } else if (!ReadModelControls(true)) {
    return;
  }
  // Returning before EndDialog keeps the dialog open, so the model can be completed.
  if (model_.count == 0) return Refuse(kType, "Give the model a structure (spherical, exponential or Gaussian), or Fit.");
  const std::string text = geostat::FormatModel(model_);
  // The model is kept as text, in the form that TakeField parses when the field is chosen again.
  VMset_variogram_model(dataset_, field_->name, text);
  const char* name = dataset_->name ? dataset_->name : "";
  std::string report = "Variogram model of \"" + std::string(field_->name) + "\" of \"" + name + "\": " + text + "\n";
  const geostat::ExperimentalVariogram& lags = directional_.lags.empty() ? omni_ : directional_;
  // Without lags the report holds the model alone, as there is nothing to weigh it against.
  if (!lags.lags.empty())
    report += "Weighted sum of squares (N(h)/h^2) over " + std::string(directional_.lags.empty() ? "the omnidirectional"
                                                                                               : "the directional") +
              " lags: " + g_text(geostat::WeightedSse(lags, model_)) + ".\n";
  WriteReportLine(report);
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
}

void CVariogramDlg::OnCancel() {
  // Only the placement is saved; the model kept for the field stays as it was.
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdCancel);
}

void OnVariogram() {
  // Checked before the dialog is made, so the user gets a message instead of a dialog with an
  // empty dataset list.
  if (!WorkspaceHoldsGridType(kGridPoints)) {
    ShowMessage(kTextNoPointDataset, kShowMessageBox, 0, nullptr);
    return;
  }
  CVariogramDlg dlg;
  dlg.DoModal();
}
