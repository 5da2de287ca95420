// The ASCII exchange reader on arbitrary text: it must refuse or read it
// without crashing, overrunning or allocating beyond what the text holds.
// Each input is read twice: into memory, and through the import into a
// volume file (the sink that writes through the volume-file layer), which
// must either be written whole or not at all.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exchange/ascii_reader.h"
#include "model/placement.h"
#include "model/status_codes.h"
#include "model/volume_io.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"

namespace {

std::string scratch(const char* extension) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_ascii_exchange." + std::to_string(::getpid()) + extension;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  AsciiMemorySink sink;
  AsciiParseBuffer(data, size, sink);
  // A geometry the reader passes on stands within the reach of a dataset's
  // place: its coordinates through its origin, transform and shift.
  if (sink.geometry_written) {
    const AsciiObject& o = sink.object;
    double m[16];
    VMjoin_matrix(o.transform, o.shift, m);
    // (The reader checked the numbers as written; the sink keeps floats: a
    // millionth of the extent more keeps the two from parting at the very
    // edge of the reach.)
    double low[3], high[3];
    for (int a = 0; a < 3; ++a) {
      const double room = 1e-6 * (double(o.box[2 * a + 1]) - o.box[2 * a]);
      low[a] = o.box[2 * a] - room;
      high[a] = o.box[2 * a + 1] + room;
    }
    // (Coordinate lists set the reach by their values, which the sink
    // keeps only as floats: the evenly spaced lattices are checked here.)
    bool lists = false;
    for (int a = 0; a < 3; ++a) lists = lists || !o.coords[a].empty();
    if (!lists && VMplace_check_placed_reach(o.origin, m, low, high, nullptr) != kStatusSuccess) __builtin_trap();
  }

  static const std::string text_path = scratch(".txt"), volume_path = scratch(".hdf");
  if (size <= (1u << 20)) {
    if (std::FILE* f = std::fopen(text_path.c_str(), "wb")) {
      const bool written = std::fwrite(data, 1, size, f) == size;
      std::fclose(f);
      int status = 0;
      const int imported = written ? AsciiImport(text_path.c_str(), volume_path.c_str(), &status) : 0;
      if (imported != 28433 && ::access(volume_path.c_str(), F_OK) == 0)
        __builtin_trap();  // a failed import must leave no volume file
      // What an import wrote, the loader does not refuse for its place.
      if (imported == 28433) {
        int loaded = 0;
        LoadVolumeFile(volume_path.c_str(), &loaded);
        if (loaded == kStatusBeyondReach) __builtin_trap();
        int code = 0;
        VMset_workspace(nullptr, &code);
      }
      std::remove(volume_path.c_str());
      std::remove(text_path.c_str());
    }
  }
  // The headless hooks keep every text shown; drop them between inputs.
  auto& hooks = quandor::hooks::headless();
  hooks.boxes.clear();
  hooks.status_history.clear();
  return 0;
}
