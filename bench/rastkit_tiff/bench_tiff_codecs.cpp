// TIFF LZW (predictor 2) and PackBits on 8192 x 8192 photo-like images, grey
// and RGB.  Decode: the same file, written by the raster library, read whole
// through rkl_get_line / rkl_get_interleaved_line and through libtiff's
// TIFFReadEncodedStrip.  Encode: the image written whole through
// rkl_put_line / rkl_put_rgb_line and through TIFFWriteEncodedStrip (with the
// same rows per strip).  At the end the ratio libtiff CPU time / our CPU time
// is printed for every pair (above 1: we are faster).
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "rastkit.h"

namespace {

// Width and height of the square images. One 8-bit plane is 8192 * 8192 = 67,108,864 bytes, and an
// RGB image keeps three of them in memory.
constexpr int kSide = 8192;

// Smooth gradients with texture and noise: compresses like a photograph.
const std::vector<uint8_t> &plane(int p) {
    // The planes are built on first use and kept until exit, so later calls return the same pixels
    // at no cost. p must be 0, 1 or 2.
    static std::vector<uint8_t> planes[3];
    if (planes[p].empty()) {
        planes[p].resize(size_t{kSide} * kSide);
        uint32_t seed = 12345u + static_cast<uint32_t>(p);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                // A linear congruential step that relies on uint32_t wrapping modulo 2^32. The
                // fixed start value per plane makes the pixels the same in every run.
                seed = seed * 1664525u + 1013904223u;
                // p stretches the horizontal wave (300, 350 or 400), so the three planes differ.
                // The noise is the top three bits of the seed, 0 to 7. The sum lies between 128 -
                // 60 - 25 = 43 and 128 + 60 + 25 + 7 = 220, so the clamp below has room to spare.
                const double v = 128 + 60 * std::sin(x / (300.0 + 50 * p)) * std::cos(y / 420.0) + 25 * std::sin((x + y) / 37.0) +
                                 static_cast<double>(seed >> 29);
                planes[p][size_t{static_cast<size_t>(y)} * kSide + static_cast<size_t>(x)] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v))));
            }
    }
    return planes[p];
}

// Gathers row y of the three planes as R, G, B triples, the order a contiguous libtiff strip
// needs. The first call also builds any plane that does not exist yet.
std::vector<uint8_t> interleaved_row(int y) {
    std::vector<uint8_t> row(size_t{kSide} * 3);
    for (int x = 0; x < kSide; ++x)
        for (int p = 0; p < 3; ++p) row[size_t{static_cast<size_t>(x)} * 3 + static_cast<size_t>(p)] = plane(p)[size_t{static_cast<size_t>(y)} * kSide + static_cast<size_t>(x)];
    return row;
}

// The process id keeps parallel runs apart, and who keeps the files that Encode deletes apart from
// the ones Decode reads. RGB with LZW in process 4711 gives /tmp/bench_tiff_4711_rgb_5_ours.tif.
std::string path_for(bool rgb, int comp, const char *who) {
    return "/tmp/bench_tiff_" + std::to_string(getpid()) + (rgb ? "_rgb_" : "_grey_") + std::to_string(comp) + "_" + who + ".tif";
}

// The library takes header values by address; the by-value parameter v gives constants and
// expressions an address.
void set(RFILE *h, int id, int v) { rkl_set_hdr_data(h, id, &v); }

// Writes the image through our line calls; returns the file path.
std::string ours_write(bool rgb, int comp, const char *who = "ours") {
    const std::string path = path_for(rgb, comp, who);
    setenv("RKL_STANDARD", "1", 1);
    RFILE *h = rkl_open_w(path.c_str());
    if (h == nullptr) std::abort();
    set(h, 1, kSide);
    set(h, 2, kSide);
    set(h, 3, rgb ? 28 : 2);
    set(h, 501, comp);
    // The predictor goes with LZW (5) alone. libtiff_write has the same condition, so both
    // encoders do the same differencing work.
    if (comp == 5) set(h, 502, 2);
    // The size, kind and compression fields have to be set before this call, and the rows follow
    // it.
    if (rkl_write_header(h) != 0) std::abort();
    for (int y = 0; y < kSide; ++y) {
        const size_t at = size_t{static_cast<size_t>(y)} * kSide;
        int r;
        // The line calls take non-const pointers, hence the casts. The planes are shared by later
        // runs and by libtiff_write, so the pixels must come out of these calls unchanged.
        if (rgb) r = rkl_put_rgb_line(h, const_cast<uint8_t *>(plane(0).data() + at), const_cast<uint8_t *>(plane(1).data() + at),
                                      const_cast<uint8_t *>(plane(2).data() + at));
        else r = rkl_put_line(h, const_cast<uint8_t *>(plane(0).data() + at));
        if (r != 0) std::abort();
    }
    rkl_close(h);
    return path;
}

