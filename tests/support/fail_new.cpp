// Global operator new of a test program routed through the allocation hook
// (platform/sys/fail_inject.h), so that code built on the standard
// containers meets a failing allocation too: an armed nth allocation throws
// std::bad_alloc there.  Link this file into a test program only; it
// replaces the program's own operator new and delete.
#include "platform/sys/fail_inject.h"

#include <cstdlib>
#include <new>

namespace {

void *allocate(std::size_t size) {
    if (quandor::sys::fail::alloc_fails()) throw std::bad_alloc();
    if (void *p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void *allocate_nothrow(std::size_t size) noexcept {
    if (quandor::sys::fail::alloc_fails()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return allocate_nothrow(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return allocate_nothrow(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
