/*
 * Edits a dataset's and one attribute field's properties on copies held in the dialog. The Load
 * methods copy the model into members and into loaded_, the baseline for later comparison; the
 * Fill methods and ShowMembers bring the members to the controls. The handlers take an edit when
 * its control loses the focus or is clicked, and MarkDifferences derives the two changed flags
 * from the baseline. The Commit methods write to the model and do nothing while their flag is
 * clear, so TakeEdits and MarkDifferences have to run first. Apply commits inside the dialog and
 * reloads; after OK, OnDatasetInfo commits once DoModal has returned.
 */
#include "analysis/ui/dataset_info_dlg.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analysis/inspect/dataset_info.h"
#include "dialog_kit/dialog_combos.h"
#include "model/extents.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/status.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/hooks/dataset_combo.h"
#include "platform/hooks/hooks.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"
#include "views/views.h"

namespace ui = quandor::ui;
namespace hooks = quandor::hooks;

namespace {

constexpr int kDatasetInfoCloseText = 28533;
// Makes the second button, Cancel, the default of the discard question, so that pressing Enter
// keeps the edits.
constexpr unsigned kMbDefButton2 = 0x100;
// The name length serves both the duplicate check in OnTextEdit and the write in CommitFieldEdits.
// The two must cut alike, or a name could pass the check and be stored as another one.
constexpr std::size_t kFieldNameChars = 16;
constexpr std::size_t kUnitsChars = 31;
constexpr std::size_t kVolumeFileChars = 255;

// Controls that follow only whether a field is shown. The void value and the multiplier are not
// listed because they also depend on their own tick boxes.
constexpr int kFieldControls[] = {CDatasetInfoDlg::kNewFieldName, CDatasetInfoDlg::kFieldDescription,
                                  CDatasetInfoDlg::kUnits,        CDatasetInfoDlg::kRangeButton,
                                  CDatasetInfoDlg::kVoidFlag,     CDatasetInfoDlg::kMultFlag,
                                  CDatasetInfoDlg::kSymbolFlag};

// Code 0 gives an empty text. The Fill methods take an empty text as a sign to leave the control
// as it is.
std::string message_text(int code) {
  std::string t;
  if (code) LoadMessageString(code, t);
  return t;
}

// %g keeps six significant digits: 1536 bytes divided by 1024 with suffix K gives "1.5K", and
// 1234567 gives "1.23457e+06". The text is for display only and is not read back.
std::string format_g(double v, const char* suffix = "") {
  char t[64];
  std::snprintf(t, sizeof t, "%g%s", v, suffix);
  return t;
}

// The sizes are compared first because std::equal would otherwise read past the end of a shorter
// b. The casts are needed since tolower is undefined for negative char values.
bool same_nocase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int app_box(const std::string& text) {
  return hooks::ui().message_box(text, "Quandor", hooks::kMbOk | hooks::kMbIconWarning);
}

}  // namespace

// Text is taken when its control loses the focus, not at each keystroke, so a half-typed name is
// not checked. The loop's lambdas capture id by value because the loop variable is gone when they
// run.
CDatasetInfoDlg::CDatasetInfoDlg() : ui::Dialog(IDD) {
  on(kDatasetCombo, ui::Notify::SelChange, [this] { OnDatasetSelected(); });
  on(kFieldCombo, ui::Notify::SelChange, [this] { OnFieldSelected(); });
  on(kApply, ui::Notify::Clicked, [this] { OnApply(); });
  on(kRangeButton, ui::Notify::Clicked, [this] { OnRange(); });
  on(kMultFlag, ui::Notify::Clicked, [this] { OnMultiplierBox(); });
  on(kSymbolFlag, ui::Notify::Clicked, [this] { OnSymbolBox(); });
  on(kVoidFlag, ui::Notify::Clicked, [this] { OnVoidBox(); });
  for (int id : {kFieldDescription, kUnits, kNewFieldName, kNewDatasetName, kDatasetDescription, kVolumeFile})
    on(id, ui::Notify::KillFocus, [this, id] { OnTextEdit(id); });
  on(kVoidValue, ui::Notify::KillFocus, [this] { OnVoidValue(); });
  on(kMultiplier, ui::Notify::KillFocus, [this] { OnMultiplier(); });
}

