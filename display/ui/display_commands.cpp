// The display command rows (see display_commands.h).
#include "display/ui/display_commands.h"

#include "display/display_record.h"
#include "display/ui/display_dialogs.h"
#include "display/ui/edit_session.h"
#include "display/ui/legend.h"

namespace {

using R = EnableRule;

const CommandRow kDisplayCommandRows[] = {
    {32794, R::kGridDataset, true, "new isosurface", [](CommandHost&) { OnNewIsosurfaceDisplay(); }},
    {32797, R::kGridDataset, true, "new slice", [](CommandHost&) { OnNewSliceDisplay(); }},
    {32795, R::kGridDataset, true, "new value band", [](CommandHost&) { OnNewIsoBandDisplay(); }},
    {32791, R::kGridDataset, true, "new cut-away block", [](CommandHost&) { OnNewCutawayDisplay(); }},
    {32796, R::kGridDataset, true, "new block", [](CommandHost&) { OnNewBlockDisplay(); }},
    {32793, R::kGridDataset, true, "new boundary", [](CommandHost&) { OnNewBoundaryDisplay(); }},
    {32800, R::kGridDataset, true, "new oblique plane", [](CommandHost&) { OnNewPlaneDisplay(); }},
    {32792, R::kGridDataset, true, "new grid outline", [](CommandHost&) { OnNewGridOutlineDisplay(); }},
    {32799, R::kGridDataset, true, "new range slice", [](CommandHost&) { OnNewRangeSliceDisplay(); }},
    {32798, R::kGridDataset, true, "new envelope", [](CommandHost&) { OnNewEnvelopeDisplay(); }},
    {32801, R::kPointSet, true, "new source points", [](CommandHost&) { OnNewSourcePointDisplay(); }},
    {32803, R::kEditDisplay, true, "edit the current display", [](CommandHost&) { VMedit_current_display(); }},
    {32804, R::kDisplay, true, "delete the current display", [](CommandHost&) { VMdelete_current_display(); }},
    {32914, R::kAnyDisplay, true, "draw filled", [](CommandHost&) { VMset_draw_mode(0); }},
    {32915, R::kAnyDisplay, true, "draw wireframe", [](CommandHost&) { VMset_draw_mode(1); }},
    {32916, R::kAnyDisplay, true, "draw sketch", [](CommandHost&) { VMset_draw_mode(2); }},
    {32827, R::kUserShader, true, "legend definition",
     [](CommandHost&) {
       int st = 0;
       OnLegend(&st);
     }},
    {32828, R::kUserShader, true, "legend window", [](CommandHost&) { OnShowLegend(); }},
};

}  // namespace

CommandRows DisplayCommands() { return kDisplayCommandRows; }
