// The design-file commands: attach (32781) and export (32788).
#include "exchange/ui/design_files.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "display/display_record.h"
#include "display/graphics_cache.h"
#include "exchange/design/reference/reference_access.h"
#include "exchange/design/reference/reference_export.h"
#include "exchange/design/reference/reference_list.h"
#include "exchange/ui/cad_options_dialog.h"
#include "exchange/ui/dgn_export_dialog.h"
#include "exchange/ui/working_units_dialog.h"
#include "model/extents.h"
#include "model/grid.h"
#include "model/redraw_suspend.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/files.h"
#include "platform/ui/frame/application.h"
// ExportDisplays draws a view's displays itself (its context, matrices and
// blending), so it reaches into the view object.
#include "views/ogl_view.h"
#include "views/views.h"

#include <GL/gl.h>

namespace ui = quandor::ui;
namespace hooks = quandor::hooks;

namespace {

constexpr int kStatusAttaching = 28238;
constexpr int kStatusWorking = 28427;
constexpr int kStatusFinished = 28306;
constexpr int kStatusExporting = 28225;
constexpr int kAttachRefusedCaption = 32781;

bool layer_in(const std::uint16_t mask[4], int layer) {
  if (layer < 1 || layer > 64) return false;
  return (mask[(layer - 1) / 16] >> ((layer - 1) % 16)) & 1u;
}

// Every view takes the reference extents as its model box (when there is
// anything in them).
void fit_views_to_references() {
  const CadReferenceList* l = g_cadReferenceList;
  if (!l || l->extents[0] > l->extents[3]) return;
  double box[6];
  std::copy(l->extents, l->extents + 6, box);
  quandor::views::pad_flat_box(box);
  quandor::views::set_model_box_all(box);
}

// The attached files as the views draw them: read from the global list at
// every drawing and fit, so a list whose geometry was freed draws nothing.
class AttachedReferences final : public quandor::views::ReferenceGeometry {
 public:
  bool filled() const override {
    const CadReferenceList* l = g_cadReferenceList;
    return l && !l->files.empty() && l->files[0].flags[kCadFill] != 0;
  }
  bool extents(double box[6]) const override { return CadReferenceAttachCount > 0 && GetCadReferenceExtents(box); }
  void for_each_shape(const std::function<void(const quandor::views::ReferenceShape&)>& draw) const override {
    const CadReferenceList* list = g_cadReferenceList;
    if (CadReferenceAttachCount <= 0 || !list) return;
    for (std::int32_t s = 0; s < list->file_count && s < static_cast<std::int32_t>(list->groups.size()); ++s) {
      const CadElementGroup& group = list->groups[static_cast<std::size_t>(s)];
      for (std::int32_t e = 0; e < group.element_count && e < static_cast<std::int32_t>(group.elements.size()); ++e) {
        const CadReferenceElement& el = group.elements[static_cast<std::size_t>(e)];
        if (el.slot_count <= 0 || el.vertices.size() < 3 * static_cast<std::size_t>(el.slot_count)) continue;
        quandor::views::ReferenceShape shape;
        shape.primitive = el.primitive;
        shape.slot_count = el.slot_count;
        shape.color = el.color;
        shape.line_width = el.line_width;
        shape.vertices = el.vertices.data();
        draw(shape);
      }
    }
  }
};

// The caption of the attach command's messages: string 32781 up to its
// first line break.
std::string attach_caption() { return DesignFileText(kAttachRefusedCaption); }

// A message of the attach command (the whole text of `id`) with the error
// icon.
void show_attach_error(int id) {
  std::string text;
  LoadMessageString(id, text);
  hooks::ui().message_box(text, attach_caption(), hooks::kMbOk | hooks::kMbIconError);
}

// A design file's reader component could not be created: message 28531.
void show_no_component() { show_attach_error(kStatusDesignNoComponent); }

// The export failed: 28060 with what went wrong.
void show_export_failure(const std::string& detail) {
  std::string text;
  LoadMessageString(kStatusDesignNotStarted, text);
  if (!detail.empty()) text += "\n\n" + detail;
  hooks::ui().message_box(text, quandor::status::kMessageBoxCaption, hooks::kMbOk | hooks::kMbIconError);
}

}  // namespace