// Numbers are read into void_x_ and mult_x_, not into the held values. OnVoidValue and
// OnMultiplier then decide whether the held value follows, and FillFieldPart puts the held value
// back into the exchanged one.
void CDatasetInfoDlg::DoDataExchange(ui::DataExchange& dx) {
  // The texts are taken by their own handlers (which check them); the
  // exchange reads the numbers and the boxes and shows everything.
  if (!dx.save()) {
    SetDlgItemText(kFieldDescription, field_description_);
    SetDlgItemText(kUnits, units_);
    SetDlgItemText(kNewFieldName, new_field_name_);
    SetDlgItemText(kNewDatasetName, new_dataset_name_);
    SetDlgItemText(kDatasetDescription, dataset_description_);
    SetDlgItemText(kVolumeFile, volume_file_);
  }
  ui::exchange_check(dx, kMultFlag, mult_flag_);
  ui::exchange_check(dx, kSymbolFlag, symbol_flag_);
  ui::exchange_check(dx, kVoidFlag, void_flag_);
  if (dx.save()) {
    ui::exchange_text(dx, kVoidValue, void_x_);
    ui::exchange_text(dx, kMultiplier, mult_x_);
  } else {
    // The void value with 15 significant digits: small values stay visible.
    SetDlgItemText(kVoidValue, VoidValueText(void_x_));
    ui::exchange_text(dx, kMultiplier, mult_x_);
  }
}

// The two number texts are read back after showing, so that the handlers can tell an untouched
// control from an edited one. Nothing is shown while taking_ is set: taking the void value would
// otherwise overwrite a typed multiplier before OnMultiplier has read it.
void CDatasetInfoDlg::ShowMembers() {
  if (taking_) return;
  UpdateData(false);
  void_text_ = GetDlgItemText(kVoidValue);
  mult_text_ = GetDlgItemText(kMultiplier);
}

// Prefers the dataset's current field, then the first one that is not a coordinate field. Slots
// may be null and are skipped. With coordinate fields only, field_ stays null and FillFieldPart
// disables the field controls.
void CDatasetInfoDlg::ChooseField() {
  field_ = nullptr;
  if (!dataset_) return;
  Field* f = dataset_->current_field;
  if (f && !(f->flags & kFieldCoordinate)) {
    field_ = f;
    return;
  }
  for (int i = 0; i < dataset_->nfields; ++i)
    if (Field* s = dataset_->fields[i]; s && !(s->flags & kFieldCoordinate)) {
      field_ = s;
      return;
    }
}

// An empty new name means no rename, so it is cleared on each load. A null description is held as
// an empty string, which lets later comparisons work on strings alone.
void CDatasetInfoDlg::LoadDataset() {
  dataset_changed_ = false;
  new_dataset_name_.clear();
  if (!dataset_) return;
  volume_file_ = dataset_->volume_file;
  dataset_description_ = dataset_->description ? dataset_->description : "";
  slot_count_ = dataset_->nfields;
  loaded_.dataset_description = dataset_description_;
  loaded_.volume_file = volume_file_;
}

void CDatasetInfoDlg::LoadField() {
  if (!field_) return;
  field_changed_ = false;
  new_field_name_.clear();
  field_description_ = field_->description ? field_->description : "";
  units_ = field_->units;
  // The exact double: printing and reading it back would round it.
  held_void_ = field_->void_value;
  held_mult_ = field_->multiplier;
  mult_flag_ = (field_->flags & kFieldMult) ? 1 : 0;
  void_flag_ = (field_->flags & kFieldVoid) ? 1 : 0;
  symbol_flag_ = (field_->flags & kFieldSymbol) ? 1 : 0;
  low_ = field_->low;
  high_ = field_->high;
  OrderRange(&low_, &high_);
  // The baseline is taken after OrderRange, so a change made by the ordering itself does not count
  // as an edit.
  loaded_.field_description = field_description_;
  loaded_.units = units_;
  loaded_.void_value = held_void_;
  loaded_.multiplier = held_mult_;
  loaded_.low = low_;
  loaded_.high = high_;
  // Only the three bits that have a tick box are kept, since MarkDifferences builds its value from
  // just these three.
  loaded_.flags = field_->flags & (kFieldVoid | kFieldMult | kFieldSymbol);
}

