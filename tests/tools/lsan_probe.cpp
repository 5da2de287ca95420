// Leaks one block under each of several function names like those of our
// own code, and one inside the stand-in DRI driver (lsan_probe_dri.cpp), so
// that the leak checker's report shows which of them a suppression file
// hides. Each block has a size of its own, which names it in the report.
#include <cstdlib>

extern "C" void probe_dri_leak();

namespace {
void* volatile g_lsan_probe_block = nullptr;

__attribute__((noinline)) void lsan_probe_leak(std::size_t bytes) {
  g_lsan_probe_block = std::malloc(bytes);
  g_lsan_probe_block = nullptr;
}
}  // namespace

extern "C" __attribute__((noinline)) void open_driver() { lsan_probe_leak(101); }
extern "C" __attribute__((noinline)) void trv_prepare_driver() { lsan_probe_leak(102); }
namespace rastkit {
__attribute__((noinline)) void builtin_codec_driver() { lsan_probe_leak(103); }
}  // namespace rastkit
extern "C" __attribute__((noinline)) void VMmultiquadric_weights() { lsan_probe_leak(104); }

int main() {
  open_driver();
  trv_prepare_driver();
  rastkit::builtin_codec_driver();
  VMmultiquadric_weights();
  probe_dri_leak();
  return 0;
}
