/*
 * Fills combo boxes with the names of datasets, fields, shaders and displays, and turns the
 * selected name back into the object it stands for. A combo holds only text, so the lookups read
 * the selected entry and search the model again instead of keeping pointers. Display names are not
 * stored anywhere: one numbering walk makes them for both the filler and the finder, so a listed
 * name leads back to its display only while the dataset's ring of displays is unchanged. For
 * dialogs that edit a copy of a shader, the last shader functions swap that copy when the combo
 * names another source.
 */
#include "dialog_kit/dialog_combos.h"

#include <cstdio>
#include <functional>

#include "display/display_kinds.h"
#include "display/display_record.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "shading/shader.h"
#include "shading/shader_list.h"

namespace ui = quandor::ui;

namespace {

// A null or unlisted name leaves the selection as it was, and the caller is not told.
void select_name(ui::Control* combo, const char* name) {
  if (!name) return;
  const int at = combo->find_string_exact(-1, name);
  if (at >= 0) combo->set_cur_sel(at);
}

bool type_passes(int type, int filter) {
  const bool structured = type == kGridStructured, points = type == kGridPoints, mesh = type == kGridFemMesh;
  switch (filter) {
    case 0: return structured;
    case 1: return points;
    case 2: return mesh;
    case 3: return structured || points;
    case 4: return structured || mesh;
    case 5: return mesh || points;
    default: return false;
  }
}

// The combo is emptied before the model is asked, so after an error it stays empty and only the
// status tells why. A null combo leaves the status unwritten too.
void fill_datasets(ui::Control* combo, int filter, bool filtered, int* status) {
  if (!combo) return;
  combo->reset_content();
  Workspace* ws = nullptr;
  int code = VMget_workspace(&ws, nullptr);
  Dataset* current = nullptr;
  if (code == kStatusSuccess) code = VMget_current_dataset(&current, nullptr);
  if (status) *status = code;
  if (code != kStatusSuccess) return;
  Dataset* d = ws->datasets;
  // The datasets form a ring, so the count is what ends the walk after one turn; the null test
  // covers a chain shorter than the count.
  for (int n = 0; n < ws->ndatasets && d; ++n, d = d->next)
    if (d->name && (!filtered || type_passes(d->type, filter))) combo->add_string(d->name);
  // When the filter has dropped the current dataset, its name is not in the combo and nothing is
  // selected here.
  if (current && current->name)
    select_name(combo, current->name);
  else
    combo->set_cur_sel(0);
}

}  // namespace

void FillDatasetCombo(ui::Control* combo, int* status) { fill_datasets(combo, 0, false, status); }

void FillDatasetComboByType(ui::Control* combo, int filter, int* status) { fill_datasets(combo, filter, true, status); }

// Both outputs are written only on the outcome that concerns them: success does not touch the
// status, so the caller has to give it a starting value.
void GetSelectedDataset(ui::Control* combo, Dataset** dataset, int* status) {
  if (!combo || combo->cur_sel() < 0) return;
  Workspace* ws = nullptr;
  if (VMget_workspace(&ws, nullptr) != kStatusSuccess) {
    if (status) *status = kStatusNoWorkspace;
    return;
  }
  const std::string name = combo->item_text(combo->cur_sel());
  Dataset* found = nullptr;
  if (VMfind_dataset(ws, name.c_str(), 0, &found) && found) {
    if (dataset) *dataset = found;
  } else if (status) {
    *status = kStatusBadArgument;
  }
}

void FillFieldCombo(ui::Control* combo, Dataset* dataset, Field* field) {
  if (!combo) return;
  combo->reset_content();
  if (!dataset) return;
  for (int i = 0; i < dataset->nfields; ++i) {
    const Field* f = dataset->fields[i];
    if (f && !(f->flags & kFieldCoordinate)) combo->add_string(f->name);
  }
  if (field)
    select_name(combo, field->name);
  else
    combo->set_cur_sel(0);
}

void FillFieldComboCurrent(ui::Control* combo, Dataset* dataset) {
  FillFieldCombo(combo, dataset, dataset ? dataset->current_field : nullptr);
}

// Unlike FillFieldCombo this takes the coordinate fields too, and without a match it leaves the
// combo with no entry picked.
void FillFieldComboSelect(ui::Control* combo, Dataset* dataset, Field** field) {
  if (!combo) return;
  combo->reset_content();
  if (!dataset || dataset->nfields <= 0 || !dataset->fields) return;
  for (int i = 0; i < dataset->nfields; ++i)
    if (dataset->fields[i]) combo->add_string(dataset->fields[i]->name);
  if (!field) return;
  // The default is written back through the pointer, so the caller learns which field was taken
  // even if no entry matches it.
  if (!*field) *field = dataset->current_field;
  if (!*field) return;
  const int n = combo->count();
  // Compared byte for byte instead of through select_name, whose search ignores case: with fields
  // "Temp" and "temp", each one selects its own entry.
  for (int i = 0; i < n; ++i)
    if (combo->item_text(i) == (*field)->name) {
      combo->set_cur_sel(i);
      return;
    }
}

void FillAllFieldsCombo(ui::Control* combo, Dataset* dataset, Field* field) {
  if (!combo) return;
  combo->reset_content();
  if (!dataset) return;
  for (int i = 0; i < dataset->nfields; ++i)
    if (dataset->fields[i]) combo->add_string(dataset->fields[i]->name);
  if (field)
    select_name(combo, field->name);
  else if (dataset->nfields > 0 && dataset->fields[dataset->nfields - 1])
    select_name(combo, dataset->fields[dataset->nfields - 1]->name);
}