void CDatasetInfoDlg::FillDatasetPart() {
  ui::Control* combo = GetDlgItem(kDatasetCombo);
  if (combo) combo->reset_content();
  if (!workspace_ || !dataset_) return;
  int shown = -1;
  // The datasets form a ring: the walk ends when next leads back to the first one, and also at a
  // null next.
  if (Dataset* first = workspace_->datasets)
    for (Dataset* d = first; d; d = d->next == first ? nullptr : d->next) {
      const int index = combo ? combo->add_string(d->name ? d->name : "") : -1;
      if (d == dataset_) shown = index;
    }
  if (combo) combo->set_cur_sel(shown);
  const std::string kind = message_text(GridKindMessage(dataset_->type));
  if (!kind.empty()) SetDlgItemText(kGridKind, kind);
  const Grid* g = dataset_->grid;
  std::string counts[3];
  if (g) {
    // Where the grid stands, in double precision (model/placement.h).
    double box[6];
    VMgrid_storage_box(g, box);
    // The box holds the minimum and maximum of each axis in turn, so the even entries form the low
    // corner and the odd ones the high corner.
    const double low[3] = {box[0], box[2], box[4]}, high[3] = {box[1], box[3], box[5]};
    std::string design;
    GetActiveDesignFile(design);
    char lx[kPointTextSize] = "", ly[kPointTextSize] = "", lz[kPointTextSize] = "";
    char hx[kPointTextSize] = "", hy[kPointTextSize] = "", hz[kPointTextSize] = "";
    VMformat_point(lx, ly, lz, low, design.c_str(), nullptr);
    VMformat_point(hx, hy, hz, high, design.c_str(), nullptr);
    SetDlgItemText(kMinX, lx);
    SetDlgItemText(kMinY, ly);
    SetDlgItemText(kMinZ, lz);
    SetDlgItemText(kMaxX, hx);
    SetDlgItemText(kMaxY, hy);
    SetDlgItemText(kMaxZ, hz);
    if (g->type == kGridStructured) {
      const auto* s = static_cast<const StructuredGrid*>(g);
      // The dimensions are stored slowest axis first as shown here: dims of 10, 20, 30 give I =
      // 30, J = 20, K = 10. For other grid types the three texts stay empty, which blanks the
      // controls.
      for (int a = 0; a < 3; ++a) counts[a] = std::to_string(s->dims[2 - a]);
    }
  }
  SetDlgItemText(kCountI, counts[0]);
  SetDlgItemText(kCountJ, counts[1]);
  SetDlgItemText(kCountK, counts[2]);
}

void CDatasetInfoDlg::FillFieldPart() {
  const bool on_ = field_ != nullptr;
  // The state starts at -1, which equals neither 0 nor 1, so the first call sets the controls;
  // later calls touch them only when a field appears or disappears.
  if (field_controls_enabled_ != int(on_)) {
    for (int id : kFieldControls) EnableDlgItem(id, on_);
    field_controls_enabled_ = int(on_);
  }
  ui::Control* combo = GetDlgItem(kFieldCombo);
  if (combo) combo->reset_content();
  if (!on_) {
    EnableDlgItem(kVoidValue, false);
    EnableDlgItem(kMultiplier, false);
    // The members are emptied as well as the controls, because the ShowMembers that follows would
    // otherwise bring back the previous field's texts.
    field_description_.clear();
    units_.clear();
    new_field_name_.clear();
    for (int id : {kDataSize, kNumberType, kRangeMin, kRangeMax}) SetDlgItemText(id, "");
    void_x_ = 0;
    mult_x_ = 1.0;
    void_flag_ = mult_flag_ = symbol_flag_ = 0;
    return;
  }
  if (combo && dataset_) {
    for (int i = 0; i < dataset_->nfields; ++i)
      if (Field* f = dataset_->fields[i]; f && !(f->flags & kFieldCoordinate)) {
        const int index = combo->add_string(f->name);
        if (f == field_) combo->set_cur_sel(index);
      }
  }
  SetDlgItemText(kDataSize, format_g(double(field_->value_bytes) / 1024.0, "K"));
  const std::string type = message_text(NumberTypeMessage(field_->number_type));
  if (!type.empty()) SetDlgItemText(kNumberType, type);
  SetDlgItemText(kRangeMin, format_g(low_));
  SetDlgItemText(kRangeMax, format_g(high_));
  // Replaces a number that was read from its control but not accepted, so the next ShowMembers
  // shows the held value again.
  void_x_ = held_void_;
  mult_x_ = held_mult_;
  EnableDlgItem(kVoidValue, void_flag_ != 0);
  EnableDlgItem(kMultiplier, mult_flag_ != 0);
}

bool CDatasetInfoDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  VMget_workspace(&workspace_, nullptr);
  VMget_current_dataset(&dataset_, nullptr);
  ChooseField();
  LoadDataset();
  LoadField();
  FillDatasetPart();
  FillFieldPart();
  RestoreWindowPlacement(this, IDD);
  ShowMembers();
  return true;
}