// Reads the rows from top to bottom without seeking. line must hold one full row: 8192 bytes for
// grey, 24,576 for RGB.
void ours_read(const std::string &path, bool rgb, std::vector<uint8_t> &line) {
    RFILE *h = rkl_open_r(path.c_str());
    if (h == nullptr) std::abort();
    for (int y = 0; y < kSide; ++y) {
        const int r = rgb ? rkl_get_interleaved_line(h, line.data()) : rkl_get_line(h, line.data());
        if (r != 0) std::abort();
    }
    rkl_close(h);
}

// Writes the same pixels as ours_write. rows_per_strip must be above zero, because the strip loop
// advances by it.
void libtiff_write(const std::string &path, bool rgb, int comp, uint32_t rows_per_strip) {
    TIFF *t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, rgb ? 3 : 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    // Contiguous samples match the triples that interleaved_row puts into the strip buffer.
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, comp);
    if (comp == 5) TIFFSetField(t, TIFFTAG_PREDICTOR, 2);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    const size_t row = size_t{kSide} * (rgb ? 3 : 1);
    std::vector<uint8_t> strip(row * rows_per_strip);
    for (uint32_t y0 = 0, s = 0; y0 < kSide; y0 += rows_per_strip, ++s) {
        // The last strip may be shorter. With 3 rows per strip, strip 2730 starts at row 8190 and
        // holds 2 rows.
        const uint32_t rows = std::min<uint32_t>(rows_per_strip, kSide - y0);
        for (uint32_t r = 0; r < rows; ++r) {
            if (rgb) {
                // This interleaving is part of libtiff's RGB encode time, whereas rkl_put_rgb_line
                // receives the three planes separately.
                const auto ir = interleaved_row(static_cast<int>(y0 + r));
                std::copy(ir.begin(), ir.end(), strip.begin() + static_cast<long>(r * row));
            } else {
                std::copy_n(plane(0).begin() + static_cast<long>((y0 + r) * size_t{kSide}), kSide, strip.begin() + static_cast<long>(r * row));
            }
        }
        // The size covers just the rows filled in this round, so a short last strip does not carry
        // leftover rows of the strip before.
        TIFFWriteEncodedStrip(t, s, strip.data(), static_cast<tmsize_t>(row * rows));
    }
    TIFFClose(t);
}

void libtiff_read(const std::string &path, std::vector<uint8_t> &strip) {
    TIFF *t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr) std::abort();
    // TIFFStripSize is the decoded size of a full strip. The strips are decoded one after another
    // into this one buffer, and the size -1 below asks for the whole strip.
    strip.resize(static_cast<size_t>(TIFFStripSize(t)));
    const uint32_t n = TIFFNumberOfStrips(t);
    for (uint32_t s = 0; s < n; ++s)
        if (TIFFReadEncodedStrip(t, s, strip.data(), -1) < 0) std::abort();
    TIFFClose(t);
}

// Returns the strip height our writer chose, so that libtiff_write can cut the image in the same
// way.
uint32_t rows_per_strip_of(const std::string &path) {
    TIFF *t = TIFFOpen(path.c_str(), "r");
    uint32_t rps = 0;
    TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rps);
    TIFFClose(t);
    return rps;
}

