// The view-tool command rows (see view_tool_commands.h).
#include "views/tools/view_tool_commands.h"

#include "views/tools/axis_annotation_dialog.h"
#include "views/tools/dataset_commands.h"
#include "views/tools/view_dialogs.h"

namespace {

using R = EnableRule;

// A row gives the command id, its enable rule, a label and the handler. The handlers ignore the
// CommandHost they receive, so none depends on which host runs it; the axis annotation row alone
// also names a CommandHost member.
const CommandRow kViewToolCommandRows[] = {
    {32813, R::kToolInactive, true, "axis annotation", [](CommandHost&) { OnAxisAnnotation(); },
     &CommandHost::axis_annotation_running},
    {32809, R::kProbe, true, "probe", [](CommandHost&) { OnProbeDataset(0); }},
    {32838, R::kGridDataset, true, "reset the dataset transform", [](CommandHost&) { OnResetDatasetTransform(); }},
    {32839, R::kGridDataset, true, "transform from working units",
     [](CommandHost&) { OnTransformFromWorkingUnits(); }},
    {32896, R::kNone, true, "Z scale",
     [](CommandHost&) {
       // DoModal returns only once the dialog closes, so a local object lives long enough.
       CZScaleDlg dlg;
       dlg.DoModal();
     }},
    {32865, R::kAlways, true, "stereo separation",
     [](CommandHost&) {
       CStereoSeparationDlg dlg;
       dlg.DoModal();
     }},
};

}  // namespace

// The table has static storage, so rows referring to it outlast the call.
CommandRows ViewToolCommands() { return kViewToolCommandRows; }