bool CDatasetInfoDlg::FieldNameFree(const std::string& name) const {
  if (!dataset_) return false;
  for (int i = 0; i < dataset_->nfields; ++i)
    if (const Field* f = dataset_->fields[i]; f && same_nocase(f->name, name)) return false;
  return true;
}

bool CDatasetInfoDlg::OnTextEdit(int id) {
  const std::string text = GetDlgItemText(id);
  switch (id) {
    case kFieldDescription:
      if (text != field_description_) field_description_ = text, field_changed_ = true;
      return true;
    case kUnits: {
      // Cut before comparing: a longer text whose first 31 characters equal the held units is no
      // change.
      const std::string stored = text.substr(0, kUnitsChars);
      if (stored != units_) units_ = stored, field_changed_ = true;
      return true;
    }
    case kNewFieldName:
      // A name already accepted is not checked again. The check below sees the stored form: with a
      // field "temperature_avg1" present, "temperature_avg12" is cut to its 16 characters and
      // refused.
      if (text == new_field_name_) return true;
      // The name as it will be stored (cut to its size) must not be any
      // other field's, coordinate fields included, in any case.
      if (!text.empty() && !FieldNameFree(text.substr(0, kFieldNameChars))) {
        app_box("Attribute " + text + " exists. Choose a different name.");
        set_focus(kNewFieldName);
        return false;
      }
      new_field_name_ = text;
      if (!text.empty()) field_changed_ = true;
      return true;
    case kNewDatasetName: {
      if (text == new_dataset_name_) return true;
      // FillDatasetPart lists the workspace's datasets in this combo box, so it serves as the list
      // of names in use.
      const ui::Control* combo = GetDlgItem(kDatasetCombo);
      if (!text.empty() && combo && combo->find_string_exact(-1, text) >= 0) {
        app_box("Dataset " + text + " exists. Choose a different name.");
        set_focus(kNewDatasetName);
        return false;
      }
      new_dataset_name_ = text;
      if (!text.empty()) dataset_changed_ = true;
      return true;
    }
    case kDatasetDescription:
    case kVolumeFile: {
      std::string& member = id == kVolumeFile ? volume_file_ : dataset_description_;
      const std::string stored = id == kVolumeFile ? text.substr(0, kVolumeFileChars) : text;
      if (stored == member) return true;
      member = stored;
      dataset_changed_ = true;
      FillDatasetPart();
      // Shows the text as cut. While TakeEdits runs this is left to its closing ShowMembers.
      if (!taking_) SetDlgItemText(id, member);
      return true;
    }
    default: return true;
  }
}

// A held 0.30000000000000004 is shown as 0.3 with 15 digits. Reading that back just because the
// focus passed through would give a different double and count as an edit, hence the comparison of
// texts first.
bool CDatasetInfoDlg::OnVoidValue() {
  // Unchanged text keeps the exact value behind it.
  if (GetDlgItemText(kVoidValue) == void_text_) return true;
  if (!UpdateData(true)) return false;
  if (void_x_ != held_void_) {
    held_void_ = void_x_;
    FillFieldPart();
    field_changed_ = true;
  }
  ShowMembers();
  return true;
}

// With the box unticked a typed number is read but not held, and FillFieldPart and ShowMembers put
// the held multiplier back. Returns false only when the exchange rejects the text.
bool CDatasetInfoDlg::OnMultiplier() {
  if (GetDlgItemText(kMultiplier) == mult_text_) return true;
  if (!UpdateData(true)) return false;
  // Only while the box is ticked does the multiplier scale the range; a
  // multiplier of 0 is refused (the held one stays).
  if (mult_flag_ && ChangeMultiplier(mult_x_, &held_mult_, &low_, &high_)) field_changed_ = true;
  FillFieldPart();
  ShowMembers();
  return true;
}

// The flag is set before the other steps because FillFieldPart enables the multiplier control by
// it and shows the range that ApplyMultiplierBox has just been given.
void CDatasetInfoDlg::OnMultiplierBox() {
  mult_flag_ = IsDlgButtonChecked(kMultFlag) ? 1 : 0;
  ApplyMultiplierBox(mult_flag_ != 0, held_mult_, &low_, &high_);
  FillFieldPart();
  field_changed_ = true;
  ShowMembers();
}

