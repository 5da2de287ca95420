#include "display/display_record.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/graphics_cache.h"
#include "model/release_hooks.h"

void VMfree_display(DisplayRecord* display) {
  if (!display) return;
  if (display->kind == kDisplayMeshIsosurface) {
    MeshIsosurfaceParams p;
    std::memcpy(&p, display->params, sizeof p);
    for (void* list : p.element_lists) std::free(list);
  }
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

void install_model_hooks() { model::install_display_ring_release(VMfree_display_ring); }

}  // namespace quandor::display
