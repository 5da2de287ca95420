// The 44-byte window-placement record as the registry hands it back: any
// bytes must decode or be refused, a decoded record must encode to the same
// bytes, and restoring a window from it must neither crash nor fail to
// write a good record back when the stored one is refused.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/core/placement.h"
#include "platform/reg/registry.h"
#include "platform/ui/core/window.h"

namespace {

class Frame : public quandor::ui::Window {
 public:
  Frame() {
    set_title("Fuzz");
    rect_ = {0, 0, 640, 480};
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string root =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_window_placement." + std::to_string(::getpid());
  std::filesystem::create_directories(root);
  setenv("QUANDOR_REGISTRY_ROOT", root.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  WindowPlacement p;
  const bool decoded = DecodeWindowPlacement(data, size, p);
  if (decoded != (size == kPlacementSize)) __builtin_trap();
  if (decoded) {
    const auto again = EncodeWindowPlacement(p);
    for (std::size_t i = 0; i < kPlacementSize; ++i)
      if (again[i] != data[i]) __builtin_trap();
  }
  quandor::reg::Key key;
  if (quandor::reg::Key::create(quandor::reg::Hive::CurrentUser, quandor::ui::kLayoutKey, key) != quandor::reg::kOk) return 0;
  key.set_binary("Main Frame", std::vector<std::uint8_t>(data, data + size));
  key.set_binary("Fuzz", std::vector<std::uint8_t>(data, data + size));
  Frame frame;
  RestoreWindowPlacement(&frame, kPlacementMainFrame);
  RestoreWindowPlacement(&frame, 0);
  // A refused record is replaced by the window's own placement.
  const auto stored = key.get_binary("Main Frame");
  WindowPlacement back;
  if (!stored || !DecodeWindowPlacement(stored->data(), stored->size(), back)) __builtin_trap();
  return 0;
}
