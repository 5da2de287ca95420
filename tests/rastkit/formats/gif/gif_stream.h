// GIF files built by hand for the tests: a greedy LZW coder that can defer
// the clear code (the table stays full and coding goes on at 12 bits), and
// the blocks around it.
#pragma once

#include "tests/rastkit/formats/image_test_util.h"

#include <map>

namespace giftest {

using rktest::Bytes;

// LZW codes of `pixels` with minimum code size m; without `defer` a clear
// code restarts the table when it is full.
inline Bytes lzw(const Bytes &pixels, int m, bool defer) {
    const int clear = 1 << m, end = clear + 1;
    Bytes data;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](int code, int width) {
        acc |= static_cast<uint32_t>(code) << bits;
        bits += width;
        while (bits >= 8) {
            data.push_back(static_cast<unsigned char>(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    std::map<std::pair<int, int>, int> table;
    int width = m + 1, next = clear + 2;
    put(clear, width);
    int prefix = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        auto it = table.find({prefix, pixels[i]});
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        put(prefix, width);
        if (next < 4096) {
            table[{prefix, pixels[i]}] = next++;
            if (next > (1 << width) && width < 12) ++width;
        } else if (!defer) {
            put(clear, width);
            table.clear();
            width = m + 1;
            next = clear + 2;
        }
        prefix = pixels[i];
    }
    put(prefix, width);
    put(end, width);
    if (bits > 0) data.push_back(static_cast<unsigned char>(acc));
    return data;
}

// A whole GIF89a file: global table of 2^bits grey entries, extensions
// before the image, the LZW data in sub-blocks.
inline Bytes gif_file(int width, int height, int bits, const Bytes &codes, int m, const Bytes &extensions = {},
                      unsigned char image_flags = 0, const Bytes &local_table = {}) {
    Bytes f = {'G', 'I', 'F', '8', '9', 'a'};
    f.insert(f.end(), {static_cast<unsigned char>(width), static_cast<unsigned char>(width >> 8),
                       static_cast<unsigned char>(height), static_cast<unsigned char>(height >> 8),
                       static_cast<unsigned char>(0x80 | (bits - 1)), 0, 0});
    for (int i = 0; i < (1 << bits); ++i) {
        const unsigned char v = static_cast<unsigned char>(i * 255 / ((1 << bits) - 1));
        f.insert(f.end(), {v, v, v});
    }
    f.insert(f.end(), extensions.begin(), extensions.end());
    f.insert(f.end(), {',', 0, 0, 0, 0, static_cast<unsigned char>(width), static_cast<unsigned char>(width >> 8),
                       static_cast<unsigned char>(height), static_cast<unsigned char>(height >> 8), image_flags});
    f.insert(f.end(), local_table.begin(), local_table.end());
    f.push_back(static_cast<unsigned char>(m));
    for (size_t at = 0; at < codes.size(); at += 255) {
        const size_t n = std::min<size_t>(255, codes.size() - at);
        f.push_back(static_cast<unsigned char>(n));
        f.insert(f.end(), codes.begin() + static_cast<long>(at), codes.begin() + static_cast<long>(at + n));
    }
    f.push_back(0);
    f.push_back(';');
    return f;
}

// Pixels of varied strings: the table fills up on a few thousand pixels.
inline Bytes noisy(size_t n, int bits, unsigned seed) {
    Bytes p(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto &v : p) {
        x = x * 1103515245u + 12345u;
        v = static_cast<unsigned char>((x >> 16) & ((1u << bits) - 1));
    }
    return p;
}

}  // namespace giftest