void CDatasetInfoDlg::OnSymbolBox() {
  symbol_flag_ = IsDlgButtonChecked(kSymbolFlag) ? 1 : 0;
  FillFieldPart();
  field_changed_ = true;
  ShowMembers();
}

// The held void value is kept when the box is unticked, so ticking it again brings the same number
// back into use.
void CDatasetInfoDlg::OnVoidBox() {
  void_flag_ = IsDlgButtonChecked(kVoidFlag) ? 1 : 0;
  EnableDlgItem(kVoidValue, void_flag_ != 0);
  field_changed_ = true;
}

void CDatasetInfoDlg::OnRange() {
  if (!field_) return;
  double lo = 0, hi = 0;
  // Uses the dialog's own multiplier settings, which may not have been written to the field yet.
  // Finding the same limits again sets no changed flag.
  DisplayedFieldRange(field_, mult_flag_ != 0, held_mult_, &lo, &hi);
  if (lo != low_) low_ = lo, field_changed_ = true;
  if (hi != high_) high_ = hi, field_changed_ = true;
  SetDlgItemText(kRangeMin, format_g(low_));
  SetDlgItemText(kRangeMax, format_g(high_));
}

bool CDatasetInfoDlg::AskDiscard() {
  return hooks::ui().message_box("Discard changes?", "Warning",
                                 hooks::kMbOkCancel | hooks::kMbIconError | kMbDefButton2) == hooks::kIdOk;
}

void CDatasetInfoDlg::OnDatasetSelected() {
  Dataset* chosen = nullptr;
  int st = 28433;
  GetSelectedDataset(GetDlgItem(kDatasetCombo), &chosen, &st);
  // Recomputed before asking, so an edit that was set back to its loaded value raises no question.
  // Units changed from "m" to "ft" and back to "m" count as unchanged.
  MarkDifferences();
  if (!chosen || (chosen != dataset_ && (dataset_changed_ || field_changed_) && !AskDiscard())) {
    FillDatasetPart();  // the shown dataset selected again
    return;
  }
  dataset_ = chosen;
  VMset_current_dataset(chosen, nullptr);
  ChooseField();
  LoadDataset();
  LoadField();
  FillDatasetPart();
  FillFieldPart();
  ShowMembers();
}

void CDatasetInfoDlg::OnFieldSelected() {
  if (!dataset_) return;
  // Remembered before the lookup, which changes the dataset's current field, so that a refused
  // discard can restore it.
  Field* was_current = dataset_->current_field;
  Field* found = nullptr;
  GetSelectedFieldEx(GetDlgItem(kFieldCombo), 1, &found);
  MarkDifferences();
  if (found && found != field_ && field_changed_ && !AskDiscard()) {
    dataset_->current_field = was_current;  // the lookup made it current
    FillFieldPart();
    ShowMembers();
    return;
  }
  if (found) field_ = found;
  LoadField();
  FillFieldPart();
  ShowMembers();
}

bool CDatasetInfoDlg::TakeEdits() {
  // Every edit as if it lost the focus (text typed without a focus change
  // counts), the controls refreshed once at the end.
  taking_ = true;
  bool ok = true;
  for (int id : {kFieldDescription, kUnits, kNewFieldName, kNewDatasetName, kDatasetDescription, kVolumeFile})
    if (ok && !OnTextEdit(id)) ok = false;
  if (ok && !OnVoidValue()) ok = false;
  if (ok && !OnMultiplier()) ok = false;
  taking_ = false;
  // After a refusal the controls are left alone: the rejected text stays for correction, and edits
  // after it in the order have not been taken yet.
  if (ok) ShowMembers();
  return ok;
}

// Rebuilds both flags from scratch, replacing what the handlers set. An emptied field description
// or emptied units do not count, in step with CommitFieldEdits, which writes neither when empty;
// an emptied dataset description does count.
void CDatasetInfoDlg::MarkDifferences() {
  dataset_changed_ = dataset_ && (!new_dataset_name_.empty() ||
                                  dataset_description_ != loaded_.dataset_description ||
                                  volume_file_ != loaded_.volume_file);
  const std::uint32_t flags = (void_flag_ ? kFieldVoid : 0u) | (mult_flag_ ? kFieldMult : 0u) |
                              (symbol_flag_ ? kFieldSymbol : 0u);
  field_changed_ =
      field_ && (!new_field_name_.empty() ||
                 (!field_description_.empty() && field_description_ != loaded_.field_description) ||
                 (!units_.empty() && units_ != loaded_.units) || held_void_ != loaded_.void_value ||
                 held_mult_ != loaded_.multiplier || low_ != loaded_.low || high_ != loaded_.high ||
                 flags != loaded_.flags);
}

