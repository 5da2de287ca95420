// The document and the command table (see quva_doc.h).
#include "app/quva_doc.h"

#include <any>
#include <cstdio>
#include <memory>

#include "app/main_frame.h"
#include "app/preferences.h"
#include "app/quva_view.h"
#include "analysis/ui/crossplot_dlg.h"
#include "analysis/ui/histogram_dlg.h"
#include "analysis/ui/measure_dialogs.h"
#include "analysis/ui/report_log_dlg.h"
#include "analysis/ui/volume_cut_dlg.h"
#include "app/snapshot.h"
#include "dialog_kit/report_log.h"
#include "display/display_record.h"
#include "display/ui/display_dialogs.h"
#include "display/ui/edit_session.h"
#include "display/ui/legend.h"
#include "analysis/ui/axis_order_dialog.h"
#include "analysis/ui/dataset_info_dlg.h"
#include "analysis/ui/display_list_dlg.h"
#include "analysis/ui/extract_dialog.h"
#include "analysis/ui/resample_dialog.h"
#include "exchange/ui/ascii_convert_dialog.h"
#include "exchange/ui/design_files.h"
#include "exchange/ui/point_import_dialog.h"
#include "exchange/ui/survey_dialogs.h"
#include "exchange/ui/working_units_dialog.h"
#include "exchange/ui/workspace_commands.h"
#include "exchange/workspace/workspace_file.h"
#include "gridding/ui/gridding_dialogs.h"
#include "gridding/ui/layer_dialogs.h"
#include "model/grid.h"
#include "model/redraw_suspend.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/test_dataset.h"
#include "model/volume_io.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/process.h"
#include "platform/ui/frame/application.h"
#include "shading/shader.h"
#include "shading/ui/shader_commands.h"
#include "views/tools/axis_annotation_dialog.h"
#include "views/tools/dataset_commands.h"
#include "views/tools/orientation_tools.h"
#include "views/tools/view_dialogs.h"

// Colour-table file commands (shading/color_table_file.h, whose status
// constant clashes with shader_commands.h when both are included).
int OnLoadColorTable();
int OnSaveColorTable();

namespace ui = quandor::ui;

