// The program's command table (see app_commands.h).
#include "app/app_commands.h"

#include <string>

#include "analysis/ui/analysis_commands.h"
#include "app/preferences.h"
#include "app/quva_doc.h"
#include "app/quva_view.h"
#include "app/snapshot.h"
#include "display/ui/display_commands.h"
#include "exchange/ui/exchange_commands.h"
#include "gridding/ui/gridding_commands.h"
#include "model/status.h"
#include "model/test_dataset.h"
#include "platform/hooks/hooks.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/frame/main_frame.h"
#include "shading/ui/shading_commands.h"
#include "views/tools/view_tool_commands.h"

namespace {

using R = EnableRule;

const CommandRow kAppCommandRows[] = {
    {32853, R::kNone, true, "make the test dataset", [](CommandHost&) { VMmake_test_dataset(3, 3, 3); }},
    {32902, R::kAlways, true, "snapshot", [](CommandHost&) { OnSnapshot(); }},
    {32814, R::kNone, true, "snapshot", [](CommandHost&) { OnSnapshot(); }, &CommandHost::snapshot_running},
    {32908, R::kAlways, true, "snapshot settings", [](CommandHost&) { OnSnapshotDialog(); }},
    {32816, R::kToolInactive, true, "preferences",
     [](CommandHost&) {
       CPreferencesDlg dlg;
       dlg.DoModal();
     },
     &CommandHost::preferences_running},
    // The view's copy: the active view's picture; nothing without one.
    {57634, R::kNone, true, "copy the view", [](CommandHost&) { OnEditCopy(); }},
    {32906, R::kAlways, true, "stereo on", [](CommandHost&) { SetViewStereo(1); }},
    {32917, R::kAlways, true, "stereo off", [](CommandHost&) { SetViewStereo(0); }},
    {32790, R::kAlways, true, "companion program", [](CommandHost&) { LaunchCompanionProgram(); }},
    {32773, R::kNone, true, "nothing", nullptr},
    {32837, R::kGridDataset, true, "nothing", nullptr},
    {32842, R::kNone, true, "nothing", nullptr},
    {32844, R::kNone, true, "nothing", nullptr},
};

}  // namespace

CommandRows AppCommands() { return kAppCommandRows; }

const std::vector<CommandRow>& CommandTable() {
  static const std::vector<CommandRow> table = [] {
    std::vector<CommandRow> rows;
    for (CommandRows part : {ExchangeCommands(), DisplayCommands(), ShadingCommands(), ViewToolCommands(),
                             GriddingCommands(), AnalysisCommands(), AppCommands()})
      rows.insert(rows.end(), part.begin(), part.end());
    return rows;
  }();
  return table;
}

const CommandRow* FindCommandRow(int id) {
  for (const CommandRow& r : CommandTable())
    if (r.id == id) return &r;
  return nullptr;
}

void ShowNotAvailable(int id) {
  const CommandRow* row = FindCommandRow(id);
  std::string text = row ? std::string(row->what) + ": " + kNotAvailableText : kNotAvailableText;
  quandor::hooks::ui().set_status_text(0, text);
}

void BeforeUserCommand(quandor::ui::MdiFrame& frame) {
  // The command shows a text of its own when it has one.
  ShowReadyStatus();
  // The menu is closed by now but its place is painted only when the event
  // loop runs again, after the command; the frame's windows show their
  // kept pictures (a view its last image), so this is cheap.
  if (quandor::ui::WindowPeer* peer = frame.peer()) peer->repaint();
}
