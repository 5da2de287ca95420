// The enable rules of the command rows (see command_rows.h).
#include "dialog_kit/command_rows.h"

#include "model/grid.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "shading/shader.h"
#include "views/views.h"

namespace {

// A failed lookup comes back as null, which RuleEnabled turns into a disabled command for the
// rules that need a current dataset.
Dataset* current_dataset_of_rules() {
  Dataset* ds = nullptr;
  int code = 0;
  if (VMget_current_dataset(&ds, &code) != kStatusSuccess) return nullptr;
  return ds;
}

// The type of the attached grid wins; the dataset's own type counts only while it has no grid.
int grid_type_of_rules(const Dataset* ds) { return ds->grid ? ds->grid->type : ds->type; }

// True when a dataset of the current workspace passes the test.
template <class Test>
bool workspace_has(Test test) {
  Workspace* ws = nullptr;
  int code = 0;
  if (VMget_workspace(&ws, &code) != kStatusSuccess || !ws || !ws->datasets) return false;
  Dataset* d = ws->datasets;
  // The datasets form a ring, so the first one is tested before any comparison with the start; a
  // null next link ends the walk as well.
  do {
    if (test(d)) return true;
    d = d->next;
  } while (d && d != ws->datasets);
  return false;
}

bool workspace_has_display() {
  return workspace_has([](const Dataset* d) { return d->displays != nullptr; });
}



// With a null ui nothing is set, but the state is still returned.
int set_rule_enabled(quandor::ui::CommandUi* ui, bool on) {
  if (ui) ui->Enable(on);
  return on ? 1 : 0;
}

}  // namespace

bool RuleEnabled(EnableRule rule) {
  using R = EnableRule;
  if (rule == R::kNone || rule == R::kAlways) return true;
  if (rule == R::kDisabled) return false;
  // The rules decided below this point are off while a view tool is active, so they need no test
  // of the flag themselves; the ones above must stay above to ignore it.
  if (g_viewToolActive) return false;
  if (rule == R::kToolInactive) return true;
  // Needs no dataset, so it is decided before the current one is looked up. The default shader
  // does not count as a user shader.
  if (rule == R::kUserShader) {
    Shader* active = nullptr;
    GetActiveShader(&active);
    return active && active != &DefaultShader;
  }
  // These two rules search the whole workspace and therefore hold even without a current dataset.
  if (rule == R::kAnyDisplay) return workspace_has_display();
  if (rule == R::kAnyPointSet) return WorkspaceHoldsGridType(kGridPoints);
  Dataset* ds = current_dataset_of_rules();
  if (!ds) return false;
  switch (rule) {
    case R::kDataset: return true;
    case R::kGridDataset: return grid_type_of_rules(ds) == kGridStructured;
    case R::kDisplay: return ds->displays != nullptr;
    case R::kPointSet: return grid_type_of_rules(ds) == kGridPoints;
    // A mesh fails this rule even when it has displays.
    case R::kEditDisplay: return grid_type_of_rules(ds) != kGridFemMesh && ds->displays != nullptr;
    case R::kNotMesh: return grid_type_of_rules(ds) != kGridFemMesh;
    case R::kNotPoints: return grid_type_of_rules(ds) != kGridPoints;
    case R::kProbe: return grid_type_of_rules(ds) == kGridStructured && ds->current_field != nullptr;
    default: return false;
  }
}

bool WorkspaceHoldsGridType(int type) {
  return workspace_has([type](const Dataset* d) { return grid_type_of_rules(d) == type; });
}

int EnableIfDataset(quandor::ui::CommandUi* ui) { return set_rule_enabled(ui, RuleEnabled(EnableRule::kDataset)); }
int EnableIfGridDataset(quandor::ui::CommandUi* ui) {
  return set_rule_enabled(ui, RuleEnabled(EnableRule::kGridDataset));
}
int EnableIfDisplay(quandor::ui::CommandUi* ui) { return set_rule_enabled(ui, RuleEnabled(EnableRule::kDisplay)); }
int EnableIfAnyDisplay(quandor::ui::CommandUi* ui) {
  return set_rule_enabled(ui, RuleEnabled(EnableRule::kAnyDisplay));
}
int EnableIfUserShader(quandor::ui::CommandUi* ui) {
  return set_rule_enabled(ui, RuleEnabled(EnableRule::kUserShader));
}
