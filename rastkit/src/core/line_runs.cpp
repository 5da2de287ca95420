// Line-to-run converters shared by the simple formats (see line_runs.h).
#include "rastkit/src/core/line_runs.h"

#include <cstddef>

namespace {

// Room exhausted: report how much would be needed to go on.
int out_of_room(int *size, int used_entries, int covered) {
    *size = 2 * (used_entries + 128);
    return covered;
}

}  // namespace

extern "C" {

int pnm_runs_from_bit_line(int *size, int count, const uint16_t *packed, uint16_t *runs) {
    if (size == nullptr || packed == nullptr || runs == nullptr || count < 0) return 0;
    const int capacity = *size / 2;
    int used = 0;
    int x = 0;
    bool set = false;  // runs start with clear bits
    while (x < count) {
        int n = 0;
        while (x + n < count && n < 0xFFFF) {
            const int k = x + n;
            const bool b = (packed[k / 16] & (0x8000u >> (k % 16))) != 0;
            if (b != set) break;
            ++n;
        }
        if (used >= capacity) return out_of_room(size, used, x);
        runs[used++] = static_cast<uint16_t>(n);
        x += n;
        // A run cut at 65535 goes on after an empty run of the other kind.
        set = !set;
    }
    if (used % 2 == 0) {
        // The closing zero run does not fit: the runs written are not a
        // whole line, and the pixels of the last run are not counted.
        if (used >= capacity) return out_of_room(size, used, used > 0 ? x - runs[used - 1] : 0);
        runs[used++] = 0;
    }
    *size = 2 * used;
    return x;
}

int pnm_runs_from_byte_line(int *size, int count, const unsigned char *bytes, uint16_t *runs) {
    if (size == nullptr || bytes == nullptr || runs == nullptr || count < 0) return 0;
    const int capacity = *size / 2;
    int used = 0;
    int x = 0;
    while (x < count) {
        const unsigned char v = bytes[x];
        int n = 1;
        while (x + n < count && n < 0xFFFF && bytes[x + n] == v) ++n;
        if (used + 2 > capacity) return out_of_room(size, used, x);
        runs[used++] = v;
        runs[used++] = static_cast<uint16_t>(n);
        x += n;
    }
    *size = 2 * used;
    return x;
}

int pnm_runs_from_rgb_line(int *size, int count, const unsigned char *red, const unsigned char *green,
                           const unsigned char *blue, unsigned char *runs) {
    if (size == nullptr || red == nullptr || green == nullptr || blue == nullptr || runs == nullptr || count < 0)
        return 0;
    const int capacity = *size / 4;
    int used = 0;
    int x = 0;
    while (x < count) {
        int n = 1;
        while (x + n < count && n < 255 && red[x + n] == red[x] && green[x + n] == green[x] &&
               blue[x + n] == blue[x])
            ++n;
        if (used >= capacity) {
            *size = 4 * (used + 128);
            return x;
        }
        unsigned char *e = runs + static_cast<size_t>(used) * 4;
        e[0] = red[x];
        e[1] = green[x];
        e[2] = blue[x];
        e[3] = static_cast<unsigned char>(n);
        ++used;
        x += n;
    }
    *size = 4 * used;
    return x;
}

}  // extern "C"