void CDatasetInfoDlg::CommitDatasetEdits() {
  if (!dataset_changed_ || !dataset_) return;
  if (!new_dataset_name_.empty()) {
    // The frame's dataset box follows the rename.
    DatasetComboBox* box = hooks::dataset_combo();
    // The old entry is found by the dataset's present name, so it has to be deleted before
    // VMset_dataset_name replaces that name.
    if (box && dataset_->name) box->delete_entry(box->find_exact(dataset_->name));
    VMset_dataset_name(dataset_, new_dataset_name_.c_str());
    if (box) box->select(box->add(new_dataset_name_));
    hooks::ui().refresh_dataset_combo();
    new_dataset_name_.clear();
  }
  if (dataset_description_ != (dataset_->description ? dataset_->description : "")) {
    // The dataset owns its description as malloc memory. The copy is allocated before the old text
    // is freed, so a failed allocation leaves the old description in place.
    char* copy = static_cast<char*>(std::malloc(dataset_description_.size() + 1));
    if (copy) {
      std::memcpy(copy, dataset_description_.c_str(), dataset_description_.size() + 1);
      std::free(dataset_->description);
      dataset_->description = copy;
    }
  }
  std::snprintf(dataset_->volume_file, sizeof dataset_->volume_file, "%s", volume_file_.c_str());
  dataset_changed_ = false;
  dataset_->flags |= kDatasetDerived;
}

void CDatasetInfoDlg::CommitFieldEdits() {
  if (!field_changed_ || !field_) return;
  if (!new_field_name_.empty()) {
    VMset_field_name(field_, new_field_name_.substr(0, kFieldNameChars).c_str());
    new_field_name_.clear();
  }
  if (!field_description_.empty()) VMset_field_description(field_, field_description_.c_str());
  if (!units_.empty()) VMset_field_units(field_, units_.c_str());
  field_->low = low_;
  field_->high = high_;
  // The void value is written only when it was changed: the exact value
  // the field holds stays otherwise.
  if (held_void_ != loaded_.void_value) field_->void_value = held_void_;
  field_->multiplier = held_mult_;
  const std::uint32_t bits = kFieldVoid | kFieldMult | kFieldSymbol;
  // Clears the three editable bits and sets them from the boxes; the field's other flags pass
  // through unchanged. This must come before the accessors are bound, since they depend on these
  // bits.
  field_->flags = (field_->flags & ~bits) | (void_flag_ ? kFieldVoid : 0u) | (mult_flag_ ? kFieldMult : 0u) |
                  (symbol_flag_ ? kFieldSymbol : 0u);
  field_changed_ = false;
  field_->flags |= kFieldChanged;
  if (dataset_) dataset_->flags |= kDatasetDerived;
  // VOID and MULT choose other accessors.
  VMbind_field_accessors(field_);
}

void CDatasetInfoDlg::OnApply() {
  if (!TakeEdits()) return;
  MarkDifferences();
  CommitDatasetEdits();
  CommitFieldEdits();
  // Reloading makes the written values the new baseline, so a second Apply without further edits
  // writes nothing. The lists are refilled because names may have changed.
  LoadDataset();
  LoadField();
  FillDatasetPart();
  FillFieldPart();
  // Relabels the Cancel button: from here on, leaving through it no longer undoes what Apply has
  // written.
  SetDlgItemText(ui::kIdCancel, message_text(kDatasetInfoCloseText));
  ShowMembers();
}

void CDatasetInfoDlg::OnOK() {
  // Only what differs from what was loaded is written; an edit that was
  // refused keeps the dialog open.
  if (!TakeEdits()) return;
  // The flags must be current when the dialog ends, because OnDatasetInfo calls the Commit methods
  // afterwards and they rely on them.
  MarkDifferences();
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
}

void CDatasetInfoDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdCancel);
}

void OnDatasetInfo() {
  Workspace* ws = nullptr;
  VMget_workspace(&ws, nullptr);
  Dataset* current = nullptr;
  VMget_current_dataset(&current, nullptr);
  if (!ws || ws->ndatasets <= 0 || !current) return;
  CDatasetInfoDlg dialog;
  if (dialog.DoModal() != ui::kIdOk) return;
  dialog.CommitDatasetEdits();
  dialog.CommitFieldEdits();
  quandor::views::redraw_changed();
}
