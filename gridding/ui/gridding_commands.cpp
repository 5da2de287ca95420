// The gridding command rows (see gridding_commands.h).
#include "gridding/ui/gridding_commands.h"

#include <any>
#include <memory>

#include "gridding/ui/gridding_dialogs.h"
#include "gridding/ui/layer_dialogs.h"
#include "gridding/ui/scatter_gridding_dialog.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "views/view_messages.h"

namespace ui = quandor::ui;

namespace {

using R = EnableRule;

// The modeless windows opened without an owner. They are freed once
// closed; their destructors clear the tool flags.
std::unique_ptr<ui::Dialog>& gridding_window() {
  static std::unique_ptr<ui::Dialog> w;
  return w;
}
std::unique_ptr<ui::Dialog>& grid_builder_window() {
  static std::unique_ptr<ui::Dialog> w;
  return w;
}

void open_gridding_window(CommandHost&) {
  SweepClosedToolWindows();
  if (gridding_window()) return;
  Dataset* ds = nullptr;
  int code = 0;
  if (VMget_current_dataset(&ds, &code) != kStatusSuccess) ds = nullptr;
  const int can = CGriddingDlg::CanOpen(ds);
  if (can != kStatusSuccess) {
    ShowMessage(can, kShowMessageBox, 0, nullptr);
    return;
  }
  auto dlg = std::make_unique<CGriddingDlg>(ds);
  if (dlg->Create()) gridding_window() = std::move(dlg);
}

// The grid builder hears the views' clicks (10014, 10015).
class GridBuilderWindow : public CGridBuilderDlg {
 public:
  long OnMessage(const ui::Message& m) override {
    const auto* points = std::any_cast<ViewMessagePoints>(&m.payload);
    if (m.id == UM_VIEW_LBUTTONDOWN && points) OnViewClick(points->first.x, points->first.y);
    if (m.id == UM_VIEW_RBUTTONDOWN) OnViewRightClick();
    return CGridBuilderDlg::OnMessage(m);
  }
};

void open_grid_builder(CommandHost&) {
  SweepClosedToolWindows();
  if (grid_builder_window()) return;
  auto dlg = std::make_unique<GridBuilderWindow>();
  if (dlg->Create()) grid_builder_window() = std::move(dlg);
}

// The layer commands name themselves in the status bar as they start; the
// name gives way to the ready text once they are over, whatever came of
// them.
const CommandRow kGriddingCommandRows[] = {
    {32862, R::kNone, true, "volume from grid layers",
     [](CommandHost&) {
       int st = 0;
       OnVolumeFromGridLayers(&st);
       ShowReadyStatus();
     }},
    {32863, R::kNone, true, "volume from surface grids",
     [](CommandHost&) {
       int st = 0;
       OnVolumeFromGrids(&st);
       ShowReadyStatus();
     }},
    {32864, R::kDataset, true, "zones from layer files",
     [](CommandHost&) {
       int st = 0;
       OnZonesFromLayerFiles(&st);
       ShowReadyStatus();
     }},
    {32821, R::kToolInactive, true, "graphical grid builder", open_grid_builder},
    {32831, R::kNone, true, "gridding window", open_gridding_window},
    {32901, R::kProbe, true, "gridding window", open_gridding_window},
    {32919, R::kAnyPointSet, true, "grid scattered points", [](CommandHost&) { OnGridScatteredPoints(); }},
};

}  // namespace

void SweepClosedToolWindows() {
  for (auto* w : {&gridding_window(), &grid_builder_window()})
    if (*w && !(*w)->is_open()) w->reset();
}

CommandRows GriddingCommands() { return kGriddingCommandRows; }
