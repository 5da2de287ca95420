/*
 * Drives a dialog that fits a shader's levels to a new minimum and maximum, typed in or taken from
 * a field of a chosen dataset. The choice of dataset fills the field list, and the selected row
 * names the field whose bounds go into m_newMinimum and m_newMaximum. Set clips or rescales the
 * levels of m_currentShader with those bounds, and Apply calls CommitAndRestart. The free
 * functions at the top fill the list and read bounds back from it by field name.
 */
#include <cmath>
#include <cstdio>

#include "dialog_kit/multi_column_list.h"
#include "model/field.h"
#include "model/mbstring.h"
#include "model/workspace.h"
#include "platform/ui/core/data_exchange.h"
#include "shading/ui/shader_dialog_support.h"
#include "shading/ui/shader_dialogs.h"

namespace ui = quandor::ui;
using namespace quandor::shading;

// Each field is listed with the range of its own values, a coordinate
// field's too ("X field" holds storage coordinates, "X data field" working
// ones): a display coloured by a field compares exactly these values with
// the shader's levels, so levels taken from a row fit the displays that
// colour by that field.
void FillFieldRangeList(ui::Dialog* dialog, int id, Dataset* dataset) {
  if (!dataset || dataset->nfields <= 0 || !dataset->fields) return;
  MultiColumnList list(dialog, id);
  if (!list.valid()) return;
  list.Clear();
  const int precision = PrecisionPreference();
  for (int i = 0; i < dataset->nfields; ++i) {
    Field* f = dataset->fields[i];
    if (!f) continue;
    // Two zero bounds are taken as a range not worked out yet. A field that really holds nothing
    // but zeros meets this test as well, so it is updated each time the list is filled.
    if (f->low == 0.0 && f->high == 0.0) VMupdate_field_range(f);
    // A field with equal bounds, say 5 and 5, is listed as 0 to 1, so that a row never shows an
    // empty range.
    double low = 0, high = 1;
    if (f->low != f->high) {
      low = f->low;
      high = f->high;
    }
    char lo[64], hi[64];
    // The precision counts significant digits, not decimals: with 4, a bound of 1234.56 is listed
    // as 1235.
    std::snprintf(lo, sizeof lo, "%.*g", precision, low);
    std::snprintf(hi, sizeof hi, "%.*g", precision, high);
    list.AppendRow(MultiColumnList::JoinCells({f->name, lo, hi}));
  }
  if (dataset->current_field) {
    const int row = list.FindRow(0, MultiColumnList::JoinCells({dataset->current_field->name}));
    if (row >= 0) list.SelectRow(row);
  } else {
    list.SelectRow(0);
  }
}

// Returns the bounds held in the field, narrowed to float, and not the rounded text of the list.
// Either output pointer may be null. When no field matches, the result is false and the outputs
// are left alone; with equal names the first field wins.
bool FieldRangeByName(Dataset* dataset, const char* name, float* minimum, float* maximum) {
  if (!dataset || !name || !dataset->fields) return false;
  for (int i = 0; i < dataset->nfields; ++i) {
    Field* f = dataset->fields[i];
    if (f && MbsCompare(f->name, name) == 0) {
      if (minimum) *minimum = static_cast<float>(f->low);
      if (maximum) *maximum = static_cast<float>(f->high);
      return true;
    }
  }
  return false;
}

// Column 0 of the selected row is the key for the lookup. With no selection the outputs stay as
// they were, which is why the handlers can pass their members directly and ignore the result.
bool GetSelectedFieldRange(ui::Dialog* dialog, int id, Dataset* dataset, float* minimum, float* maximum) {
  MultiColumnList list(dialog, id);
  const int row = list.SelectedRow();
  if (row < 0) return false;
  return FieldRangeByName(dataset, list.GetCell(row, 0).c_str(), minimum, maximum);
}

CShaderRangeDlg::CShaderRangeDlg(ui::Window* parent) : CShaderCopyDlg(IDD, parent) {
  on(kShaderCombo, ui::Notify::SelChange, [this] { OnSelectShader(); });
  on(kDatasetCombo, ui::Notify::SelChange, [this] { OnSelectDataset(); });
  on(kFieldList, ui::Notify::SelChange, [this] { OnSelectField(); });
  on(kNewMinimum, ui::Notify::KillFocus, [this] { OnRangeKillFocus(); });
  on(kNewMaximum, ui::Notify::KillFocus, [this] { OnRangeKillFocus(); });
  // These buttons only need their state brought into m_keepLabels and m_method; the levels do not
  // change until Set.
  for (int id : {kKeepLabels, kStretch, kCut}) on(id, ui::Notify::Clicked, [this] { UpdateData(true); });
  on(kSet, ui::Notify::Clicked, [this] { OnSet(); });
  on(kApply, ui::Notify::Clicked, [this] { OnApply(); });
}

void CShaderRangeDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_combo_string(dx, kShaderCombo, m_name);
  ui::validate_max_chars(dx, m_name, 256);
  ui::exchange_combo_string(dx, kDatasetCombo, m_datasetName);
  ui::validate_max_chars(dx, m_datasetName, 256);
  ui::exchange_check(dx, kKeepLabels, m_keepLabels);
  ui::exchange_text(dx, kLastLevel, m_lastLevel);
  ui::exchange_text(dx, kFirstLevel, m_firstLevel);
  ui::exchange_text(dx, kNewMaximum, m_newMaximum);
  ui::exchange_text(dx, kNewMinimum, m_newMinimum);
  // The radio group starts at kStretch and is stored as an index: OnSet clips for 1 and rescales
  // otherwise.
  ui::exchange_radio(dx, kStretch, m_method);
}

