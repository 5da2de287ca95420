// The analysis command rows (see analysis_commands.h).
#include "analysis/ui/analysis_commands.h"

#include "analysis/ui/axis_order_dialog.h"
#include "analysis/ui/crossplot_dlg.h"
#include "analysis/ui/dataset_info_dlg.h"
#include "analysis/ui/display_list_dlg.h"
#include "analysis/ui/extract_dialog.h"
#include "analysis/ui/histogram_dlg.h"
#include "analysis/ui/measure_dialogs.h"
#include "analysis/ui/report_log_dlg.h"
#include "analysis/ui/resample_dialog.h"
#include "analysis/ui/variogram_dlg.h"
#include "analysis/ui/volume_cut_dlg.h"
#include "dialog_kit/report_log.h"
#include "display/ui/display_dialogs.h"

namespace {

using R = EnableRule;

// Installing comes before opening on each run, and the status ends in the local st, not with the
// host.
void run_display_list(CommandHost&) {
  int st = 0;
  InstallDisplayList();
  OnDisplayList(&st);
}

void run_extract_block(CommandHost&) {
  CExtractBlockDlg dlg;
  dlg.DoModal();
}

void run_resample(CommandHost&) {
  CResampleDlg dlg;
  dlg.DoModal();
}

// Each row ties a command id to its enable rule and handler. Ids may share a handler under
// different rules: 32829 runs the extraction with R::kNone and 32898 with R::kGridDataset, as
// 32830 and 32899 do for resampling, so a handler cannot take one row's rule as a guarantee that a
// grid dataset is current. A change to run_extract_block or run_resample reaches both of its ids.
const CommandRow kAnalysisCommandRows[] = {
    {32802, R::kDataset, true, "display list", run_display_list},
    {32820, R::kDataset, true, "display list", run_display_list},
    {32818, R::kDataset, true, "dataset information", [](CommandHost&) { OnDatasetInfo(); }},
    {32810, R::kNotMesh, true, "histogram", [](CommandHost&) { OnHistogram(); }},
    {32811, R::kNotMesh, true, "crossplot", [](CommandHost&) { OnCrossplot(); }},
    {32920, R::kAnyPointSet, true, "variogram", [](CommandHost&) { OnVariogram(); }},
    {32808, R::kGridDataset, true, "isosurface area", [](CommandHost&) { OnIsosurfaceArea(); }},
    {32806, R::kGridDataset, true, "isosurface volume", [](CommandHost&) { OnIsosurfaceVolume(); }},
    {32807, R::kNotPoints, true, "volume cut", [](CommandHost&) { OnVolumeCut(); }},
    {32829, R::kNone, true, "extract a sub-volume", run_extract_block},
    {32898, R::kGridDataset, true, "extract a sub-volume", run_extract_block},
    {32830, R::kNone, true, "resample", run_resample},
    {32899, R::kGridDataset, true, "resample", run_resample},
    {32836, R::kGridDataset, true, "grid axis order",
     [](CommandHost&) {
       // No dataset is passed: the dialog reads the current one from the workspace in
       // TakeCurrentDataset when it opens.
       CAxisOrderDlg dlg;
       dlg.DoModal();
     }},
    {32817, R::kDataset, true, "report log",
     [](CommandHost&) {
       InstallReportLogWindow();
       ShowReportLog();
     }},
};

}  // namespace

// The table has static storage, so a result that refers to its rows stays valid after the return.
CommandRows AnalysisCommands() { return kAnalysisCommandRows; }
