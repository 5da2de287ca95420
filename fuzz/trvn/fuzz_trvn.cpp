// Fuzz target: a TRVN file (or a "Raster!" text-headed one) from memory.
// Every open must refuse cleanly or give a handle whose header data, status,
// lines (as samples, 16-bit samples, interleaved pixels and run lengths),
// seeks, random-access index, further images and overviews work without
// faults.
#include "rastkit.h"
#include "fuzz/support/extra_reads.h"
#include "fuzz/support/line_sizes.h"
#include "fuzz/support/memory_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kMaxLines = 256;

// Lines of `width` pixels (the image's, or a view's) in one form; each band
// buffer is its own block of exactly one line of that form.
void read_lines(RFILE *h, const RasterStat &stat, int width, int lines, int form) {
    RasterStat shape = stat;
    shape.xsize = width;
    const int64_t bytes = form == 2   ? fuzzsupport::line16_bytes(shape)
                          : form == 3 ? fuzzsupport::interleaved_bytes(h, shape)
                          : form == 1 ? fuzzsupport::plane_line_bytes(shape)
                                      : fuzzsupport::line_bytes(shape);
    std::vector<uint8_t> band[4];
    for (auto &b : band) b = fuzzsupport::exact_buffer(bytes);
    std::vector<uint16_t> runs(static_cast<size_t>(width) * 2 + 64);
    for (int y = 0; y < lines; ++y) {
        int r = 0;
        switch (form) {
            case 0: r = rkl_get_line(h, band[0].data()); break;
            case 1: r = rkl_get_cmyk_line(h, band[0].data(), band[1].data(), band[2].data(), band[3].data()); break;
            case 2: r = rkl_get_line16(h, band[0].data()); break;
            case 3: r = rkl_get_interleaved_line(h, band[0].data()); break;
            default: {
                int size = static_cast<int>(runs.size() * 2);
                r = rkl_get_rle_line(h, runs.data(), &size);
                break;
            }
        }
        // A failed sample read always carries an error word (run-length reads
        // of types without a run-length form fail silently by design).
        if (r != 0 && form != 4 && rkl_int_error == 0) __builtin_trap();
    }
}

// A few lines of the image or overview that is active now.
void read_view(RFILE *h, size_t input_size) {
    RasterStat stat{};
    if (rkl_get_stat(h, &stat) != 0) return;
    if (stat.ysize <= 0 || !fuzzsupport::line_fits(stat, input_size)) return;
    read_lines(h, stat, stat.xsize, fuzzsupport::lines_to_read(stat, input_size, 16), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    fuzzsupport::for_each_open(data, size, 5, [&](RFILE *h, int form) {
        RasterStat stat{};
        rkl_get_stat(h, &stat);
        int v = 0;
        for (int id_ : {1, 2, 3, 5, 6, 7, 19, 20, 21, 26, 32, 200, 400, 401, 403}) {
            double d[16];
            rkl_get_hdr_data(h, id_, id_ == 26 ? static_cast<void *>(d) : &v);
        }
        // Texts and doubles, each into a block of exactly the field's size:
        // description 80 characters, extended text 200, name 66; the matrix
        // 16 doubles, origin and cell size 3, the two angles 1.
        const std::pair<int, int64_t> fields[] = {{14, 80},     {15, 200},    {16, 66},    {4, 16 * 8},
                                                  {27, 3 * 8}, {28, 3 * 8}, {29, 8},     {30, 8}};
        for (const auto &[id_, bytes] : fields) {
            auto field = fuzzsupport::exact_buffer(bytes);
            rkl_get_hdr_data(h, id_, field.data());
        }
        // The caller's packets: exactly the words header id 7 reports.
        int words = 0;
        if (rkl_get_hdr_data(h, 7, &words) == 0 && words > 0 && words < (1 << 16)) {
            auto packets = fuzzsupport::exact_buffer(int64_t{words} * 2);
            rkl_get_packet_data(h, packets.data());
        }
        if (stat.ysize >= 0 && fuzzsupport::line_fits(stat, size) &&
            (form != 3 || stat.bands <= fuzzsupport::kMaxInterleavedBands)) {
            const int lines = fuzzsupport::lines_to_read(stat, size, kMaxLines);
            if (form == 1) rkl_randomize(h);
            if (form == 3) fuzzsupport::read_extras(h, stat, size);
            read_lines(h, stat, stat.xsize, lines, form);
            if (lines > 2) {
                rkl_seek(h, lines / 2);
                read_lines(h, stat, stat.xsize, 1, form);
                rkl_seek(h, 1);
                read_lines(h, stat, stat.xsize, 1, form);
            }
            // A reduced view, then an enlarged one, read in part (a view
            // reads every source line it covers, so only small images).
            if (form == 0 && stat.ysize > 0 && stat.ysize <= 4096 && stat.xsize <= 4096) {
                const int vw = stat.xsize / 3 + 1, vh = stat.ysize / 2 + 1;
                if (rkl_squetch_line(h, vw, vh) == 0) read_lines(h, stat, vw, vh < 8 ? vh : 8, 0);
                if (rkl_squetch_line(h, stat.xsize * 2, 64) == 0) {
                    rkl_seek(h, 3);
                    read_lines(h, stat, stat.xsize * 2, 4, 0);
                }
            }
        }
        // Group 4 checkpoint strips and whole run-length images, with the
        // checkpoint interval set from the input; the colour table.
        if (form == 4) {
            // The whole image as runs (owned by the handle), before strips.
            void *runs = nullptr, *index = nullptr;
            rkl_get_rle_image(h, &runs, &index);
            int per = 1 + (size > 0 ? data[size - 1] % 64 : 0);
            rkl_set_hdr_data(h, 32, &per);
            rkl_rewind(h);
            std::vector<uint16_t> strip(1 << 17);
            for (int k = 0; k < 8; ++k) {
                int n = static_cast<int>(strip.size() * 2);
                if (rkl_get_rle_strip(h, strip.data(), &n) != 0) break;
            }
            // The colour table comes back as the library's 256 entries of
            // 8 bytes, into a block of exactly that size.
            auto vlt = fuzzsupport::exact_buffer(256 * 8);
            rkl_get_vlt(h, vlt.data());
        }
        // Every further image and every overview, read in part.
        if (form == 0) {
            for (int image = 1; image < 4 && rkl_set_active_image(h, image) == 0; ++image) read_view(h, size);
            // Back to the first image, then the overviews of the last one selected.
            if (rkl_set_active_image(h, 0) == 0) read_view(h, size);
            int overviews = 0;
            if (rkl_get_hdr_data(h, 200, &overviews) == 0)
                for (int ov = 0; ov < overviews && ov < 3; ++ov)
                    if (rkl_set_active_ov(h, ov) == 0) read_view(h, size);
        }
    });
    return 0;
}