void OnAttachCadReference(int* status) {
  ShowStatus(kStatusAttaching, kShowStatusBar);
  VMsuspend_redraw();
  int st = AddCadReferenceSlot(&g_cadReferenceList);
  if (status) *status = st;
  if (st != kStatusSuccess) {
    VMresume_redraw();
    return;
  }
  st = RunCadOptionsDialog(g_cadReferenceList);
  if (status) *status = st;
  bool waiting = false;
  if (st == kStatusSuccess) {
    ShowStatus(kStatusWorking, kShowStatusBar);
    ui::begin_wait_cursor();
    waiting = true;
    // The new file loads into its own slot; in replace mode the files
    // before it are dropped only once it has loaded, so a file that cannot
    // be read leaves what was attached.
    st = LoadCadReference(g_cadReferenceList);
    if (st == kStatusNoMemory)
      show_attach_error(kMsgExchangeNoMemory);
    else if (st != kStatusSuccess && LastDesignFileFailure().no_component)
      show_no_component();
    if (st == kStatusSuccess) {
      if (g_cadReferenceList->edit.add_mode == 0) KeepOnlyNewestCadReferenceSlot(g_cadReferenceList);
      st = ComputeCadReferenceExtents(g_cadReferenceList);
    }
  }
  if (st == kStatusSuccess) {
    ++CadReferenceAttachCount;
    ShowCadReferencesInViews();
    VMresume_redraw();
    fit_views_to_references();
  } else {
    // The refusal (if any) names the file read last: this one's only.
    const std::string refused = g_cadReferenceList && g_cadReferenceList->file_count > 0
                                    ? g_cadReferenceList->files.back().path
                                    : std::string();
    const std::string& why = LastDesignFileRefusal();
    const bool show_refusal =
        st == kStatusDesignUnreadable && !refused.empty() && why.compare(0, refused.size(), refused) == 0;
    DropNewestCadReferenceSlot(g_cadReferenceList);
    ComputeCadReferenceExtents(g_cadReferenceList);
    VMresume_redraw();
    // A file its reader refused: the user learns which file and why
    // rather than finding nothing attached.
    if (show_refusal)
      hooks::ui().message_box(DesignFileText(kStatusDesignUnreadable) + "\n\n" + why,
                              DesignFileText(kAttachRefusedCaption), hooks::kMbOk | hooks::kMbIconError);
  }
  ShowStatus(kStatusFinished, kShowStatusBar);
  if (waiting) ui::end_wait_cursor();
}

int ExportDisplays(COglView* view, CDgnExportDlg* exporter) {
  if (!view || !exporter) return 0;
  g_cadExportLevel = exporter->m_level;
  return DrawDisplaysForExport(
      view, false,
      [exporter](DisplayRecord* d) {
        int shape = 0, filled = 0;
        if (!layer_in(exporter->m_layerMask, d->level) || !GetExportKindFlags(exporter, d->kind, &shape, &filled))
          return false;
        exporter->SetCaptureFlags(shape, filled);
        return true;
      },
      // The captures hold the dataset's own coordinates: the writer places
      // them where the dataset is drawn.
      [exporter](const Dataset* dataset) { exporter->m_capture.PlaceDataset(dataset); });
}

