// Squetch: resampled view lines.
//
// Set-up (rkl_squetchline) makes the view record; every line read while the
// view is active goes through rkl_squetch_getline, which reads source lines
// with the format's Get_line slot, resamples them horizontally and combines
// them vertically.  Averaging is a box filter in 2048ths of a source sample
// (reduction) or linear interpolation (enlargement); nearest sampling picks
// source sample floor(j * s).  Source lines are read in order; the last one
// (two when enlarging with averaging) is kept so that a line that straddles
// two view lines is not read twice.
#include "rastkit/src/core/squetch.h"
#include "platform/sys/fail_inject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace rastkit;

namespace {

constexpr int kUnit = 2048;

void free_buffers(RasterSquetchInfo *q) {
    std::free(q->block);
    q->block = nullptr;
    std::memset(q->src, 0, sizeof q->src);
    std::memset(q->acc, 0, sizeof q->acc);
}

bool binary(const RFILE *h) { return h->bits == 1; }

// Horizontal resampling of one band of bytes into `out` (view width).
void resample_bytes(const RFILE *h, const RasterSquetchInfo *q, const unsigned char *src, unsigned char *out) {
    const int64_t n = h->xsize, w = q->view_width;
    const bool avg = q->state & kSquetchAverage;
    if (n >= w) {
        if (!avg) {
            for (int64_t j = 0; j < w; ++j) out[j] = src[j * n / w];
            return;
        }
        // Box filter: output j covers source [j*n/w, (j+1)*n/w) in 2048ths.
        for (int64_t j = 0; j < w; ++j) {
            const int64_t a = j * n * kUnit / w, b = (j + 1) * n * kUnit / w;  // in 2048ths of a sample
            uint64_t sum = 0;
            for (int64_t k = a / kUnit; k * kUnit < b && k < n; ++k) {
                const int64_t lo = std::max(a, k * kUnit), hi = std::min(b, (k + 1) * kUnit);
                sum += static_cast<uint64_t>(src[k]) * static_cast<uint64_t>(hi - lo);
            }
            out[j] = static_cast<unsigned char>(sum / static_cast<uint64_t>(std::max<int64_t>(b - a, 1)));
        }
        return;
    }
    for (int64_t j = 0; j < w; ++j) {
        const int64_t k = j * n / w;
        if (!avg) {
            out[j] = src[k];
        } else {
            // Linear between sample k and k + 1 (the last one repeated).
            const int64_t frac = (j * n * kUnit / w) - k * kUnit;
            const int next = src[std::min(k + 1, n - 1)];
            out[j] = static_cast<unsigned char>((src[k] * (kUnit - frac) + next * frac) / kUnit);
        }
    }
}

bool bit_at(const unsigned char *packed, int64_t i) {
    uint16_t w;
    std::memcpy(&w, packed + 2 * (i >> 4), 2);
    return (w >> (15 - (i & 15))) & 1;
}
void set_bit(unsigned char *packed, int64_t i) {
    uint16_t w;
    std::memcpy(&w, packed + 2 * (i >> 4), 2);
    w = static_cast<uint16_t>(w | (0x8000u >> (i & 15)));
    std::memcpy(packed + 2 * (i >> 4), &w, 2);
}

// Horizontal resampling of a packed line into one byte (0/1) per output pixel.
void resample_bits(const RFILE *h, const RasterSquetchInfo *q, const unsigned char *src, unsigned char *out) {
    const int64_t n = h->xsize, w = q->view_width;
    const bool avg = q->state & kSquetchAverage;
    for (int64_t j = 0; j < w; ++j) {
        if (n >= w) {
            const int64_t first = j * n / w;
            if (!avg) {
                out[j] = bit_at(src, first);
            } else {
                const int64_t cover = std::max<int64_t>(n / w, 1);
                int64_t set = 0;
                for (int64_t k = first; k < first + cover && k < n; ++k) set += bit_at(src, k);
                out[j] = 2 * set > cover;
            }
        } else {
            out[j] = bit_at(src, j * n / w);
        }
    }
}

// Reads source line `line` (the next one in order) into the buffers of slot
// `slot` (0 or 1); lines before it are passed over.  Tiled files are read
// through their tile rows.  The source comes in planes (never interleaved),
// and a one-band source in one plane: its palette is applied once, to the
// view line.
bool read_source(RFILE *h, RasterSquetchInfo *q, int line, int slot) {
    void *bufs[4] = {};
    const int planes = h->bands == 1 ? 1 : q->bands;
    for (int b = 0; b < planes; ++b) bufs[b] = q->src[4 * slot + b];
    const auto reader = (h->flags & kFlagTiled) ? h->Getlinefromtile : h->Get_line;
    // Each read must move to the next line: a reader that does not is a
    // fault reported here, never asked again.
    auto next = [&] {
        const int32_t before = h->cur_line;
        const uint32_t interleaving = h->flags & kFlagInterleaving;
        h->flags &= ~kFlagInterleaving;
        const int got = reader(h, planes, bufs);
        h->flags |= interleaving;
        if (got == 0) return false;
        if (h->cur_line != before + 1) {
            if (h->last_error == 0) RKL_RAISE(h, RKL_READFAIL, "resampled view: the line reader did not advance");
            return false;
        }
        return true;
    };
    while (h->cur_line < line) {
        if (!next()) return false;
    }
    if (h->cur_line != line) return false;
    if (!next()) return false;
    q->cached[slot] = line;
    return true;
}

// Makes the resampled source line `line` available in `out` (per band).
bool source_line(RFILE *h, RasterSquetchInfo *q, int line, std::vector<std::vector<unsigned char>> &out) {
    int slot = -1;
    for (int s = 0; s < 2; ++s)
        if (q->cached[s] == line) slot = s;
    if (slot < 0) {
        // Keep the most recent line cached in the other slot.
        slot = (q->cached[0] >= 0 && (q->cached[1] < 0 || q->cached[0] > q->cached[1])) ? 1 : 0;
        if (line < h->cur_line) {
            // Position the source itself: the format's seek addresses view
            // lines while the view is on.
            h->flags &= ~kFlagSquetch;
            const int r = h->Seek(h, line);
            h->flags |= kFlagSquetch;
            if (r != 0) return false;
        }
        if (!read_source(h, q, line, slot)) return false;
    }
    for (int b = 0; b < q->bands; ++b) {
        out[static_cast<size_t>(b)].assign(static_cast<size_t>(q->view_width), 0);
        if (binary(h)) resample_bits(h, q, q->src[4 * slot + b], out[static_cast<size_t>(b)].data());
        else resample_bytes(h, q, q->src[4 * slot + b], out[static_cast<size_t>(b)].data());
    }
    return true;
}

// One view line per band, as bytes (0/1 for bilevel data).
bool view_line(RFILE *h, RasterSquetchInfo *q, std::vector<std::vector<unsigned char>> &result) {
    const int64_t ys = h->ysize, vh = q->view_height, v = q->view_line, w = q->view_width;
    const bool avg = q->state & kSquetchAverage;
    std::vector<std::vector<unsigned char>> a(static_cast<size_t>(q->bands)), b(static_cast<size_t>(q->bands));
    result.assign(static_cast<size_t>(q->bands), std::vector<unsigned char>(static_cast<size_t>(w), 0));
    if (ys >= vh) {
        const int64_t v0 = v * ys * kUnit / vh, v1 = (v + 1) * ys * kUnit / vh;  // in 2048ths of a line
        const int64_t first = v0 / kUnit;
        const int64_t last = std::max(first, (v1 - 1) / kUnit);
        if (!avg) {
            // The group's first line is sampled; the others are passed over.
            if (!source_line(h, q, static_cast<int>(first), a)) return false;
            result = a;
            return true;
        }
        std::vector<std::vector<uint64_t>> acc(static_cast<size_t>(q->bands), std::vector<uint64_t>(static_cast<size_t>(w), 0));
        uint64_t total = 0;
        int64_t lines = 0;
        for (int64_t j = first; j <= last && j < ys; ++j) {
            if (!source_line(h, q, static_cast<int>(j), a)) return false;
            const int64_t lo = std::max(v0, j * kUnit), hi = std::min(v1, (j + 1) * kUnit);
            const uint64_t weight = binary(h) ? 2 : static_cast<uint64_t>(std::max<int64_t>(hi - lo, 0));
            total += weight;
            ++lines;
            for (int band = 0; band < q->bands; ++band)
                for (int64_t i = 0; i < w; ++i) acc[static_cast<size_t>(band)][static_cast<size_t>(i)] += a[static_cast<size_t>(band)][static_cast<size_t>(i)] * weight;
        }
        q->carry = static_cast<int32_t>(v1 % kUnit);
        for (int band = 0; band < q->bands; ++band)
            for (int64_t i = 0; i < w; ++i) {
                const uint64_t s = acc[static_cast<size_t>(band)][static_cast<size_t>(i)];
                result[static_cast<size_t>(band)][static_cast<size_t>(i)] =
                    binary(h) ? (s >= static_cast<uint64_t>(lines)) : static_cast<unsigned char>(s / std::max<uint64_t>(total, 1));
            }
        return true;
    }
    // Enlargement: source line k = floor(v / s) with s = vh / ys.
    const int64_t k = v * ys / vh;
    if (!source_line(h, q, static_cast<int>(k), a)) return false;
    if (!avg || binary(h) || k + 1 >= ys) {
        result = a;
        return true;
    }
    const int64_t frac = (v * ys * kUnit / vh) - k * kUnit;
    if (!source_line(h, q, static_cast<int>(k + 1), b)) return false;
    for (int band = 0; band < q->bands; ++band)
        for (int64_t i = 0; i < w; ++i)
            result[static_cast<size_t>(band)][static_cast<size_t>(i)] = static_cast<unsigned char>(
                (a[static_cast<size_t>(band)][static_cast<size_t>(i)] * (kUnit - frac) + b[static_cast<size_t>(band)][static_cast<size_t>(i)] * frac) / kUnit);
    return true;
}

int setup(RFILE *h, int width, int height, int count) {
    if (!readable(h)) return RKL_RAISE(h, RKL_NOTREADABLE, "rkl_squetchline");
    if (width < 1 || height < 1 || width > 0x7FFFFFF) return RKL_RAISE(h, RKL_BADSIZE, "rkl_squetchline");
    if (width == h->xsize && height == h->ysize) {
        rkl_free_squetch_info(h);
        return 0;
    }
    RasterSquetchInfo *q = h->squetch_info;
    if (q == nullptr) {
        q = static_cast<RasterSquetchInfo *>(quandor::sys::fail::calloc(1, sizeof(RasterSquetchInfo)));
        if (q == nullptr) return RKL_RAISE(h, RKL_MALLOC, "rkl_squetchline");
    } else {
        free_buffers(q);
    }
    const int bands = std::clamp(std::max(h->bands, count), 1, 4);
    const int64_t len = std::max<int64_t>(int64_t{h->xsize} * 16, int64_t{width}) + 64;
    const int64_t acc_bytes = int64_t{width} * 4;
    const int64_t total = 2 * bands * len + 2 * bands * acc_bytes;
    q->block = total < (int64_t{1} << 40) ? static_cast<unsigned char *>(quandor::sys::fail::calloc(static_cast<size_t>(total), 1)) : nullptr;
    if (q->block == nullptr) {
        std::free(q);
        h->squetch_info = nullptr;
        h->flags &= ~kFlagSquetch;
        return RKL_RAISE(h, RKL_MALLOC, "rkl_squetchline");
    }
    unsigned char *p = q->block;
    for (int b = 0; b < bands; ++b) {
        q->src[b] = p;
        q->src[4 + b] = p + len;
        p += 2 * len;
    }
    for (int b = 0; b < bands; ++b) {
        q->acc[b] = reinterpret_cast<uint32_t *>(p);
        q->acc[4 + b] = reinterpret_cast<uint32_t *>(p + acc_bytes);
        p += 2 * acc_bytes;
    }
    q->bands = bands;
    q->src_len = static_cast<int32_t>(std::min<int64_t>(len, 0x7FFFFFFF));
    q->acc_width = width;
    q->reserved[0] = q->reserved[1] = 0;
    q->carry = 0;
    q->state = ((h->flags & kFlagSquetchAverage) ? kSquetchAverage : 0) | (count != 1 ? kSquetchBands : 0) | kSquetchReload;
    q->cached[0] = q->cached[1] = -1;
    q->view_width = width;
    q->view_height = height;
    q->view_line = 0;
    h->squetch_info = q;
    h->flags |= kFlagSquetch;
    if (h->cur_line != 0) return h->Seek(h, h->cur_line);
    return 0;
}

}  // namespace

