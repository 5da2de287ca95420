// A stand-in for one of Mesa's DRI drivers: a shared library in a folder
// named dri whose file name ends in _dri.so, which leaks a block of its own.
#include <cstdlib>

extern "C" {

void* volatile g_probe_dri_block = nullptr;

// Leaks 4099 bytes: the block's only pointer is overwritten.
__attribute__((noinline, visibility("default"))) void probe_dri_leak() {
  g_probe_dri_block = std::malloc(4099);
  g_probe_dri_block = nullptr;
}

}  // extern "C"