// Returns null without a workspace or a chosen name, and also when the lookup leaves d unset.
// Callers need no test of their own, since FillFieldRangeList and FieldRangeByName both accept a
// null dataset.
Dataset* CShaderRangeDlg::ChosenDataset() const {
  if (!m_workspace) return nullptr;
  Dataset* d = nullptr;
  const std::string name = GetDlgItemText(kDatasetCombo);
  if (name.empty()) return nullptr;
  VMfind_dataset(m_workspace, name.c_str(), 0, &d);
  return d;
}

// A range needs two levels. For levels 0, 2 and 5 it shows 0 as the first and 5 as the last. With
// fewer than two, both edits are disabled and the members keep their earlier values.
void CShaderRangeDlg::ShowShaderRange() {
  Shader* s = m_currentShader;
  const bool two = s && s->nlevels >= 2;
  EnableDlgItem(kFirstLevel, two);
  EnableDlgItem(kLastLevel, two);
  if (two) {
    m_firstLevel = s->level[0];
    m_lastLevel = s->level[s->nlevels - 1];
  }
}

bool CShaderRangeDlg::OnInitDialog() {
  FillShaderComboFromList(GetDlgItem(kShaderCombo), m_workingCopy, m_currentShader, nullptr);
  if (m_currentShader && m_currentShader->name) m_name = m_currentShader->name;
  m_workspace = nullptr;
  VMget_workspace(&m_workspace, nullptr);
  if (m_workspace && m_workspace->ndatasets > 0 && FillsDatasetCombo(GetDlgItem(kDatasetCombo))) {
    // The order matters: the combo must be filled before its text names the dataset, and the field
    // list must be filled, with a row selected, before the bounds can be read from that row.
    m_datasetName = GetDlgItemText(kDatasetCombo);
    Dataset* d = ChosenDataset();
    FillFieldRangeList(this, kFieldList, d);
    GetSelectedFieldRange(this, kFieldList, d, &m_newMinimum, &m_newMaximum);
  } else {
    if (ui::Control* c = GetDlgItem(kDatasetCombo)) c->reset_content();
    EnableDlgItem(kDatasetCombo, false);
    EnableDlgItem(kFieldList, false);
  }
  ShowShaderRange();
  m_method = 0;
  m_keepLabels = 1;
  RestoreWindowPlacement(this, IDD);
  ui::Dialog::OnInitDialog();
  return true;
}

void CShaderRangeDlg::OnSelectShader() {
  UpdateData(true);
  if (Shader* s = ShaderNamed(GetDlgItemText(kShaderCombo), true)) m_currentShader = s;
  ShowShaderRange();
  UpdateData(false);
}

void CShaderRangeDlg::OnSelectDataset() {
  UpdateData(true);
  // A new dataset brings new rows and a new selection, so the bounds are fetched again after the
  // list is filled.
  Dataset* d = ChosenDataset();
  FillFieldRangeList(this, kFieldList, d);
  GetSelectedFieldRange(this, kFieldList, d, &m_newMinimum, &m_newMaximum);
  UpdateData(false);
}

void CShaderRangeDlg::OnSelectField() {
  // The controls are read first so that the UpdateData(false) below does not overwrite other
  // entries with old member values; only the two new bounds are meant to change.
  UpdateData(true);
  GetSelectedFieldRange(this, kFieldList, ChosenDataset(), &m_newMinimum, &m_newMaximum);
  UpdateData(false);
}

void CShaderRangeDlg::OnRangeKillFocus() {
  UpdateData(true);
  // Keeps the new range from having no width: 5 and 5 become 5 and 6.
  if (std::fabs(m_newMinimum - m_newMaximum) < 1e-7f) m_newMaximum += 1.0f;
  UpdateData(false);
}

// Changes the levels of the current shader at once, but leaves the commit to OnApply. An entry
// refused by UpdateData stops it before the shader is touched.
void CShaderRangeDlg::OnSet() {
  if (!UpdateData(true) || !m_currentShader) return;
  if (m_method == 1)
    ClipShaderLevels(m_currentShader, m_newMinimum, m_newMaximum, m_keepLabels);
  else
    RescaleShaderLevels(m_currentShader, m_newMinimum, m_newMaximum, m_keepLabels);
  m_currentShader->flags |= kShaderEdited | kShaderChanged;
  // The shown level range takes over the bounds just used, without reading the levels back.
  m_firstLevel = m_newMinimum;
  m_lastLevel = m_newMaximum;
  UpdateData(false);
}

void CShaderRangeDlg::OnApply() {
  UpdateData(true);
  CommitAndRestart(ShaderCommandKind::Range);
  // As the commit may leave another list or current shader behind, the combo, name and level range
  // are all read again after it.
  FillShaderComboFromList(GetDlgItem(kShaderCombo), m_workingCopy, m_currentShader, nullptr);
  if (m_currentShader && m_currentShader->name) m_name = m_currentShader->name;
  ShowShaderRange();
  UpdateData(false);
  // The Cancel button gets its other caption only here, once Apply has called for a commit.
  SetDlgItemText(ui::kIdCancel, LoadText(28533));
}

void CShaderRangeDlg::OnOK() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnOK();
}

void CShaderRangeDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnCancel();
}