extern "C" {

void rkl_free_squetch_info(RFILE *h) {
    if (h->squetch_info != nullptr) free_buffers(h->squetch_info);
    std::free(h->squetch_info);
    h->squetch_info = nullptr;
    h->flags &= ~kFlagSquetch;
}

RKL_API int rkl_squetchline(RFILE *h, int width, int height, int count) {
    return call(h, "rkl_squetchline", 1, [&] { return setup(h, width, height, count); });
}
RKL_API int rkl_squetch_line(RFILE *h, int width, int height) { return rkl_squetchline(h, width, height, 1); }
RKL_API int rkl_squetch_rgb_line(RFILE *h, int width, int height) { return rkl_squetchline(h, width, height, 3); }

int rkl_squetch_getline(RFILE *h, int count, void **buffers) {
    RasterSquetchInfo *q = h->squetch_info;
    bool any = false;
    for (int i = 0; buffers != nullptr && i < count; ++i) any = any || buffers[i] != nullptr;
    if (q == nullptr || !any) return RKL_RAISE_R(h, RKL_NOOUTBUF, "rkl_squetch_getline", 0);
    if (h->bits != 1 && h->bits != 8) return RKL_RAISE_R(h, RKL_UNSUPPORTED, "rkl_squetch_getline", 0);
    if (q->state & kSquetchReload) {
        q->cached[0] = q->cached[1] = -1;
        q->carry = 0;
    }
    std::vector<std::vector<unsigned char>> line;
    if (!view_line(h, q, line)) {
        if (h->last_error == 0) RKL_RAISE(h, RKL_READFAIL, "rkl_squetch_getline");
        return 0;
    }
    const int w = q->view_width;
    if (binary(h)) {
        const size_t bytes = static_cast<size_t>((w + 15) / 16) * 2;
        std::vector<unsigned char> packed(bytes, 0);
        for (int i = 0; i < w; ++i)
            if (line[0][static_cast<size_t>(i)]) set_bit(packed.data(), i);
        for (int i = 0; i < count; ++i)
            if (buffers[i] != nullptr) std::memcpy(buffers[i], packed.data(), bytes);
    } else if (q->bands == 1 || h->bands == 1) {
        if (count == 3 && buffers[0] && buffers[1] && buffers[2]) {
            std::memcpy(buffers[0], line[0].data(), static_cast<size_t>(w));
            rkl_apply_vlt_line(h, static_cast<unsigned char *>(buffers[0]), static_cast<unsigned char *>(buffers[1]),
                               static_cast<unsigned char *>(buffers[2]), w);
        } else {
            for (int i = 0; i < count; ++i)
                if (buffers[i] != nullptr) std::memcpy(buffers[i], line[0].data(), static_cast<size_t>(w));
        }
    } else {
        for (int i = 0; i < count && i < q->bands; ++i)
            if (buffers[i] != nullptr) std::memcpy(buffers[i], line[static_cast<size_t>(i)].data(), static_cast<size_t>(w));
    }
    q->view_line += 1;
    q->state &= ~kSquetchReload;
    return w;
}

int rkl_squetch_get_interleaved(RFILE *h, void *pixels) {
    RasterSquetchInfo *q = h->squetch_info;
    if (q == nullptr || pixels == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "rkl_squetch_get_interleaved", 0);
    const int w = q->view_width;
    const int nb = std::clamp(h->bands, 1, 4);
    std::vector<std::vector<unsigned char>> bands(static_cast<size_t>(nb), std::vector<unsigned char>(static_cast<size_t>(w)));
    void *bufs[4] = {};
    for (int b = 0; b < nb; ++b) bufs[b] = bands[static_cast<size_t>(b)].data();
    if (rkl_squetch_getline(h, nb, bufs) == 0) return 0;
    const int step = (h->flags & kFlagFourByteInterleave) ? 4 : nb;
    auto *out = static_cast<unsigned char *>(pixels);
    for (int i = 0; i < w; ++i) {
        for (int b = 0; b < nb; ++b) out[i * step + b] = bands[static_cast<size_t>(b)][static_cast<size_t>(i)];
        for (int b = nb; b < step; ++b) out[i * step + b] = 0;
    }
    return w;
}

}  // extern "C"
