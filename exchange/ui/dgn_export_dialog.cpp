// The design-file export dialog (template 208) and its capture operations.
#include "exchange/ui/dgn_export_dialog.h"

#include <algorithm>
#include <vector>

#include "dialog_kit/dialog_helpers.h"
#include "display/display_kinds.h"
#include "display/ui/display_dialogs.h"
#include "exchange/design/reference/reference_access.h"
#include "exchange/ui/cad_options_dialog.h"
#include "exchange/ui/design_files.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "platform/hooks/hooks.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"
#include "views/views.h"

namespace ui = quandor::ui;
namespace hooks = quandor::hooks;

namespace {

// Collects the choices for a design-file export and passes what the display code draws on to the
// capture object that writes or measures it. Check boxes, view list and level travel through the
// data exchange, while the layer mask and the output paths are changed directly by their handlers.
// OnExportCad sets the capture mode before the dialog runs, so the size estimate can draw through
// ExportDisplays while the dialog is still open. After OK the same members steer the real export,
// so the dialog object has to outlive its window.
constexpr int kMsgNoFileName = 28529;
constexpr int kMsgEstimate = 28545;
constexpr int kMsgFileExists = 28687;
constexpr unsigned kSaveFlags = ui::kOfnHideReadOnly | ui::kOfnOverwritePrompt | ui::kOfnPathMustExist |
                                ui::kOfnShowHelp;

// The export boxes of a kind that has its own (not another kind's); null otherwise.
const DisplayExportBoxes* own_boxes(int kind) {
  // A row passes only when it names itself as the owner of its boxes and has a shape box. Kinds
  // that borrow another kind's boxes give null here, so loops over all kinds visit each pair of
  // boxes once, through its owner.
  const DisplayKindRow* row = VMdisplay_kind_row(kind);
  if (!row || row->export_boxes.with != kind || !row->export_boxes.shape) return nullptr;
  return &row->export_boxes;
}

// The kind whose boxes choose displays of `kind` (-1: none).
int boxes_kind(int kind) {
  const DisplayKindRow* row = VMdisplay_kind_row(kind);
  return row ? row->export_boxes.with : -1;
}

std::string message_text(int id, const char* argument) { return quandor::status::format_message(id, "%s", argument); }

}  // namespace

int CDgnExportDlg::ShapeBox(int kind) {
  // Follows the borrowing first, so a kind without boxes of its own reports its owner's shape box.
  const DisplayExportBoxes* k = own_boxes(boxes_kind(kind));
  return k ? k->shape : 0;
}

int CDgnExportDlg::FilledBox(int kind) {
  // Does not follow the borrowing, unlike ShapeBox: a borrowing kind has no filled box, which
  // matches GetExportKindFlags.
  const DisplayExportBoxes* k = own_boxes(kind);
  return k ? k->filled : 0;
}

int GetExportKindFlags(const CDgnExportDlg* exporter, int kind, int* shape_flag, int* filled_flag) {
  *shape_flag = 0;
  *filled_flag = 0;
  if (!exporter) return 0;
  // The shape choice is read from the owner's entry, the filled one only when the kind is its own
  // owner. If kind 5 borrowed from kind 3 and both boxes of 3 were checked, kind 5 would get shape
  // 1, filled 0 and return 1; kind 3 would get 1 and 1.
  const int own = boxes_kind(kind);
  const DisplayExportBoxes* k = own_boxes(own);
  if (!k) return 0;
  *shape_flag = exporter->m_shape[own] ? 1 : 0;
  *filled_flag = own == kind && k->filled && exporter->m_filled[own] ? 1 : 0;
  return *shape_flag || *filled_flag ? 1 : 0;
}

CDgnExportDlg::CDgnExportDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  // Enter must not start an export: OnOK is empty too, so acceptance goes through OnOkButton
  // alone.
  set_enter_inert(true);
  // Outlines start switched on for each kind with its own boxes; filled shapes keep their initial
  // 0.
  for (int kind = 0; kind < kKinds; ++kind)
    if (own_boxes(kind)) m_shape[kind] = 1;
  on(kIdcAllShapesOn, ui::Notify::Clicked, [this] { OnAllShapesOn(); });
  on(kIdcAllFilledOn, ui::Notify::Clicked, [this] { OnAllFilledOn(); });
  on(kIdcAllShapesOff, ui::Notify::Clicked, [this] { OnAllShapesOff(); });
  on(kIdcAllFilledOff, ui::Notify::Clicked, [this] { OnAllFilledOff(); });
  on(kIdcChosenLayers, ui::Notify::Clicked, [this] { OnLayerCheck(); });
  on(kIdcOneView, ui::Notify::Clicked, [this] { OnViewCheck(); });
  on(kIdcEstimate, ui::Notify::Clicked, [this] { OnEstimateSize(); });
  on(kIdcFile, ui::Notify::KillFocus, [this] { OnFileKillFocus(); });
  on(kIdcBrowse, ui::Notify::Clicked, [this] { OnBrowse(); });
  on(kIdcLayers, ui::Notify::Clicked, [this] { OnLayers(); });
  on(kIdcLevel, ui::Notify::Clicked, [this] { OnLevel(); });
  on(kIdcOk, ui::Notify::Clicked, [this] { OnOkButton(); });
}

void CDgnExportDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_check(dx, kIdcKeepExaggeration, m_keepExaggeration);
  for (int kind = 0; kind < kKinds; ++kind) {
    const DisplayExportBoxes* k = own_boxes(kind);
    // Entries of borrowing kinds are not exchanged. Their m_shape stays unused, since the export
    // looks up the owner's.
    if (!k) continue;
    ui::exchange_check(dx, k->shape, m_shape[kind]);
    if (k->filled) ui::exchange_check(dx, k->filled, m_filled[kind]);
  }
  ui::exchange_combo_index(dx, kIdcViewList, m_viewIndex);
  ui::exchange_text(dx, kIdcLevelText, m_level);
}

bool CDgnExportDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  RestoreWindowPlacement(this, IDD);
  // Titles are added in view_table order because the list index is later used directly as an index
  // into that table.
  for (const COglView* view : quandor::views::view_table()) item(kIdcViewList).add_string(quandor::views::view_title(view));
  // Four words of 16 bits, all set: layers 1 to 64 take part.
  std::fill(m_layerMask, m_layerMask + 4, 0xFFFF);
  std::string text;
  FormatLayerMask(m_layerMask, text);
  SetDlgItemText(kIdcLayerText, text);
  m_pathToWrite.clear();
  m_targetPath.clear();
  m_capture.SetCaptureFlags(0, 0);
  m_capture.m_estimating = 0;
  m_capture.m_estimateBytes = 0;
  m_capture.m_estimateKind = 0;
  // If the allocation fails the pointer stays null; OnExportCad checks for that and reports that
  // the export could not start.
  m_capture.m_cadFile.reset(new (std::nothrow) CCadFile());
  OnLayerCheck();
  OnViewCheck();
  return true;
}

void CDgnExportDlg::SetAll(int* flags, int value) {
  // Reads the controls first, since writing back below refreshes all exchanged controls and would
  // otherwise undo edits not yet taken over.
  UpdateData(true);
  for (int kind = 0; kind < kKinds; ++kind) {
    const DisplayExportBoxes* k = own_boxes(kind);
    // The array's address tells which column is being set; a filled flag is changed only where a
    // filled box exists.
    if (k && (flags == m_shape || k->filled)) flags[kind] = value;
  }
  UpdateData(false);
}

void CDgnExportDlg::OnAllShapesOn() { SetAll(m_shape, 1); }
void CDgnExportDlg::OnAllFilledOn() { SetAll(m_filled, 1); }
void CDgnExportDlg::OnAllShapesOff() { SetAll(m_shape, 0); }
void CDgnExportDlg::OnAllFilledOff() { SetAll(m_filled, 0); }

void CDgnExportDlg::OnLayerCheck() { EnableDlgItem(kIdcLayers, IsDlgButtonChecked(kIdcChosenLayers) == 1); }

void CDgnExportDlg::OnViewCheck() {
  const bool one = IsDlgButtonChecked(kIdcOneView) == 1;
  if (one) item(kIdcViewList).set_cur_sel(m_viewIndex);
  EnableDlgItem(kIdcViewList, one);
}

void CDgnExportDlg::TakeFile(const std::string& text) {
  // Set before the question is asked, so the Yes and No answers both keep it; any other answer
  // clears it, and OK then refuses until a file is named.
  m_pathToWrite = text;
  if (!FileExists(text)) {
    m_targetPath.clear();  // a new file
    return;
  }
  const int answer = hooks::ui().message_box(message_text(kMsgFileExists, " "), quandor::status::kMessageBoxCaption,
                                             hooks::kMbYesNoCancel | hooks::kMbIconQuestion);
  if (answer == hooks::kIdYes) {
    // Extended: the existing file is the seed of the one written, which
    // the writer puts beside it and renames over it when complete.
    m_targetPath = text;
  } else if (answer == hooks::kIdNo) {
    m_targetPath.clear();  // written anew from the default seed
  } else {
    m_pathToWrite.clear();
    m_targetPath.clear();
    UpdateData(false);
  }
}

