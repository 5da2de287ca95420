#include "shading/model_hooks.h"

#include "model/release_hooks.h"
#include "shading/shader.h"

namespace quandor::shading {

namespace {

// Frees every shader after the default one. The chain is detached first:
// FreeShader looks for a new active shader along the list, which must
// never lead it into shaders already freed; with the chain detached it
// falls back to the default.
void free_user_shaders() {
  Shader* s = DefaultShader.next;
  DefaultShader.next = nullptr;
  while (s) {
    Shader* next = s->next;
    s->next = s->prev = nullptr;
    FreeShader(s);
    s = next;
  }
}

}  // namespace

void install_model_hooks() {
  model::install_user_shader_release(free_user_shaders);
}

}  // namespace quandor::shading
