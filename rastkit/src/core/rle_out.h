// Run-length output shared by the run-line readers: a list of 16-bit words
// bounded by the caller's buffer (words past it are counted, not written, so
// the caller learns the size it needs), and byte samples turned into value /
// count pairs with equal neighbours joined up to 32767.
#pragma once

#include <cstdint>

namespace rastkit {

struct RleOut {
    uint16_t *buf;
    int64_t cap;  // words
    int64_t n = 0;
    bool full = false;
    void put(uint16_t w) {
        if (n < cap) buf[n] = w; else full = true;
        ++n;
    }
};

inline void pairs_from_bytes(RleOut &o, const uint8_t *b, int64_t n) {
    for (int64_t i = 0; i < n;) {
        int64_t j = i + 1;
        while (j < n && b[j] == b[i] && j - i < 32767) ++j;
        o.put(b[i]);
        o.put(static_cast<uint16_t>(j - i));
        i = j;
    }
}

}  // namespace rastkit