void CDgnExportDlg::OnFileKillFocus() {
  std::string text = GetDlgItemText(kIdcFile);
  if (text.size() > 256) text.resize(256);
  // Cleared before the test, so emptying the box also drops the earlier path.
  m_pathToWrite.clear();
  if (text.empty()) return;
  TakeFile(text);
}

void CDgnExportDlg::OnBrowse() {
  ui::FileDialogRequest request;
  request.open = false;
  request.filter = DesignFileFilter();
  request.filter_index = 1;
  request.default_extension = DesignFileText(kTextDesignFilesExt);
  request.flags = kSaveFlags;
  request.parent = this;
  const ui::FileDialogResult r = ui::backend().file_dialog(request);
  if (!r.accepted || r.paths.empty()) return;
  SetDlgItemText(kIdcFile, r.paths.front());
  TakeFile(r.paths.front());
}

void CDgnExportDlg::OnLayers() { EditDesignLevelMask(this, m_layerMask, kIdcLayerText); }

void CDgnExportDlg::OnLevel() {
  UpdateData(true);
  CLevelPickerDlg picker(this);
  picker.m_level = static_cast<std::int16_t>(m_level);
  picker.DoModal();
  m_level = picker.m_level;
  UpdateData(false);
}

void CDgnExportDlg::OnOkButton() {
  SaveWindowPlacement(this, IDD);
  // The dialog stays open without a path, as it does when the exchange below fails.
  if (m_pathToWrite.empty()) {
    hooks::ui().message_box(message_text(kMsgNoFileName, " "), quandor::status::kMessageBoxCaption,
                            hooks::kMbOk | hooks::kMbIconError);
    return;
  }
  if (!UpdateData(true)) return;
  // Must follow the exchange, which fills m_viewIndex from the list even when the box is
  // unchecked. With list index 2 and no check, 2 becomes -1 and every view is exported.
  if (IsDlgButtonChecked(kIdcOneView) != 1) m_viewIndex = -1;
  if (IsDlgButtonChecked(kIdcChosenLayers) != 1) std::fill(m_layerMask, m_layerMask + 4, 0xFFFF);
  EndDialog(ui::kIdOk);
}

void CDgnExportDlg::OnEstimateSize() {
  if (!UpdateData(true)) return;
  const std::string text = GetDlgItemText(kIdcFile);
  if (!text.empty()) {
    m_capture.m_estimateKind = GetDesignFileKind(text);
    m_capture.m_estimateBytes = CadEstimateStartBytes(m_capture.m_estimateKind);
  } else {
    m_capture.m_estimateBytes = 0;
  }
  // The estimate takes the view the list shows, checked or not.
  const std::vector<COglView*> views = quandor::views::view_table();
  const int chosen = item(kIdcViewList).cur_sel();
  // Raised before drawing, so the captures are counted instead of written.
  m_capture.m_estimating = 1;
  for (int i = 0; i < static_cast<int>(views.size()); ++i)
    if ((chosen < 0 || i == chosen) && views[static_cast<std::size_t>(i)])
      ExportDisplays(views[static_cast<std::size_t>(i)], this);
  m_lastBlocks = CadEstimateBlocks(m_capture.m_estimateBytes);
  // The text is limited to 2147483647 so that the conversion to int cannot overflow; m_lastBlocks
  // keeps the full count.
  const std::string shown = std::to_string(static_cast<int>(std::min<long long>(m_lastBlocks, 0x7FFFFFFF)));
  hooks::ui().message_box(message_text(kMsgEstimate, shown.c_str()), quandor::status::kMessageBoxCaption,
                          hooks::kMbOk | hooks::kMbIconInformation);
  // Lowered again, because the export after OK uses this same capture object.
  m_capture.m_estimating = 0;
  m_capture.m_estimateBytes = 0;
}

void CDgnExportDlg::OnOK() {}

void CDgnExportDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdCancel);
}

// ExportDisplays calls this for each display it selects, just before that display is drawn.
void CDgnExportDlg::SetCaptureFlags(int shape_flag, int filled_flag) { m_capture.SetCaptureFlags(shape_flag, filled_flag); }

void CDgnExportDlg::CaptureTriangles(const StripCapture& strip, int has_normals, int has_colors) {
  m_capture.CaptureTriangles(strip, has_normals, has_colors);
}

void CDgnExportDlg::CaptureLineString(const LineCapture& lines, int has_colors) {
  m_capture.CaptureLineString(lines, has_colors);
}