// Writes the file for this pair on the first request and returns the stored path afterwards. An
// empty string marks a pair not written yet. References into a std::map survive later insertions,
// so callers may hold on to the result.
const std::string &sample_file(bool rgb, int comp) {
    static std::map<std::pair<bool, int>, std::string> files;
    auto &f = files[{rgb, comp}];
    if (f.empty()) f = ours_write(rgb, comp);
    return f;
}

void Decode(benchmark::State &state, bool rgb, int comp, bool ours) {
    // Fetched before the loop, so writing the sample is not timed.
    const std::string &file = sample_file(rgb, comp);
    // One RGB row plus 64 spare bytes, enough for ours_read. libtiff_read resizes the buffer to a
    // strip.
    std::vector<uint8_t> buffer(size_t{kSide} * 3 + 64);
    for (auto _ : state) {
        if (ours) ours_read(file, rgb, buffer);
        else libtiff_read(file, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    // Counts decoded pixel bytes, not file bytes: 67,108,864 per grey iteration and 201,326,592
    // per RGB iteration.
    state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * (rgb ? 3 : 1));
}

void Encode(benchmark::State &state, bool rgb, int comp, bool ours) {
    const uint32_t rps = rows_per_strip_of(sample_file(rgb, comp));
    // The row is dropped; the call makes sure that the three planes exist before timing starts.
    if (rgb) interleaved_row(0);
    for (auto _ : state) {
        if (ours) {
            const std::string p = ours_write(rgb, comp, "ours_encoded");
            // Removing the output lets the next iteration create its file anew. The removal is
            // timed on both sides.
            std::remove(p.c_str());
        } else {
            const std::string p = path_for(rgb, comp, "libtiff");
            libtiff_write(p, rgb, comp, rps);
            std::remove(p.c_str());
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * (rgb ? 3 : 1));
}

// Collects the real time per benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            std::string name = r.benchmark_name();
            // Iterations(2) makes the library append a suffix, which would defeat the lookup in
            // main: Decode_Grey_LZW/rastkit/iterations:2 is stored as Decode_Grey_LZW/rastkit.
            // Without the suffix find returns npos and substr keeps the whole name.
            name = name.substr(0, name.find("/iterations"));
            // This is the CPU time per iteration in the benchmark's unit. Both sides of a pair use
            // milliseconds, so the unit cancels in the ratio.
            times[name] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char **argv) {
    struct Case {
        const char *name;
        bool rgb;
        int comp;
    };
    // The numbers are TIFF compression codes: 5 is LZW and 32773 is PackBits.
    const Case cases[] = {{"Grey_LZW", false, 5}, {"Grey_PackBits", false, 32773}, {"RGB_LZW", true, 5}, {"RGB_PackBits", true, 32773}};
    for (const Case &c : cases) {
        for (const char *job : {"Decode", "Encode"}) {
            for (bool ours : {true, false}) {
                const std::string name = std::string(job) + "_" + c.name + (ours ? "/rastkit" : "/libtiff");
                const bool rgb = c.rgb;
                const int comp = c.comp;
                const bool decode = job[0] == 'D';
                // The lambda copies its values because it runs later, from RunSpecifiedBenchmarks,
                // when the loop variables are gone.
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State &s) {
                    if (decode) Decode(s, rgb, comp, ours);
                    else Encode(s, rgb, comp, ours);
                })->Unit(benchmark::kMillisecond)->Iterations(2);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nlibtiff CPU time / rastkit CPU time (goal for decode: at least 0.9)\n");
    for (const Case &c : cases) {
        for (const char *job : {"Decode", "Encode"}) {
            const std::string base = std::string(job) + "_" + c.name;
            const auto o = reporter.times.find(base + "/rastkit"), l = reporter.times.find(base + "/libtiff");
            // A pair is printed only if both sides ran, which a benchmark filter can prevent. 900
            // ms for libtiff against 600 ms for ours prints 1.50.
            if (o != reporter.times.end() && l != reporter.times.end() && o->second > 0)
                std::printf("  %-22s %.2f\n", base.c_str(), l->second / o->second);
        }
    }
    // Encode removes its own outputs, which leaves the decode samples to delete here.
    for (const Case &c : cases) std::remove(sample_file(c.rgb, c.comp).c_str());
    return 0;
}
