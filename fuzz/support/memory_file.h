// The fuzz input as a memory image of the raster library, and the loop that
// opens it for reading once per pass.
//
// MemoryFile keeps a private copy of the bytes (the library may not write
// into the fuzzer's buffer) registered under "/INMEM/<id>" for the object's
// lifetime.  for_each_open opens that name for reading from the start of the
// image, hands each handle with its pass number to the body and closes it;
// the passes end at the first refused open or when the body returns false.
#pragma once

#include "rastkit.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace fuzzsupport {

class MemoryFile {
public:
    MemoryFile(const uint8_t *data, size_t size) : copy_(data, data + size) {
        mem_.buffer = copy_.empty() ? nullptr : copy_.data();
        mem_.size = static_cast<int32_t>(copy_.size());
        id_ = rkl_register_memfile(&mem_);
        name_ = "/INMEM/" + std::to_string(id_);
    }
    ~MemoryFile() {
        if (id_ != 0) rkl_unregister_memfile(id_);
    }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    // False when the library took no more memory images (id 0).
    bool registered() const { return id_ != 0; }
    // "/INMEM/<id>" (also for id 0, which no open finds).
    const char *name() const { return name_.c_str(); }
    // Later opens read from the start of the image.
    void rewind() { mem_.position = 0; }
    RasterMemFile &record() { return mem_; }

private:
    std::vector<uint8_t> copy_;
    RasterMemFile mem_{};
    int id_ = 0;
    std::string name_;
};

// Opens `file` for reading up to `passes` times; `body(h, pass)` returns
// void, or bool (false: no further pass).  Each handle is closed after its
// body.
template <class Body>
void for_each_open(MemoryFile &file, int passes, Body body) {
    for (int pass = 0; pass < passes; ++pass) {
        file.rewind();
        RFILE *h = rkl_open_r(file.name());
        if (h == nullptr) break;
        bool more = true;
        if constexpr (std::is_same_v<decltype(body(h, pass)), bool>) {
            more = body(h, pass);
        } else {
            body(h, pass);
        }
        rkl_close(h);
        if (!more) break;
    }
}

// The input as a fresh memory image opened for reading `passes` times (see
// for_each_open); nothing when no memory image can be registered.
template <class Body>
void for_each_open(const uint8_t *data, size_t size, int passes, Body body) {
    MemoryFile file(data, size);
    if (file.registered()) for_each_open(file, passes, body);
}

}  // namespace fuzzsupport