int GetSelectedFieldEx(ui::Control* combo, int lookup_flag, Field** field) {
  Dataset* current = nullptr;
  if (!combo || VMget_current_dataset(&current, nullptr) != kStatusSuccess || !current) return 0;
  if (combo->cur_sel() < 0) return 0;
  const std::string name = combo->item_text(combo->cur_sel());
  return VMfind_field(current, name.c_str(), lookup_flag, field);
}

int GetSelectedField(ui::Control* combo, Field** field) { return GetSelectedFieldEx(combo, 0, field); }

void FillShaderComboFromList(ui::Control* combo, Shader* head, Shader* selected, int* status) {
  if (!combo) return;
  combo->reset_content();
  int code = kStatusSuccess;
  // The head only anchors the list and is not listed itself, so a head with no follower counts as
  // an empty list.
  if (!head || !head->next) {
    code = kStatusNoShader;
  } else {
    Shader* first = nullptr;
    // The list is linear; a ring back to the head ends it as well.
    for (Shader* s = head->next; s && s != head; s = s->next) {
      if (!s->name) continue;
      if (!first) first = s;
      combo->add_string(s->name);
    }
    // A given shader is not checked against the list. If its name is not among the entries, the
    // selection stays and the status still reports success.
    Shader* pick = selected ? selected : first;
    if (!pick || !pick->name)
      code = kStatusNoShader;
    else
      select_name(combo, pick->name);
  }
  if (status) *status = code;
}

void FillShaderCombo(ui::Control* combo, Shader* selected, int* status) {
  Shader* head = nullptr;
  GetShaderList(&head);
  FillShaderComboFromList(combo, head, selected, status);
}

void FillShaderComboDefault(ui::Control* combo, int* status) { FillShaderCombo(combo, nullptr, status); }

// On failure *shader keeps its old value, so callers must test the result.
bool GetSelectedShader(ui::Control* combo, Shader** shader) {
  if (!combo || combo->cur_sel() < 0) return false;
  Shader* found = nullptr;
  FindShaderByName(combo->item_text(combo->cur_sel()).c_str(), &found);
  if (!found) return false;
  if (shader) *shader = found;
  return true;
}

int RetargetShaderCopy(Shader** copy, Shader* chosen) {
  // A shader without a source is not a working copy and is left alone, as is a copy already made
  // from the chosen shader.
  if (!copy || !*copy || !(*copy)->copy_of || !chosen || chosen == (*copy)->copy_of) return kStatusSuccess;
  Shader* fresh = nullptr;
  // The duplicate is made before the old copy is freed, so a failure leaves the caller with a
  // usable shader.
  if (DuplicateShader(&fresh, chosen) != kStatusSuccess) return kStatusNoMemory;  // the old copy stays
  FreeShader(*copy);
  // Records the new source, which is what the next call compares with the chosen shader to see
  // that nothing has to be done.
  fresh->copy_of = chosen;
  *copy = fresh;
  return kStatusSuccess;
}

// The copy arrives by value, so the caller must store the result: after a swap its old pointer
// refers to a freed shader.
Shader* SyncShaderCopyWithCombo(ui::Control* combo, Shader* copy) {
  Shader* chosen = nullptr;
  if (GetSelectedShader(combo, &chosen)) RetargetShaderCopy(&copy, chosen);
  return copy;
}

namespace {

// Walks the dataset's ring from its first display, giving each display its
// list name (every kind numbered from 1 on its own).
void for_each_list_name(Dataset* dataset, const std::function<bool(DisplayRecord*, const std::string&)>& visit) {
  if (!dataset || !dataset->displays) return;
  // One running number for each kind: displays of kinds A, B and A in ring order are numbered 1, 1
  // and 2.
  int counters[kDisplayKindCount];
  for (int& c : counters) c = 1;
  DisplayRecord* head = dataset->displays;
  DisplayRecord* d = head;
  do {
    const int kind = d->kind;
    char name[kDisplayKindNameSize + 16];
    const bool known = kind >= 0 && kind < kDisplayKindCount;
    // A kind outside the table gets an empty name and the number 0, and neither array is indexed
    // with it. The number is padded to three places, so 7 is preceded by two blanks.
    std::snprintf(name, sizeof name, "%s%3d", known ? g_displayKindNames[kind] : "", known ? counters[kind]++ : 0);
    if (!visit(d, name)) return;
    d = d->next;
  } while (d && d != head);
}

}  // namespace

void FillDisplayCombo(ui::Control* combo, Dataset* dataset) {
  if (!combo) return;
  combo->reset_content();
  std::string current;
  // The visitor runs only when the dataset exists and has displays, so it can read the dataset
  // without a test.
  for_each_list_name(dataset, [&](DisplayRecord* d, const std::string& name) {
    combo->add_string(name);
    if (d == dataset->current_display) current = name;
    return true;
  });
  if (!current.empty())
    select_name(combo, current.c_str());
  else
    combo->set_cur_sel(0);
}

void FindDisplayByListName(Dataset* dataset, const std::string& name, DisplayRecord** display) {
  if (!display) return;
  *display = nullptr;
  for_each_list_name(dataset, [&](DisplayRecord* d, const std::string& listed) {
    if (listed != name) return true;
    *display = d;
    // Returning false ends the walk at the first match.
    return false;
  });
}
