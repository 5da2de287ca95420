// Graphics caches: the recorded drawing of a display, a chain of chunks of
// 32-bit words (records of an opcode followed by data, ending in a 0 word)
// that the views replay instead of running the drawing algorithm again.
#pragma once

#include <cstdint>
#include <vector>

struct CacheChunk {
  CacheChunk* next = nullptr;        // next chunk of the chain
  std::uint32_t write_index = 2;     // word index where the next record goes
  std::vector<std::uint32_t> words;  // the chunk's words
};
using GraphicsCache = CacheChunk;

// Frees every chunk of the chain; null is ignored. The caller clears its pointer.
void VMcache_free(CacheChunk* first);
