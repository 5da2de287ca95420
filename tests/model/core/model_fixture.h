// Shared set-up of the model tests: every test starts and ends without a
// workspace, user shaders, registered combo box or queued dialog answers,
// and with the display and shading layers connected to the model as the
// application connects them (freeing displays and user shaders, the
// name-conflict dialog).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "display/display_record.h"
#include "display/graphics_cache.h"
#include "model/fem_mesh.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/hooks/dataset_combo.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "shading/model_hooks.h"
#include "shading/shader.h"
#include "shading/ui/name_conflict_dialog.h"
#include "shading/ui/shader_dialog_support.h"

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  static void reset() {
    quandor::display::install_model_hooks();
    quandor::shading::install_model_hooks();
    quandor::shading::install_dialogs();
    quandor::hooks::set_dataset_combo(nullptr);  // tests own their boxes on the stack
    int code = 0;
    VMset_workspace(nullptr, &code);
    auto& h = quandor::hooks::headless();
    h.boxes.clear();
    h.responder = nullptr;
    h.status_history.clear();
    h.combo_refreshes = 0;
    h.model_box_refits = 0;
    InstallNameConflictPrompt(nullptr);
    headless_name_conflict_prompt().answers.clear();
    headless_name_conflict_prompt().asked = 0;
    quandor::hooks::set_dataset_combo(nullptr);
    VMreset_working_units();
    g_redrawSuspendCount = 0;
    z_scale = 1.0f;
  }

  // A current workspace.
  static Workspace* make_workspace(const char* name = nullptr) {
    Workspace* ws = nullptr;
    EXPECT_EQ(VMcreate_workspace(&ws, name), kStatusSuccess);
    int code = 0;
    VMset_workspace(ws, &code);
    return ws;
  }

  static StructuredGrid* make_grid(unsigned d0, unsigned d1, unsigned d2, const float box[6] = nullptr,
                                   int method = kIndexDelta) {
    static const float unit[6] = {-1, 1, -1, 1, -1, 1};
    const unsigned dims[3] = {d0, d1, d2};
    const int methods[3] = {method, method, method};
    StructuredGrid* g = nullptr;
    EXPECT_EQ(VMcreate_grid(&g, box ? box : unit, dims, methods), kStatusSuccess);
    return g;
  }

  // A structured dataset with `extra` value slots (float, filled by `fn`
  // when given) followed by the nine coordinate fields.
  static Dataset* make_grid_dataset(const char* name, StructuredGrid* grid, int extra = 0,
                                    double (*fn)(double, double, double) = nullptr) {
    Dataset* ds = nullptr;
    EXPECT_EQ(VMcreate_dataset(&ds, name, nullptr, kGridStructured, grid, extra + 9, 0), kStatusSuccess);
    for (int s = 0; s < extra; ++s) {
      Field* f = nullptr;
      EXPECT_EQ(VMcreate_field(&f, grid, 0, kNumberFloat32, 1, grid->node_count), kStatusSuccess);
      VMset_field_name(f, "value");
      if (fn) VMfill_field_from_function(grid, f, fn);
      VMupdate_field_range(f);
      ds->fields[s] = f;
    }
    EXPECT_EQ(VMadd_coordinate_fields_at(ds, extra), kStatusSuccess);
    return ds;
  }

  static void set_string(int id, const char* text) {
    auto b = std::make_unique<quandor::res::Bundle>();
    if (const quandor::res::Bundle* cur = quandor::res::current()) b->strings_ = cur->strings_;
    b->strings_[id] = text;
    quandor::res::set_current(std::move(b));
  }
};

// Sorted node triple of local face f of element e.
inline std::array<int, 3> face_key(const FemMesh* m, int e, int f) {
  const int* q = m->elements + 4 * e;
  std::array<int, 3> k = {q[kFemFaceNodes[f][0]], q[kFemFaceNodes[f][1]], q[kFemFaceNodes[f][2]]};
  std::sort(k.begin(), k.end());
  return k;
}

// Faces used by exactly one element, found by counting.
inline std::multiset<std::array<int, 3>> faces_used_once(const FemMesh* m) {
  std::map<std::array<int, 3>, int> uses;
  for (int e = 0; e < m->element_count; ++e)
    for (int f = 0; f < 4; ++f) ++uses[face_key(m, e, f)];
  std::multiset<std::array<int, 3>> once;
  for (auto& [k, n] : uses)
    if (n == 1) once.insert(k);
  return once;
}

inline std::multiset<std::array<int, 3>> boundary_faces(const FemMesh* m) {
  std::multiset<std::array<int, 3>> s;
  for (int b = 0; b < m->boundary_count; ++b) s.insert(face_key(m, m->boundary_elements[b], m->boundary_faces[b]));
  return s;
}

inline double element_det(const FemMesh* m, int e) {
  const int* q = m->elements + 4 * e;
  const float* p[4];
  for (int v = 0; v < 4; ++v) p[v] = m->nodes + 3 * q[v];
  double a[3], b[3], c[3];
  for (int i = 0; i < 3; ++i) {
    a[i] = p[1][i] - p[0][i];
    b[i] = p[2][i] - p[0][i];
    c[i] = p[3][i] - p[0][i];
  }
  return a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}
