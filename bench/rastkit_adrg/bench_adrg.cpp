// ADRG reading: a product of 8064 x 8064 pels (63 x 63 tiles) written by
// gdal_translate -of ADRG from a generated PPM, read whole through
// rkl_get_rgb_line and through rkl_get_rgb_tile, and converted by
// gdal_translate -of ENVI from its .GEN (GDAL's reader plus a raw write).
// At the end MB/s of each and the ratio GDAL time / our time are printed
// (above 1: we are faster).  Needs gdal-bin; skipped without it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "rastkit.h"

namespace {

// 63 tiles of 128 pels make 8064, so tiles fill the image exactly and none is partial.
constexpr int kSide = 8064;
constexpr double kBytes = 3.0 * kSide * kSide;

// The first call makes the directory and later calls return the same one, so the product, the
// readers and the final removal agree on the path. mkdtemp fills in the six X's in place. If it
// fails, dir stays empty, which make_product tests.
std::string folder() {
    static std::string dir;
    if (dir.empty()) {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/bench_adrg.XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) dir = pattern;
    }
    return dir;
}

// Writes a binary PPM row by row, then has GDAL turn it into the product. The samples stay within
// 28 to 228 (128 plus or minus 100), so the cast never wraps, and each band is the same wave
// shifted by 3 pels. The PPM is removed whether or not the conversion worked; the result is true
// only for exit status 0.
bool make_product() {
    const std::string dir = folder();
    if (dir.empty()) return false;
    const std::string ppm = dir + "/src.ppm";
    FILE *f = std::fopen(ppm.c_str(), "wb");
    if (f == nullptr) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", kSide, kSide);
    std::vector<unsigned char> row(size_t{3} * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x)
            for (int b = 0; b < 3; ++b)
                row[3 * size_t(x) + b] = static_cast<unsigned char>(128 + 100 * std::sin((x + 3 * b) / 90.0) * std::cos(y / 70.0));
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
    const std::string cmd = "gdal_translate -q -of ADRG -a_srs EPSG:4326 -a_ullr 10 50 18 42 " + ppm + " " + dir +
                            "/BENCHM01.GEN >/dev/null 2>&1";
    const bool ok = std::system(cmd.c_str()) == 0;
    std::remove(ppm.c_str());
    return ok;
}

// Opening and closing are timed with the reading, since GDAL's run also includes them. The call
// takes no row number: 8064 calls on one handle make one pass over the image.
void Lines(benchmark::State &state) {
    const std::string img = folder() + "/BENCHM01.IMG";
    std::vector<unsigned char> r(kSide), g(kSide), b(kSide);
    for (auto _ : state) {
        RFILE *h = rkl_open_r(img.c_str());
        if (h == nullptr) {
            state.SkipWithError("open failed");
            return;
        }
        for (int y = 0; y < kSide; ++y) rkl_get_rgb_line(h, r.data(), g.data(), b.data());
        rkl_close(h);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBytes));
}

void Tiles(benchmark::State &state) {
    const std::string img = folder() + "/BENCHM01.IMG";
    // Each buffer holds one band of one tile, 128 x 128 = 16,384 bytes.
    std::vector<unsigned char> r(128 * 128), g(r.size()), b(r.size());
    for (auto _ : state) {
        RFILE *h = rkl_open_r(img.c_str());
        if (h == nullptr) {
            state.SkipWithError("open failed");
            return;
        }
        // 63 x 63 = 3969 tiles, the same pels as the line benchmark reads, so both can report
        // kBytes.
        const int tiles = (kSide / 128) * (kSide / 128);
        for (int t = 0; t < tiles; ++t) rkl_get_rgb_tile(h, r.data(), g.data(), b.data(), nullptr);
        rkl_close(h);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBytes));
}

// The work happens in a child process, so each iteration measures its own wall time and hands it
// over with SetIterationTime; the registration must keep UseManualTime for that to count. Every
// pass writes the same out.envi, which goes with the folder at the end.
void Gdal(benchmark::State &state) {
    const std::string cmd = "gdal_translate -q -of ENVI " + folder() + "/BENCHM01.GEN " + folder() + "/out.envi >/dev/null 2>&1";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("gdal_translate failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBytes));
}

// Prints as the console reporter does, but also keeps each time for the summary in main. The key
// is the name up to the first slash, so "ADRG_Lines/rastkit/iterations:3" is stored as
// "ADRG_Lines". The time is per iteration in the benchmark's own unit, here milliseconds.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            std::string name = r.benchmark_name();
            name = name.substr(0, name.find('/'));
            times[name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char **argv) {
    // The product is only tried once gdal_translate is found. Returning 0 keeps a machine without
    // it from counting as a failure.
    if (std::system("command -v gdal_translate >/dev/null 2>&1") != 0 || !make_product()) {
        std::printf("bench_adrg: gdal_translate not available, nothing measured\n");
        return 0;
    }
    // The part of each name before the slash must match the keys looked up after the run, and the
    // unit must stay milliseconds for the sums below.
    benchmark::RegisterBenchmark("ADRG_Lines/rastkit", Lines)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("ADRG_Tiles/rastkit", Tiles)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("ADRG_ENVI/gdal_translate", Gdal)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double mb = kBytes / 1e6;
    // Gives 0 for a benchmark with no stored time, such as one left out by a command-line filter;
    // the checks below then drop its line and avoid dividing by zero.
    auto ms = [&](const char *n) { return reporter.times.count(n) ? reporter.times[n] : 0.0; };
    const double lines = ms("ADRG_Lines"), tiles = ms("ADRG_Tiles"), gdal = ms("ADRG_ENVI");
    std::printf("\n%.0f MB of pels\n", mb);
    // Milliseconds become seconds first: 195.1 MB in 500 ms is 390.2 MB/s.
    if (lines > 0) std::printf("  rastkit lines   %8.1f MB/s\n", mb / (lines / 1e3));
    if (tiles > 0) std::printf("  rastkit tiles   %8.1f MB/s\n", mb / (tiles / 1e3));
    if (gdal > 0) std::printf("  gdal_translate  %8.1f MB/s\n", mb / (gdal / 1e3));
    if (lines > 0 && tiles > 0 && gdal > 0)
        std::printf("gdal_translate time / rastkit time: lines %.2f, tiles %.2f\n", gdal / lines, gdal / tiles);
    std::filesystem::remove_all(folder());
    return 0;
}
