// The fuzz targets linked into one replay program: outside the fuzz build
// each target's entry points are renamed after it (cmake/Quandor.cmake) and
// a generated table lists them for replay_main.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

struct ReplayTarget {
  const char* name;                                  // fuzz_x
  int (*one_input)(const uint8_t* data, size_t size);  // its LLVMFuzzerTestOneInput
  int (*initialize)(int* argc, char*** argv);        // its LLVMFuzzerInitialize, or null
};

// Ends with an entry whose name is null.
extern const ReplayTarget kReplayTargets[];
