#include "model/workspace.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/field.h"
#include "model/grid.h"
#include "model/mbstring.h"
#include "model/redraw_suspend.h"
#include "model/release_hooks.h"
#include "model/sample_source.h"
#include "model/status.h"
#include "model/text_copy.h"
#include "model/variogram_models.h"
#include "platform/hooks/dataset_combo.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/fail_inject.h"

namespace {

using quandor::model::duplicate_text;

Workspace* g_workspace = nullptr;
unsigned long g_workspaceSerial = 0;

// Exact, case-sensitive byte comparison (lookups).
bool same_name(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }
// Case-sensitive multibyte comparison (name checks and conflicts).
bool same_name_mb(const char* a, const char* b) { return a && b && MbsCompare(a, b) == 0; }

// Copies `text` into a buffer of `size` bytes, cut at a UTF-8 character
// boundary when it does not fit; always terminated.
void copy_bounded(char* dest, int size, const char* text) {
  if (!dest || size <= 0) return;
  std::size_t n = std::strlen(text);
  const auto room = static_cast<std::size_t>(size - 1);
  if (n > room) {
    n = room;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(dest, text, n);
  dest[n] = '\0';
}

bool in_ring(const Workspace* ws, const Dataset* ds) {
  const Dataset* d = ws->datasets;
  for (int n = 0; n < ws->ndatasets && d; ++n, d = d->next)
    if (d == ds) return true;
  return false;
}

// Removes the name of a dataset that has left the ring from the frame's
// combo box and selects the current dataset's name (index 0 without a
// current dataset). The box lists each name once: while another dataset
// still bears the name (a copy made without the name check, such as the
// piece a volume cut keeps of the mesh it cut), the entry stays for it.
void remove_from_combo(const Workspace* ws, const char* name) {
  DatasetComboBox* combo = quandor::hooks::dataset_combo();
  if (!combo || !name) return;
  const int index = combo->find_exact(name);
  if (index < 0) return;
  bool borne = false;
  const Dataset* d = ws->datasets;
  for (int n = 0; n < ws->ndatasets && d && !borne; ++n, d = d->next)
    borne = d->name && std::strcmp(d->name, name) == 0;
  if (!borne) combo->delete_entry(index);
  if (ws->current)
    combo->select(ws->current->name ? combo->find_exact(ws->current->name) : -1);
  else
    combo->select(0);
  quandor::hooks::ui().refresh_dataset_combo();
}

void free_dataset_record(Dataset* ds) {
  VMfree_any_grid(ds->grid);
  std::free(ds->name);
  std::free(ds->description);
  for (int s = 0; s < ds->nfields; ++s) VMfree_field(ds->fields[s]);
  std::free(ds->fields);
  // The display layer frees the ring (model/release_hooks.h).
  quandor::model::release_display_ring(ds->displays);
  std::free(ds);
}

// Unlinks `ds` from the ring of `ws` (when it is there) and frees it. Only
// the current workspace's datasets are mirrored in the combo box.
void free_dataset_in(Workspace* ws, Dataset* ds) {
  if (ws && ws->ndatasets != 0 && in_ring(ws, ds)) {
    Dataset* replacement = nullptr;
    if (ws->ndatasets >= 2) {
      ds->prev->next = ds->next;
      ds->next->prev = ds->prev;
      replacement = ds->next;
    }
    --ws->ndatasets;
    if (ws->datasets == ds) ws->datasets = replacement;
    if (ws->current == ds) ws->current = replacement;
    if (ws == g_workspace) remove_from_combo(ws, ds->name);
  }
  VMforget_variogram_models(ds);
  VMforget_sample_source(ds);
  free_dataset_record(ds);
}

}  // namespace

int VMcreate_workspace(Workspace** out, const char* name) {
  *out = nullptr;
  auto* ws = static_cast<Workspace*>(std::calloc(1, sizeof(Workspace)));
  if (!ws) return kStatusNoMemory;
  copy_bounded(ws->name, kWorkspaceNameSize, name ? name : kDefaultWorkspaceName);
  const double box[6] = {-1, -1, -1, 1, 1, 1};
  std::memcpy(ws->world_box, box, sizeof box);
  ws->flags = kWorkspaceRefit;
  *out = ws;
  return kStatusSuccess;
}

void VMfree_workspace(Workspace* ws) {
  if (!ws) return;
  while (ws->ndatasets > 0 && ws->datasets) free_dataset_in(ws, ws->datasets);
  quandor::model::release_user_shaders();
  std::free(ws->annotation);
  if (ws == g_workspace) {
    g_workspace = nullptr;
    ++g_workspaceSerial;
  }
  std::free(ws);
}

int VMset_workspace(Workspace* ws, int* code) {
  if (g_workspace && g_workspace != ws) VMfree_workspace(g_workspace);
  // Clearing the workspace starts a new session even when none was current
  // (New, Open): what was kept for the time without one is forgotten.
  if (g_workspace != ws || !ws) ++g_workspaceSerial;
  g_workspace = ws;
  if (ws)
    ws->flags |= kWorkspaceRefit;
  else
    quandor::model::release_user_shaders();
  if (code) *code = kStatusSuccess;
  return kStatusSuccess;
}

unsigned long VMworkspace_serial() { return g_workspaceSerial; }

int VMget_workspace(Workspace** out, int* code) {
  *out = g_workspace;
  const int c = g_workspace ? kStatusSuccess : kStatusNoWorkspace;
  if (code) *code = c;
  return c;
}

int VMget_current_dataset(Dataset** out, int* code) {
  *out = nullptr;
  int c = kStatusSuccess;
  if (!g_workspace) {
    c = kStatusNoWorkspace;
  } else if (g_workspace->ndatasets == 0) {
    c = kStatusNoDataset;
  } else {
    if (!g_workspace->current) g_workspace->current = g_workspace->datasets;
    *out = g_workspace->current;
  }
  if (code) *code = c;
  return c;
}

int VMset_current_dataset(Dataset* ds, int* code) {
  DatasetComboBox* combo = quandor::hooks::dataset_combo();
  int c = kStatusSuccess;
  if (!g_workspace) {
    if (combo) {
      combo->reset();
      quandor::hooks::ui().refresh_dataset_combo();
    }
    c = kStatusNoWorkspace;
  } else if (!ds) {
    c = kStatusBadArgument;
  } else {
    g_workspace->current = ds;
    if (combo) {
      if (ds->name) {
        int index = combo->find_exact(ds->name);
        if (index < 0) {
          combo->add(ds->name);
          index = combo->find_exact(ds->name);
        }
        combo->select(index);
      } else {
        combo->select(0);
      }
      quandor::hooks::ui().refresh_dataset_combo();
    }
  }
  if (code) *code = c;
  return c;
}

int VMcreate_dataset(Dataset** out, const char* name, const char* description, int type, Grid* grid,
                     int slot_count, int check) {
  *out = nullptr;
  Workspace* ws = g_workspace;
  if (!ws) return kStatusNoWorkspace;
  if ((grid && grid->type != type) || slot_count < 0) return kStatusBadArgument;
  if (check && ws->datasets && name) {
    const Dataset* d = ws->datasets;
    for (int n = 0; n < ws->ndatasets && d; ++n, d = d->next) {
      if (same_name_mb(d->name, name)) {
        ShowMessage(kStatusNameExists, kShowMessageBox, 0, "%s", name);
        return kStatusNameExists;
      }
    }
  }
  auto* ds = static_cast<Dataset*>(quandor::sys::fail::calloc(1, sizeof(Dataset)));
  if (!ds) return kStatusNoMemory;
  ds->name = duplicate_text(name);
  ds->description = duplicate_text(description);
  if (slot_count > 0) ds->fields = static_cast<Field**>(quandor::sys::fail::calloc(static_cast<std::size_t>(slot_count), sizeof(Field*)));
  if ((name && !ds->name) || (description && !ds->description) || (slot_count > 0 && !ds->fields)) {
    std::free(ds->name);
    std::free(ds->description);
    std::free(ds->fields);
    std::free(ds);
    return kStatusNoMemory;
  }
  ds->nfields = slot_count;
  ds->type = type;
  ds->flags = kDatasetCreated;
  ds->grid = grid;
  if (!ws->datasets) {
    ds->next = ds->prev = ds;
    ws->datasets = ds;
  } else {
    Dataset* head = ws->datasets;
    Dataset* tail = head->prev;
    ds->prev = tail;
    ds->next = head;
    tail->next = ds;
    head->prev = ds;
  }
  ++ws->ndatasets;
  ws->current = ds;
  *out = ds;
  return kStatusSuccess;
}

int VMfree_dataset(Dataset* dataset) {
  if (dataset) free_dataset_in(g_workspace, dataset);
  return kStatusSuccess;
}

bool VMdataset_name_taken_any_case(const Workspace* ws, const char* name) {
  if (!ws || !name) return false;
  const Dataset* d = ws->datasets;
  for (int n = 0; n < ws->ndatasets && d; ++n, d = d->next)
    if (d->name && MbsCompareNoCase(d->name, name) == 0) return true;
  return false;
}

namespace {

// A name no dataset of `ws` has in any letter case, made from `name` by a suffix "_2", "_3",
// ... and fitting a buffer of `name_size` bytes (the name is cut before the
// suffix when it must be); empty when none is found.
std::string free_dataset_name(const Workspace* ws, const char* name, int name_size) {
  for (int n = 2; n < 10000; ++n) {
    const std::string suffix = "_" + std::to_string(n);
    if (static_cast<int>(suffix.size()) >= name_size) break;
    std::vector<char> buffer(static_cast<std::size_t>(name_size - static_cast<int>(suffix.size())));
    copy_bounded(buffer.data(), static_cast<int>(buffer.size()), name);
    const std::string candidate = std::string(buffer.data()) + suffix;
    if (!VMdataset_name_taken_any_case(ws, candidate.c_str())) return candidate;
  }
  return {};
}

}  // namespace

void VMresolve_dataset_name(char* name, int name_size, int* code) {
  Workspace* ws = g_workspace;
  if (!ws || !name) return;
  Dataset* existing = nullptr;
  Dataset* d = ws->datasets;
  for (int n = 0; n < ws->ndatasets && d; ++n, d = d->next) {
    if (same_name_mb(d->name, name)) {
      existing = d;
      break;
    }
  }
  if (!existing) return;
  namespace hooks = quandor::hooks;
  hooks::NameConflictQuestion question;
  question.existing_name = existing->name;
  // The name offered for a rename is one that is free: the clashing name
  // itself could only be refused.
  question.new_name = free_dataset_name(ws, name, name_size);
  if (question.new_name.empty()) question.new_name = name;
  question.choice = hooks::kConflictReplace;
  question.dataset_form = true;
  VMsuspend_redraw();
  const int result = hooks::ask_name_conflict(question);
  VMresume_redraw();
  if (result != hooks::kIdOk) {
    if (code) *code = kStatusCancelled;
    return;
  }
  switch (question.choice) {
    case hooks::kConflictReplace:
      VMfree_dataset(existing);
      break;
    case hooks::kConflictRename:
      copy_bounded(name, name_size, question.new_name.c_str());
      break;
    default:
      if (code) *code = kStatusCancelled;
      break;
  }
}

int VMfind_dataset(Workspace* ws, const char* name, int make_current, Dataset** out) {
  *out = nullptr;
  if (!ws || !name) return 0;
  Dataset* d = ws->datasets;
  for (int n = 0; n < ws->ndatasets && d; ++n, d = d->next) {
    if (same_name(d->name, name)) {
      if (make_current) ws->current = d;
      *out = d;
      return 1;
    }
  }
  return 0;
}

int VMfind_field(Dataset* ds, const char* name, int make_current, Field** out) {
  *out = nullptr;
  if (!ds || !name) return 0;
  for (int s = 0; s < ds->nfields; ++s) {
    Field* f = ds->fields[s];
    if (f && std::strncmp(f->name, name, kFieldNameSize) == 0 && std::strlen(name) < kFieldNameSize) {
      if (make_current) ds->current_field = f;
      *out = f;
      return 1;
    }
  }
  return 0;
}

int VMget_current_field(Dataset* ds, Field** out) {
  *out = nullptr;
  if (!ds || ds->nfields <= 0) return 0;
  if (!ds->current_field) ds->current_field = ds->fields[0];
  *out = ds->current_field;
  return *out ? 1 : 0;
}

int VMset_annotation_settings(const AnnotationSettings* settings) {
  if (!g_workspace || !settings) return 0;
  if (!g_workspace->annotation) {
    g_workspace->annotation = static_cast<AnnotationSettings*>(std::calloc(1, sizeof(AnnotationSettings)));
    if (!g_workspace->annotation) return 0;  // nothing stored; the caller's result is always 0
  }
  *g_workspace->annotation = *settings;
  g_workspace->annotation->valid = 1;
  return 0;
}

int VMget_annotation_settings(AnnotationSettings** out) {
  if (g_workspace) *out = g_workspace->annotation;
  return 0;
}

int VMfree_annotation_settings() {
  if (g_workspace) {
    std::free(g_workspace->annotation);
    g_workspace->annotation = nullptr;
  }
  return 0;
}

int VMset_dataset_name(Dataset* ds, const char* name) {
  char* copy = nullptr;
  if (name && !(copy = duplicate_text(name))) return kStatusNoMemory;
  std::free(ds->name);
  ds->name = copy;
  return kStatusSuccess;
}
