// Helpers of the raster library tests: temporary files, registered memory
// images and a handle with the library's default slots.
#pragma once

#include "rastkit.h"
#include "rastkit/src/core/rfile.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace rktest {

using Bytes = std::vector<unsigned char>;

// A fresh folder under the build tree, removed at the end of the test.
class TempDir {
public:
    TempDir() {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("rastkit_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                 std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::string &path, const Bytes &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline Bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Deterministic image bytes.
inline Bytes pattern(size_t n, unsigned seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i * 31u + seed * 7u + (i >> 8)) & 0xFF);
    return b;
}

// A registered memory image over its own buffer.
class MemImage {
public:
    explicit MemImage(Bytes data) : data_(std::move(data)) {
        rec_.buffer = data_.empty() ? nullptr : data_.data();
        rec_.size = static_cast<int32_t>(data_.size());
        id_ = rkl_register_memfile(&rec_);
        name_ = "/INMEM/" + std::to_string(id_);
    }
    ~MemImage() { rkl_unregister_memfile(id_); }
    MemImage(const MemImage &) = delete;
    MemImage &operator=(const MemImage &) = delete;
    const char *name() const { return name_.c_str(); }
    const Bytes &data() const { return data_; }
    RasterMemFile &record() { return rec_; }
    int id() const { return id_; }

private:
    Bytes data_;
    RasterMemFile rec_{};
    int id_ = 0;
    std::string name_;
};

// A handle with default slots and no stream, as the opens build it.
inline RFILE *bare_handle(uint32_t open_mode = kModeRead) {
    auto *h = static_cast<RFILE *>(std::malloc(sizeof(RFILE)));
    rkl_init_handle(h);
    h->open_mode = open_mode;
    return h;
}

// A size field of /proc/self/status in KiB (`format` as "VmPeak: %ld");
// -1 when it cannot be read.
inline long status_kib(const char *format) {
    FILE *f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, format, &kib) == 1) break;
    std::fclose(f);
    return kib;
}
// Peak virtual size of the process in KiB: every allocation counts, even
// one whose pages are never touched (tests that a small file does not make
// the library allocate what it declares).  -1 when it cannot be read.
inline long peak_kib() { return status_kib("VmPeak: %ld"); }

// Peak resident size of the process in KiB since the last reset_resident_peak
// (every page an allocation touched counts, however early it was freed);
// -1 when it cannot be read.  The reset returns false where the system
// cannot reset the peak.
inline bool reset_resident_peak() {
    FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}
inline long resident_peak_kib() { return status_kib("VmHWM: %ld"); }

using quandor::test::ScopedEnv;

}  // namespace rktest
