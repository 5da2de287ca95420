#include "display/display_record.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/display_kinds.h"
#include "display/graphics_cache.h"
#include "model/release_hooks.h"
#include "shading/shader_list.h"

void VMfree_display(DisplayRecord* display) {
  if (!display) return;
  // What the parameters own (a mesh isosurface's element lists).
  if (const DisplayKindRow* row = VMdisplay_kind_row(display->kind); row && row->params && row->params->release)
    row->params->release(display);
  // The saved copy shares the display's cache and ring pointers: it is
  // freed as plain memory, never through VMfree_display.
  std::free(display->saved_copy);
  VMcache_free(display->body_cache);
  VMcache_free(display->outline_cache);
  std::free(display);
}

void VMfree_display_ring(DisplayRecord* head) {
  // Collect the ring first: freeing a record loses its link.
  std::vector<DisplayRecord*> ring;
  for (DisplayRecord* d = head; d; d = d->next) {
    ring.push_back(d);
    if (d->next == head) break;
  }
  for (DisplayRecord* d : ring) VMfree_display(d);
}

namespace quandor::display {

void install_model_hooks() {
  model::install_display_ring_release(VMfree_display_ring);
  // Shader commits and colour-table loads move displays through it.
  InstallShaderReplaceHook(VMreplace_shader);
}

}  // namespace quandor::display
