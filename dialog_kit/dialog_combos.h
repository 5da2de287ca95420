// Combo-box fillers and selection lookups for datasets, fields, displays
// and shaders.
//
// Each filler empties the combo, adds the names in list order (datasets and
// shaders without a name are skipped) and selects a name by an exact,
// case-insensitive search; when the search fails the selection stays as it
// is. Status codes are the model's; none of these shows a message.
#pragma once

#include "platform/ui/core/control.h"

#include <string>

struct Dataset;
struct DisplayRecord;
struct Field;
struct Shader;

// Status code of a shader list with nothing to list.
inline constexpr int kStatusNoShader = 28056;

// Names of the current workspace's datasets in ring order; selects the
// current dataset (index 0 when it has no name). 28106 without a
// workspace, 28104 without a current dataset (the combo stays empty).
void FillDatasetCombo(quandor::ui::Control* combo, int* status);
// As FillDatasetCombo keeping datasets whose grid type passes the filter:
// 0 structured, 1 points, 2 mesh, 3 structured or points, 4 structured or
// mesh, 5 mesh or points; other filters keep none.
void FillDatasetComboByType(quandor::ui::Control* combo, int filter, int* status);
// The dataset named by the selection (not made current): 28034 when no
// dataset has that name, 28106 without a workspace; no selection changes
// nothing.
void GetSelectedDataset(quandor::ui::Control* combo, Dataset** dataset, int* status);

// The dataset's fields that are not coordinate fields; selects `field`
// (index 0 when none is given).
void FillFieldCombo(quandor::ui::Control* combo, Dataset* dataset, Field* field);
void FillFieldComboCurrent(quandor::ui::Control* combo, Dataset* dataset);
// Every field, coordinate fields included; selects `field`, else the last.
void FillAllFieldsCombo(quandor::ui::Control* combo, Dataset* dataset, Field* field);
// The measurement dialogs' filler: every filled field slot in slot order;
// an empty *field takes the dataset's current field; selects the entry
// whose text equals that field's name exactly (none when there is no
// field or no entry matches).
void FillFieldComboSelect(quandor::ui::Control* combo, Dataset* dataset, Field** field);
// Looks the selected name up among the current dataset's fields (flag 1
// also makes it current): 1 found, 0 not (also without a current dataset
// or a selection).
int GetSelectedFieldEx(quandor::ui::Control* combo, int lookup_flag, Field** field);
int GetSelectedField(quandor::ui::Control* combo, Field** field);

// Names of the shaders after `head` along their next links; selects
// `selected`, else the first listed. 28433, or 28056 when the head is
// missing, nothing follows it, or the shader to select has no name.
void FillShaderComboFromList(quandor::ui::Control* combo, Shader* head, Shader* selected, int* status);
// The same over the program's shader list.
void FillShaderCombo(quandor::ui::Control* combo, Shader* selected, int* status);
void FillShaderComboDefault(quandor::ui::Control* combo, int* status);
// The shader named by the selection among the live shaders of the list
// (FindShaderByName, the default shader included); true when found.
bool GetSelectedShader(quandor::ui::Control* combo, Shader** shader);
// Keeps a working copy in step with the shader the combo names: when the
// copy has a source (copy_of) that is not the chosen shader, the copy is
// freed and replaced by a fresh copy of the chosen shader whose source is
// the chosen shader. Returns the (possibly new) copy; the old copy stays
// when there is no selection, no such shader or no memory.
Shader* SyncShaderCopyWithCombo(quandor::ui::Control* combo, Shader* copy);
// The step SyncShaderCopyWithCombo takes once the shader is chosen (the
// display edit session takes it too): 28433, also when nothing was to do,
// or 28094 when the fresh copy cannot be made (*copy stays).
int RetargetShaderCopy(Shader** copy, Shader* chosen);

// The list name of a display: its kind's name followed by its running
// number among the displays of that kind, "%s%3d".
// One entry per display of the dataset in ring order from the first, each
// named by its list name; selects the current display's (index 0 when the
// dataset has no current display).
void FillDisplayCombo(quandor::ui::Control* combo, Dataset* dataset);
// The first display of the dataset whose list name is `name` (bytes
// compared), numbered as FillDisplayCombo numbers them; null when none.
void FindDisplayByListName(Dataset* dataset, const std::string& name, DisplayRecord** display);