int DrawDisplaysForExport(COglView* view, bool shown_only, const std::function<bool(DisplayRecord*)>& select,
                          const std::function<void(const Dataset*)>& place) {
  if (!view) return 0;
  Workspace* ws = nullptr;
  int code = 0;
  VMget_workspace(&ws, &code);
  if (!ws) return 0;
  view->AcquireDC();
  const bool current = view->MakeCurrent() != 0;
  int transparent = 0, visible = 0;
  view->CountVisibleDisplays(ws, &transparent, &visible);
  int first_pass = 0;
  const int last_pass = transparent > 0 ? 1 : 0;
  if (transparent > 0) {
    if (current) {
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glEnable(GL_BLEND);
    }
    if (transparent == visible) {
      if (current) glDepthMask(GL_FALSE);
      first_pass = 1;
    }
  }
  // Drawn directly, never from or into a graphics cache: the captures go
  // to the exporter, and a cache recorded now would miss them.
  const int caching = g_graphicsCaching;
  g_graphicsCaching = 0;
  int sum = 0;
  bool stop = false;
  for (int pass = first_pass; pass <= last_pass && !stop; ++pass) {
    if (pass == 1 && first_pass == 0 && current) glDepthMask(GL_FALSE);
    Dataset* head = ws->datasets;
    Dataset* dataset = head;
    while (dataset && !stop) {
      float saved[16];
      std::memcpy(saved, view->modelview_matrix, sizeof saved);
      view->PlaceDataset(dataset);
      place(dataset);
      DisplayRecord* first = dataset->displays;
      DisplayRecord* d = first;
      while (d) {
        if (g_abortRequested.load() == 1) {
          stop = true;
          break;
        }
        const bool shown = !shown_only || ((d->flags & kDisplayVisible) && view->IsLayerVisible(d->level, 1));
        if (shown && select(d)) {
          const bool is_transparent = d->transparency != 0.0f;
          if (!(d->flags & kDisplayHighlighted) && is_transparent == (pass == 1)) {
            VMcache_free(d->body_cache);
            d->body_cache = nullptr;
            d->flags &= ~kDisplayBodyCacheValid;
            sum += DrawDisplay(d);
          }
        }
        d->drawn_level = static_cast<std::int8_t>(d->level);
        d = d->next;
        if (d == first) break;
      }
      std::memcpy(view->modelview_matrix, saved, sizeof saved);
      dataset = dataset->next;
      if (dataset == head) break;
    }
    view->LoadModelviewMatrix();
  }
  place(nullptr);
  g_graphicsCaching = caching;
  if (transparent > 0 && current) {
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  view->ReleaseContext();
  return sum;
}

void OnExportCad(int* status) {
  ShowStatus(kStatusExporting, kShowStatusBar);
  std::unique_ptr<CDgnExportDlg> dialog(new (std::nothrow) CDgnExportDlg(nullptr));
  if (!dialog) {
    if (status) *status = kStatusNoMemory;
    return;
  }
  ActiveCadExporter = &dialog->m_capture;
  ExportCaptureMode = 1;
  VMsuspend_redraw();
  bool waiting = false;
  auto finish_attach = [&] {
    VMresume_redraw();
    ExportCaptureMode = 0;
    ActiveCadExporter = nullptr;
    dialog.reset();
    ShowStatus(kStatusFinished, kShowStatusBar);
    if (waiting) ui::end_wait_cursor();
  };
  if (dialog->DoModal() != ui::kIdOk) {
    if (status) *status = kStatusDesignNoFile;
    finish_attach();
    return;
  }
  ShowStatus(kStatusWorking, kShowStatusBar);
  ui::begin_wait_cursor();
  waiting = true;
  const std::vector<COglView*> views = quandor::views::view_table();
  CCadFile* file = dialog->m_capture.m_cadFile.get();
  // The elements are written with the exaggeration the export draws with;
  // the range takes the same.
  const float z_factor = dialog->m_keepExaggeration ? z_scale : 1.0f;
  const int created = file ? file->Create(dialog->m_pathToWrite, dialog->m_targetPath, z_factor) : kStatusNoMemory;
  if (created != kStatusSuccess) {
    if (status) *status = kStatusDesignNotStarted;
    std::string detail = file ? file->last_error() : std::string();
    if (created == kStatusDesignNoComponent) LoadMessageString(kStatusDesignNoComponent, detail);
    finish_attach();
    show_export_failure(detail);
    return;
  }
  const float saved_z = z_scale;
  if (!dialog->m_keepExaggeration) z_scale = 1.0f;
  for (int i = 0; i < static_cast<int>(views.size()); ++i)
    if ((dialog->m_viewIndex < 0 || i == dialog->m_viewIndex) && views[static_cast<std::size_t>(i)])
      ExportDisplays(views[static_cast<std::size_t>(i)], dialog.get());
  z_scale = saved_z;
  const int closed = file->Close();
  std::string detail = file->last_error();
  bool ok = closed == kStatusSuccess;
  // The writer renames the file onto the path it was given; a target
  // elsewhere takes it by a rename of its own.
  if (ok && !dialog->m_targetPath.empty() && dialog->m_targetPath != dialog->m_pathToWrite &&
      !quandor::sys::replace_file(dialog->m_pathToWrite, dialog->m_targetPath.c_str())) {
    std::remove(dialog->m_pathToWrite.c_str());
    ok = false;
    detail = dialog->m_targetPath;
  }
  if (!ok && status) *status = kStatusDesignNotStarted;
  finish_attach();
  if (!ok) show_export_failure(detail);
}

void ShowCadReferencesInViews() {
  static const AttachedReferences references;
  quandor::views::set_reference_geometry(&references);
}

void InstallDesignFileReaders() {
  working_units_file_readers().design_file_scale = [](const char* path, double* scale, std::string& unit_name,
                                                      double origin[3]) {
    char master[3] = {0, 0, 0};
    const int st = GetDesignFileScale(path ? path : "", scale, master, nullptr, origin);
    if (st != kStatusSuccess && LastDesignFileFailure().no_component) show_no_component();
    unit_name = master;
    while (!unit_name.empty() && unit_name.back() == ' ') unit_name.pop_back();
    return st;
  };
}