namespace {

constexpr int kMessageNewWorkspace = 28258;
constexpr int kMessageSaveWorkspace = 28273;
constexpr int kMessageCompanionCaption = 28542;
constexpr int kMessageCompanionFailed = 28543;
constexpr int kMessageSaveQuestion = 28570;
constexpr int kStatusBar = 59393;
constexpr const char* kDefaultTitle = "default.qux";

// Message-box styles and answers of the window system.
constexpr unsigned kMbYesNoCancel = 0x3;
constexpr unsigned kMbIconQuestion = 0x20;
constexpr unsigned kMbIconHand = 0x10;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;

Dataset* current_dataset() {
  Dataset* ds = nullptr;
  int code = 0;
  if (VMget_current_dataset(&ds, &code) != kStatusSuccess) return nullptr;
  return ds;
}

int grid_type(const Dataset* ds) { return ds->grid ? ds->grid->type : ds->type; }

bool workspace_has_display() {
  Workspace* ws = nullptr;
  int code = 0;
  if (VMget_workspace(&ws, &code) != kStatusSuccess || !ws || !ws->datasets) return false;
  Dataset* d = ws->datasets;
  do {
    if (d->displays) return true;
    d = d->next;
  } while (d && d != ws->datasets);
  return false;
}

// The modeless windows the document opens without an owner (gridding
// window, grid builder). They are freed once closed; their destructors
// clear the tool flags.
std::unique_ptr<ui::Dialog>& gridding_window() {
  static std::unique_ptr<ui::Dialog> w;
  return w;
}
std::unique_ptr<ui::Dialog>& grid_builder_window() {
  static std::unique_ptr<ui::Dialog> w;
  return w;
}

void open_gridding_window() {
  SweepClosedToolWindows();
  if (gridding_window()) return;
  Dataset* ds = current_dataset();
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

void open_grid_builder() {
  SweepClosedToolWindows();
  if (grid_builder_window()) return;
  auto dlg = std::make_unique<GridBuilderWindow>();
  if (dlg->Create()) grid_builder_window() = std::move(dlg);
}

}  // namespace

void SweepClosedToolWindows() {
  for (auto* w : {&gridding_window(), &grid_builder_window()})
    if (*w && !(*w)->is_open()) w->reset();
}

// ---- the table ---------------------------------------------------------------

using R = EnableRule;

const CommandRow kCommandTable[] = {
    {57600, R::kNone, true, "new workspace"},
    {57603, R::kDataset, true, "save the workspace"},
    {32771, R::kNone, true, "open a workspace"},
    {32774, R::kAlways, true, "save the workspace"},
    {32854, R::kAlways, true, "save the workspace as"},
    {32773, R::kNone, true, "nothing"},
    {32775, R::kNone, true, "open a volume file"},
    {32777, R::kDataset, true, "save the current dataset"},
    {32855, R::kDataset, true, "save the current dataset as"},
    {32819, R::kDataset, true, "delete the current dataset"},
    {32853, R::kNone, true, "make the test dataset"},
    {32905, R::kAlways, true, "ASCII exchange import"},
    {32904, R::kAlways, true, "ASCII exchange export"},
    {32907, R::kNone, true, "working units"},
    {32794, R::kGridDataset, true, "new isosurface"},
    {32797, R::kGridDataset, true, "new slice"},
    {32795, R::kGridDataset, true, "new value band"},
    {32791, R::kGridDataset, true, "new cut-away block"},
    {32796, R::kGridDataset, true, "new block"},
    {32793, R::kGridDataset, true, "new boundary"},
    {32800, R::kGridDataset, true, "new oblique plane"},
    {32792, R::kGridDataset, true, "new grid outline"},
    {32799, R::kGridDataset, true, "new range slice"},
    {32798, R::kGridDataset, true, "new envelope"},
    {32801, R::kPointSet, true, "new source points"},
    {32803, R::kEditDisplay, true, "edit the current display"},
    {32804, R::kDisplay, true, "delete the current display"},
    {32802, R::kDataset, true, "display list"},
    {32820, R::kDataset, true, "display list"},
    {32914, R::kAnyDisplay, true, "draw filled"},
    {32915, R::kAnyDisplay, true, "draw wireframe"},
    {32916, R::kAnyDisplay, true, "draw sketch"},
    {32778, R::kNone, true, "load a colour table"},
    {32856, R::kUserShader, true, "save the colour tables"},
    {32822, R::kNone, true, "new shader"},
    {32823, R::kUserShader, true, "shader levels from a range"},
    {32824, R::kUserShader, true, "shader list"},
    {32825, R::kUserShader, true, "shader levels and colours"},
    {32826, R::kUserShader, true, "shader lighting"},
    {32895, R::kUserShader, true, "shader colouring"},
    {32827, R::kUserShader, true, "legend definition"},
    {32828, R::kUserShader, true, "legend window"},
    {32813, R::kToolInactive, true, "axis annotation"},
    {32862, R::kNone, true, "volume from grid layers"},
    {32863, R::kNone, true, "volume from surface grids"},
    {32864, R::kDataset, true, "zones from layer files"},
    {32821, R::kToolInactive, true, "graphical grid builder"},
    {32818, R::kDataset, true, "dataset information"},
    {32810, R::kNotMesh, true, "histogram"},
    {32811, R::kNotMesh, true, "crossplot"},
    {32808, R::kGridDataset, true, "isosurface area"},
    {32806, R::kGridDataset, true, "isosurface volume"},
    {32807, R::kNotPoints, true, "volume cut"},
    {32829, R::kNone, true, "extract a sub-volume"},
    {32898, R::kGridDataset, true, "extract a sub-volume"},
    {32830, R::kNone, true, "resample"},
    {32899, R::kGridDataset, true, "resample"},
    {32836, R::kGridDataset, true, "grid axis order"},
    {32817, R::kDataset, true, "report log"},
    {32866, R::kNone, true, "scattered-point import"},
    {32897, R::kNone, true, "survey file import"},
    {32789, R::kGridDataset, true, "survey file export"},
    {32788, R::kDataset, true, "design-file export"},
    {32809, R::kProbe, true, "probe"},
    {32831, R::kNone, true, "gridding window"},
    {32901, R::kProbe, true, "gridding window"},
    {32838, R::kGridDataset, true, "reset the dataset transform"},
    {32839, R::kGridDataset, true, "transform from working units"},
    {32837, R::kGridDataset, true, "nothing"},
    {32902, R::kAlways, true, "snapshot"},
    {32814, R::kNone, true, "snapshot"},
    {32908, R::kAlways, true, "snapshot settings"},
    {32816, R::kToolInactive, true, "preferences"},
    {32896, R::kNone, true, "Z scale"},
    {32865, R::kAlways, true, "stereo separation"},
    {32906, R::kAlways, true, "stereo on"},
    {32917, R::kAlways, true, "stereo off"},
    {32790, R::kAlways, true, "companion program"},
    {32842, R::kNone, true, "nothing"},
    {32844, R::kNone, true, "nothing"},
};
const int kCommandTableSize = int(sizeof(kCommandTable) / sizeof(kCommandTable[0]));

const CommandRow* FindCommandRow(int id) {
  for (const CommandRow& r : kCommandTable)
    if (r.id == id) return &r;
  return nullptr;
}

void ShowNotAvailable(int id) {
  const CommandRow* row = FindCommandRow(id);
  std::string text = row ? std::string(row->what) + ": " + kNotAvailableText : kNotAvailableText;
  quandor::hooks::ui().set_status_text(0, text);
}

// ---- enable rules --------------------------------------------------------------

bool RuleEnabled(EnableRule rule) {
  if (rule == R::kNone || rule == R::kAlways) return true;
  if (rule == R::kDisabled) return false;
  if (g_viewToolActive) return false;
  if (rule == R::kToolInactive) return true;
  if (rule == R::kUserShader) {
    Shader* active = nullptr;
    GetActiveShader(&active);
    return active && active != &DefaultShader;
  }
  if (rule == R::kAnyDisplay) return workspace_has_display();
  Dataset* ds = current_dataset();
  if (!ds) return false;
  switch (rule) {
    case R::kDataset: return true;
    case R::kGridDataset: return grid_type(ds) == kGridStructured;
    case R::kDisplay: return ds->displays != nullptr;
    case R::kPointSet: return grid_type(ds) == kGridPoints;
    case R::kEditDisplay: return grid_type(ds) != kGridFemMesh && ds->displays != nullptr;
    case R::kNotMesh: return grid_type(ds) != kGridFemMesh;
    case R::kNotPoints: return grid_type(ds) != kGridPoints;
    case R::kProbe: return grid_type(ds) == kGridStructured && ds->current_field != nullptr;
    default: return false;
  }
}

static int set_enabled(ui::CommandUi* ui, bool on) {
  if (ui) ui->Enable(on);
  return on ? 1 : 0;
}
int EnableIfDataset(ui::CommandUi* ui) { return set_enabled(ui, RuleEnabled(R::kDataset)); }
int EnableIfGridDataset(ui::CommandUi* ui) { return set_enabled(ui, RuleEnabled(R::kGridDataset)); }
int EnableIfDisplay(ui::CommandUi* ui) { return set_enabled(ui, RuleEnabled(R::kDisplay)); }
int EnableIfAnyDisplay(ui::CommandUi* ui) { return set_enabled(ui, RuleEnabled(R::kAnyDisplay)); }
int EnableIfUserShader(ui::CommandUi* ui) { return set_enabled(ui, RuleEnabled(R::kUserShader)); }

// ---- companion program, layer masks, progress ----------------------------------

std::string CompanionProgramPath() { return quandor::sys::program_folder() + "/rurorid2i"; }

void LaunchCompanionProgram() {
  VMsuspend_redraw();
  g_viewToolActive = 1;
  quandor::sys::Process process;
  std::string why;
  if (quandor::sys::launch_process(CompanionProgramPath(), {}, process, &why) == 0) {
    quandor::sys::detach_process(process);
  } else {
    std::string text, caption;
    LoadMessageString(kMessageCompanionFailed, text);
    LoadMessageString(kMessageCompanionCaption, caption);
    if (!why.empty()) text += "\n\n" + why;
    quandor::hooks::ui().message_box(text, caption, kMbIconHand);
  }
  g_viewToolActive = 0;
  VMresume_redraw();
}

static ui::StatusBar* main_status_bar() {
  ui::Application* app = ui::Application::instance();
  ui::MdiFrame* frame = app ? app->main_frame() : nullptr;
  return frame ? frame->status_bar(kStatusBar) : nullptr;
}

int ShowProgress(int percent) {
  ui::StatusBar* bar = main_status_bar();
  if (!bar) return 1;
  bar->SetPaneInfo(1, 0, ui::kSbpsNormal, 260);
  bar->SetPaneInfo(2, 0, ui::kSbpsNormal, 50);
  const int capped = percent > 100 ? 100 : percent;
  const int blocks = capped / 5;
  // Only at multiples of 5; in between the last blocks stay.
  if (blocks > 0 && capped % 5 == 0) bar->SetPaneProgress(1, blocks);
  char text[16];
  std::snprintf(text, sizeof text, "%d%%", capped);
  bar->SetPaneText(2, text);
  bar->UpdateWindow();
  if (percent < 0) ClearProgress();
  return 0;
}

int ClearProgress() {
  ui::StatusBar* bar = main_status_bar();
  if (!bar) return 1;
  bar->SetPaneProgress(1, -1);
  bar->UpdateWindow();
  bar->SetPaneText(2, "");
  bar->SetPaneInfo(1, 0, ui::kSbpsNoBorders, 0);
  bar->SetPaneInfo(2, 0, ui::kSbpsNoBorders, 0);
  return 0;
}

// ---- the document ---------------------------------------------------------------

QUANDOR_REGISTER_CLASS(CQuvaDoc);

CQuvaDoc::CQuvaDoc() {
  for (const CommandRow& row : kCommandTable) {
    const int id = row.id;
    on_command(id, [this, id] { Execute(id); });
    if (!row.available) {
      on_update(id, [](ui::CommandUi& u) { u.Enable(false); });
      continue;
    }
    const EnableRule rule = row.rule;
    if (rule == R::kNone) continue;
    on_update(id, [this, rule, id](ui::CommandUi& u) {
      u.Enable(RuleEnabled(rule));
      if (id == 32814) u.SetCheck(snapshot_running);
      if (id == 32816) u.SetCheck(preferences_running);
      if (id == 32813) u.SetCheck(axis_annotation_running);
    });
  }
  // 32814 has no enable rule of its own but shows its check mark.
  on_update(32814, [this](ui::CommandUi& u) { u.SetCheck(snapshot_running); });
}

bool CQuvaDoc::OnNewDocument() {
  if (!ui::Document::OnNewDocument()) return false;
  TitleFromWorkspace();
  return true;
}

bool CQuvaDoc::OnOpenDocument(const std::string& path) {
  // The file named on the command line or dropped on the frame: a
  // workspace file, loaded without asking. The document's view is not on
  // screen yet; it fits the current dataset when it first shows. A file
  // that cannot be loaded has said so; the window is an empty workspace's
  // then.
  int st = kStatusSuccess;
  Workspace* ws = nullptr;
  // A file dropped on a frame that shows a workspace: the user may save it
  // first, as Open offers.
  if (VMws_check_header(path.c_str()) == kStatusSuccess && VMget_workspace(&ws, &st) == kStatusSuccess && ws &&
      ws->ndatasets > 0)
    OnNewWorkspace(0, &st);
  LoadWorkspaceFile(path, &st);
  if (st == kStatusSuccess)
    SetPathName(path);
  else
    TitleFromWorkspace();
  if (CMainFrame* f = GetMainFrame()) f->SyncDatasetCombo();
  return true;
}

void CQuvaDoc::TitleFromWorkspace() {
  Workspace* ws = nullptr;
  int code = 0;
  if (VMget_workspace(&ws, &code) == kStatusSuccess && ws && ws->name[0]) {
    // The title names the workspace file as a file opened from the command
    // line names it: its file name, without the folders.
    const std::string path = ws->name;
    const std::size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    SetTitle(name.empty() ? std::string(kDefaultTitle) : name);
  } else {
    SetTitle(kDefaultTitle);
  }
}

bool CQuvaDoc::SaveModified() {
  std::string text;
  LoadMessageString(kMessageSaveQuestion, text);
  const int answer = quandor::hooks::ui().message_box(text, "Quandor", kMbYesNoCancel | kMbIconQuestion);
  if (answer == kIdCancel) return false;
  if (answer == kIdYes) {
    // Save As; the window stays open when the user cancels it or the file
    // cannot be written (nothing is lost). A workspace without datasets has
    // nothing to keep.
    int st = kStatusSuccess;
    OnSaveWorkspaceAs(&st);
    if (st != kStatusSuccess && st != kStatusNothingToSave) return false;
    return true;
  }
  return ui::Document::SaveModified();
}

void CQuvaDoc::Execute(int id) {
  const CommandRow* row = FindCommandRow(id);
  if (row && !row->available) {
    ShowNotAvailable(id);
    return;
  }
  int st = 0;
  switch (id) {
    case 57600:
      ShowMessage(kMessageNewWorkspace, kShowStatusBar, 0, nullptr);
      OnNewWorkspace(1, &st);
      if (st == kStatusSuccess) SetTitle(kDefaultTitle);
      break;
    case 57603:
      ShowMessage(kMessageSaveWorkspace, kShowStatusBar, 0, nullptr);
      OnSaveWorkspace(&st);
      // Saved, cancelled or refused: the saving is over either way.
      ShowReadyStatus();
      break;
    case 32771:
      OnOpenWorkspace(&st);
      TitleFromWorkspace();
      break;
    case 32774:
      OnSaveWorkspace(&st);
      ShowReadyStatus();
      break;
    case 32854:
      OnSaveWorkspaceAs(&st);
      TitleFromWorkspace();
      ShowReadyStatus();
      break;
    case 32866: OnImportPointFiles(); break;
    case 32775: OnOpenVolumeFile(&st); break;
    case 32777: SaveDatasetVolume(&st, nullptr); break;
    case 32855: OnSaveDatasetAs(&st); break;
    case 32819: OnDeleteDataset(); break;
    case 32853: VMmake_test_dataset(3, 3, 3); break;
    case 32829:
    case 32898: {
      CExtractBlockDlg dlg;
      dlg.DoModal();
      break;
    }
    case 32830:
    case 32899: {
      CResampleDlg dlg;
      dlg.DoModal();
      break;
    }
    case 32836: {
      CAxisOrderDlg dlg;
      dlg.DoModal();
      break;
    }
    case 32905: {
      CAsciiImportDlg dlg;
      dlg.DoModal();
      break;
    }
    case 32904: {
      CAsciiExportDlg dlg;
      dlg.DoModal();
      break;
    }
    case 32907: OnWorkingUnits(); break;
    case 32789: OnExportSurveyFile(); break;
    case 32788: OnExportCad(&st); break;
    case 32897: OnImportSurveyFile(); break;
    case 32794: VMnew_display(kDisplayIsosurface); break;
    case 32797: VMnew_display(kDisplaySlice); break;
    case 32795: VMnew_display(kDisplayValueBand); break;
    case 32791: VMnew_display(kDisplayCutaway); break;
    case 32796: VMnew_display(kDisplayBlock); break;
    case 32793: VMnew_display(kDisplayBoundary); break;
    case 32800: VMnew_display(kDisplayPlane); break;
    case 32792: VMnew_display(kDisplayGridOutline); break;
    case 32799: VMnew_display(kDisplayRangeSlice); break;
    case 32798: VMnew_display(kDisplayEnvelope); break;
    case 32801: VMnew_display(kDisplaySourcePoints); break;
    case 32818: OnDatasetInfo(); break;
    case 32802:
    case 32820:
      InstallDisplayList();
      OnDisplayList(&st);
      break;
    case 32827: OnLegend(&st); break;
    case 32828: OnShowLegend(); break;
    case 32813:
      axis_annotation_running = 1;
      OnAxisAnnotation();
      axis_annotation_running = 0;
      break;
    case 32809: OnProbeDataset(0); break;
    case 32838: OnResetDatasetTransform(); break;
    case 32839: OnTransformFromWorkingUnits(); break;
    case 32896: {
      CZScaleDlg dlg;
      dlg.DoModal();
      break;
    }
    case 32865: {
      CStereoSeparationDlg dlg;
      dlg.DoModal();
      break;
    }
    case 32803: VMedit_current_display(); break;
    case 32804: VMdelete_current_display(); break;
    case 32914: VMset_draw_mode(0); break;
    case 32915: VMset_draw_mode(1); break;
    case 32916: VMset_draw_mode(2); break;
    case 32778: OnLoadColorTable(); break;
    case 32856: OnSaveColorTable(); break;
    case 32822: OnNewShader(); break;
    case 32823: OnShaderRange(); break;
    case 32824: OnShaderSetup(); break;
    case 32825: OnEditShaders(); break;
    case 32826: OnShaderLighting(); break;
    case 32895: OnShaderColoring(); break;
    case 32862: OnVolumeFromGridLayers(&st); break;
    case 32863: OnVolumeFromGrids(&st); break;
    case 32864: OnZonesFromLayerFiles(&st); break;
    case 32821: open_grid_builder(); break;
    case 32808: OnIsosurfaceArea(); break;
    case 32806: OnIsosurfaceVolume(); break;
    case 32810: OnHistogram(); break;
    case 32811: OnCrossplot(); break;
    case 32807: OnVolumeCut(); break;
    case 32817:
      InstallReportLogWindow();
      ShowReportLog();
      break;
    case 32831:
    case 32901: open_gridding_window(); break;
    case 32902: OnSnapshot(); break;
    case 32814:
      snapshot_running = 1;
      OnSnapshot();
      snapshot_running = 0;
      break;
    case 32908: OnSnapshotDialog(); break;
    case 32816: {
      preferences_running = 1;
      CPreferencesDlg dlg;
      dlg.DoModal();
      preferences_running = 0;
      break;
    }
    case 32906: SetViewStereo(1); break;
    case 32917: SetViewStereo(0); break;
    case 32790: LaunchCompanionProgram(); break;
    default: break;  // 32773, 32837, 32842, 32844: nothing
  }
  (void)st;
  // Datasets may have come or gone: the toolbar's combo follows.
  if (CMainFrame* f = GetMainFrame()) f->SyncDatasetCombo();
}
