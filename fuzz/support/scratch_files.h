// Fuzz targets of formats that open by name with companion files split
// their input into files of a private temporary folder made once per run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzzsupport {

// The run's private folder below $TMPDIR (or /tmp), named after the target;
// empty when it cannot be made.  The harnesses remove their files after each
// input; the folder itself goes when the run ends.
inline std::string scratch_folder(const char *target) {
    static std::string dir;
    if (dir.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        pattern += std::string("/") + target + ".XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return {};
        dir = pattern;
        std::atexit([] { ::rmdir(dir.c_str()); });
    }
    return dir;
}

// Writes n bytes to path (replacing it); false on any failure.
inline bool write_scratch_file(const std::string &path, const uint8_t *p, size_t n) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = n == 0 || std::fwrite(p, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

}  // namespace fuzzsupport
