// Files written beside their target and renamed over it when complete, so a
// failure part-way leaves the target as it was and no partial file behind.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>

// Writes `size` bytes; false on a short write.
bool PutFileBytes(std::FILE* f, const void* data, std::size_t size);

// Runs `body` on a new file beside `path` and renames it over `path` when
// `body`, the flush and the close succeeded; otherwise removes it. False
// on any failure (an empty path, a folder that does not exist, a full disk).
bool WriteFileReplacing(const char* path, const std::function<bool(std::FILE*)>& body);
