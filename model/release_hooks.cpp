/*
 * Holds one function pointer per kind of record and forwards the model's release requests to it.
 * Both start null and installing overwrites, so the latest installed function receives the
 * request.
 */
#include "model/release_hooks.h"

namespace quandor::model {

namespace {
DisplayRingRelease g_display_release = nullptr;
UserShaderRelease g_user_shader_release = nullptr;
}  // namespace

void install_display_ring_release(DisplayRingRelease release) { g_display_release = release; }
void install_user_shader_release(UserShaderRelease release) { g_user_shader_release = release; }

void release_display_ring(DisplayRecord* head) {
  if (head && g_display_release) g_display_release(head);
}

void release_user_shaders() {
  if (g_user_shader_release) g_user_shader_release();
}

}  // namespace quandor::model
