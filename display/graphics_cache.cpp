#include "display/graphics_cache.h"

void VMcache_free(CacheChunk* first) {
  while (first) {
    CacheChunk* next = first->next;
    delete first;
    first = next;
  }
}
