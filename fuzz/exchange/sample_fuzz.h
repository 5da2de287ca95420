// The sample-file readers (CSV, GSLIB, LAS) on arbitrary bytes, as the
// import dialog drives them: the scan, the read of the columns the scan
// guesses (or the curves it lists) and the dataset made of what was read.
// Each must read or refuse without crashing, overrunning or allocating
// beyond what the file holds.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exchange/points/sample_files.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"

namespace sample_fuzz {

inline void check_set(const SampleSet& set) {
  if (set.points.xyz.size() != 3 * static_cast<std::size_t>(set.points.count)) __builtin_trap();
  for (const auto& v : set.points.values)
    if (v.size() != static_cast<std::size_t>(set.points.count)) __builtin_trap();
}

inline void import(SampleSet& set, const std::string& path) {
  check_set(set);
  std::string why;
  ImportSampleSet(set, path.c_str(), "fuzz", &why);
}

// `extension` tells the readers the form, as a file's name does.
inline int run(const std::uint8_t* data, std::size_t size, SampleForm form, const char* extension) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string path =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_sample." + std::to_string(::getpid()) + extension;
  if (size > (1u << 20)) return 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (written) {
    std::string why;
    // The content alone tells a form too.
    DetectSampleForm(path.c_str());
    if (form == SampleForm::kLas) {
      LasWellScan well;
      ScanLasFile(path.c_str(), well, &why);
      SampleChoice choice;
      choice.curves = well.curves;
      // A location given for a well whose file has none.
      choice.places.push_back({path, 1.0, 2.0, 3.0});
      SampleSet set;
      if (ReadLasWells({path, path}, choice, set, &why) == 28433) import(set, path);
    } else {
      SampleTableScan scan;
      if (ScanSampleTable(path.c_str(), form, scan, &why) == 28433) {
        if (scan.first_rows.size() > kSampleFirstRows) __builtin_trap();
        SampleChoice choice;
        choice.x = scan.x >= 0 ? scan.x : 0;
        choice.y = scan.y >= 0 ? scan.y : 1;
        choice.z = scan.z >= 0 ? scan.z : 2;
        for (int c = 0; c < static_cast<int>(scan.names.size()) && c < 8; ++c)
          if (c != choice.x && c != choice.y && c != choice.z) choice.values.push_back(c);
        SampleSet set;
        if (ReadSampleTable(path.c_str(), form, choice, set, &why) == 28433) import(set, path);
      }
    }
  }
  std::remove(path.c_str());
  int code = 0;
  VMset_workspace(nullptr, &code);
  auto& hooks = quandor::hooks::headless();
  hooks.boxes.clear();
  hooks.status_history.clear();
  return 0;
}

}  // namespace sample_fuzz
