// Shared set-up of the shader dialog tests: the language bundle with the
// shader templates and texts, an empty shader list before and after every
// test, user shaders made to order, a workspace with one dataset, and a
// field-by-field snapshot of the shader list.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/field.h"
#include "model/grid.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/dialog.h"
#include "shading/model_hooks.h"
#include "shading/ui/shader_dialog_support.h"
#include "shading/shader.h"
#include "shading/shader_list.h"

namespace shader_test {

inline void load_bundle() {
  auto bundle = std::make_unique<quandor::res::Bundle>();
  std::string error;
  ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/dialogs_shaders.qrs",
                                              *bundle, error))
      << error;
  ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/units_ascii.qrs", *bundle,
                                              error))
      << error;
  quandor::res::set_current(std::move(bundle));
}

inline void free_user_shaders() {
  Shader* s = DefaultShader.next;
  DefaultShader.next = nullptr;
  if (s) s->prev = nullptr;
  FreeShaderList(s);
  ResetActiveShader();
}

// A user shader appended to the list: `n` levels 0, 1/(n-1) .. 1 in grey
// steps, mode `mode`.
inline Shader* add_shader(const char* name, int n = 11, int mode = 2) {
  Shader* s = nullptr;
  EXPECT_EQ(DuplicateShader(&s, nullptr), 28433);
  std::free(s->name);
  s->name = strdup(name);
  ResizeShaderLevels(s, n);
  for (int i = 0; i < n; ++i) {
    s->level[i] = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
    const float g = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.5f;
    s->color[i][0] = g;
    s->color[i][1] = 1.0f - g;
    s->color[i][2] = 0.25f;
    std::snprintf(s->label[i], sizeof s->label[i], "L%d", i);
  }
  s->flags = (s->flags & ~0xFu) | static_cast<unsigned>(mode) | kShaderEdited;
  BuildShaderRamp(s);
  Shader* last = &DefaultShader;
  while (last->next) last = last->next;
  last->next = s;
  s->prev = last;
  return s;
}

// Everything of a shader but its links, as text, to compare field by field.
inline std::string snapshot(const Shader* s) {
  std::string out = std::string(s->name ? s->name : "(null)") + "|" + std::to_string(s->flags);
  auto f = [&](float v) {
    char b[32];
    std::snprintf(b, sizeof b, "|%a", static_cast<double>(v));
    out += b;
  };
  const float* l = &s->lighting.ambient;
  for (int i = 0; i < 11; ++i) f(l[i]);
  out += "|n" + std::to_string(s->nlevels);
  for (int i = 0; i < s->nlevels; ++i) {
    f(s->level[i]);
    for (int c = 0; c < 3; ++c) f(s->color[i][c]);
    out += std::string("|") + s->label[i];
  }
  for (int c = 0; c < 3; ++c) f(s->below_color[c]), f(s->above_color[c]), f(s->blend_color[c]);
  out += std::string("|") + s->below_label + "|" + s->above_label;
  for (int k = 0; k <= s->nlevels; ++k) {
    const float* e = &s->help[k].intercept[0];
    for (int c = 0; c < 12; ++c) f(e[c]);
  }
  return out;
}

inline std::vector<std::string> list_snapshot() {
  std::vector<std::string> out;
  for (Shader* s = &DefaultShader; s; s = s->next) out.push_back(snapshot(s));
  Shader* active = nullptr;
  GetActiveShader(&active);
  out.push_back(std::string("active=") + (active && active->name ? active->name : "?"));
  return out;
}

// A workspace with one dataset "cube" holding fields "depth" (range
// 10..20), "flat" (5..5) and "zero" (values 0..7, range not yet measured).
inline Workspace* make_workspace() {
  Workspace* ws = nullptr;
  VMcreate_workspace(&ws, "w");
  VMset_workspace(ws, nullptr);
  const float box[6] = {0, 1, 0, 1, 0, 1};
  const unsigned dims[3] = {2, 2, 2};
  const int methods[3] = {0, 0, 0};
  StructuredGrid* g = nullptr;
  VMcreate_grid(&g, box, dims, methods);
  Dataset* ds = nullptr;
  VMcreate_dataset(&ds, "cube", nullptr, kGridStructured, g, 3, 0);
  const char* names[3] = {"depth", "flat", "zero"};
  for (int i = 0; i < 3; ++i) {
    Field* f = nullptr;
    VMcreate_field(&f, g, 0, kNumberFloat64, 1, g->node_count);
    std::snprintf(f->name, sizeof f->name, "%s", names[i]);
    auto* v = static_cast<double*>(f->values);
    for (int k = 0; k < g->node_count; ++k) v[k] = i == 2 ? k : 0.0;
    ds->fields[i] = f;
  }
  ds->fields[0]->low = 10;
  ds->fields[0]->high = 20;
  ds->fields[1]->low = 5;
  ds->fields[1]->high = 5;
  ds->current_field = ds->fields[0];
  VMset_current_dataset(ds, nullptr);
  return ws;
}

class ShaderDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quandor::shading::install_model_hooks();
    quandor::shading::install_dialogs();
    load_bundle();
    VMset_workspace(nullptr, nullptr);
    free_user_shaders();
    quandor::hooks::install(&headless_);
  }
  void TearDown() override {
    quandor::ui::set_modal_driver(nullptr);
    VMset_workspace(nullptr, nullptr);
    free_user_shaders();
    quandor::hooks::install(nullptr);
  }
  // Drives every modal dialog the code under test opens.
  void drive(std::function<void(quandor::ui::Dialog&)> body) { quandor::ui::set_modal_driver(std::move(body)); }

  quandor::hooks::HeadlessHooks headless_;
};

}  // namespace shader_test
