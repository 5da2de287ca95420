// Reading CALS and NITF files line by line against GDAL.  The three files
// are written once by the raster library: a 1-bit CALS type I page of
// 10000 x 14000 pels (Group 4, text-like content), an untiled 8-bit NITF of
// 9999 x 9999 and an 8-bit NITF of 10000 x 10000 in blocks of 1024.  Ours:
// open, rkl_get_line for every line, close.  Peer: gdal_translate -of ENVI
// of the same file (a whole decode and a raw write; the process start is
// part of its time).  Wall-clock times; at the end MB/s of pixels (1 bit
// per pel counted as 1/8 byte) and the ratio GDAL time / our time (above 1:
// we are faster) are printed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "rastkit.h"

namespace {

struct File {
    const char *name;
    int width, height, bits, standard, block;
};

const File kFiles[] = {{"cals_g4_10000x14000", 10000, 14000, 1, 11, 0},
                       {"nitf_8bit_9999x9999", 9999, 9999, 8, 12, 0},
                       {"nitf_8bit_10000x10000_blocks1024", 10000, 10000, 8, 12, 1024}};

std::string path_of(const File &f) { return "/tmp/bench_cals_nitf_" + std::to_string(getpid()) + "_" + f.name; }

void set(RFILE *h, int id, int v) { rkl_set_hdr_data(h, id, &v); }

// Writes a file once; text-like rows for CALS, gradients with texture for NITF.
const std::string &file_for(const File &f) {
    static std::map<std::string, std::string> made;
    std::string &path = made[f.name];
    if (!path.empty()) return path;
    path = path_of(f);
    RFILE *h = rkl_open_w(path.c_str());
    if (h == nullptr || rkl_select_standard(h, f.standard) != 0) std::abort();
    set(h, 1, f.width);
    set(h, 2, f.height);
    set(h, 3, f.bits == 1 ? 24 : 2);
    if (f.block > 0) set(h, 100, f.block);
    if (f.standard == 11) {
        char kind = 'A';  // GDAL recognises kind A text headers
        rkl_set_hdr_data(h, 644, &kind);
    }
    std::vector<uint8_t> line(static_cast<size_t>(f.width) + 16, 0);
    for (int y = 0; y < f.height; ++y) {
        if (f.bits == 1) {
            auto *w = reinterpret_cast<uint16_t *>(line.data());
            std::fill(line.begin(), line.end(), 0);
            // Lines of "text": glyph-sized black runs in bands, white margins.
            if ((y / 40) % 2 == 0 && y % 40 > 8)
                for (int x = 400; x < f.width - 400; ++x)
                    if (((x / 7 + y / 3) % 5) < 2) w[x / 16] = static_cast<uint16_t>(w[x / 16] | (0x8000u >> (x % 16)));
        } else {
            for (int x = 0; x < f.width; ++x) line[static_cast<size_t>(x)] = static_cast<uint8_t>((x / 40 + y / 30 + ((x * y) >> 9)) & 0xFF);
        }
        if (rkl_put_line(h, line.data()) != 0) std::abort();
    }
    rkl_close(h);
    if (rkl_int_error != 0) std::abort();
    return path;
}

double pixel_mb(const File &f) { return double(f.width) * f.height * (f.bits == 1 ? 0.125 : 1.0) / 1e6; }

std::map<std::string, double> seconds_ours, seconds_gdal;

void Ours(benchmark::State &state, const File &f) {
    const std::string &path = file_for(f);
    std::vector<uint8_t> line(static_cast<size_t>(f.width) + 16);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        RFILE *h = rkl_open_r(path.c_str());
        if (h == nullptr) std::abort();
        for (int y = 0; y < f.height; ++y)
            if (rkl_get_line(h, line.data()) != 0) std::abort();
        rkl_close(h);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        seconds_ours[f.name] = s;
    }
    state.counters["MB/s"] = benchmark::Counter(pixel_mb(f), benchmark::Counter::kIsIterationInvariantRate);
}

void Gdal(benchmark::State &state, const File &f) {
    const std::string &path = file_for(f);
    const std::string out = path + ".envi";
    const std::string cmd = "gdal_translate -q -of ENVI " + path + " " + out + " >/dev/null 2>&1";
    if (std::system("command -v gdal_translate >/dev/null 2>&1") != 0) {
        state.SkipWithError("gdal_translate missing");
        return;
    }
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) std::abort();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        seconds_gdal[f.name] = s;
    }
    std::remove(out.c_str());
    std::remove((out + ".aux.xml").c_str());
    std::remove((path + ".hdr").c_str());
    const std::string hdr = path_of(f) + ".envi.hdr";
    std::remove(hdr.c_str());
    state.counters["MB/s"] = benchmark::Counter(pixel_mb(f), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char **argv) {
    for (const File &f : kFiles) {
        benchmark::RegisterBenchmark((std::string("Ours/") + f.name).c_str(), Ours, f)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Gdal/") + f.name).c_str(), Gdal, f)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-36s %12s %12s %8s\n", "file", "ours MB/s", "GDAL MB/s", "ratio");
    for (const File &f : kFiles) {
        const double o = seconds_ours[f.name], g = seconds_gdal[f.name];
        if (o <= 0 || g <= 0) continue;
        std::printf("%-36s %12.1f %12.1f %8.2f\n", f.name, pixel_mb(f) / o, pixel_mb(f) / g, g / o);
    }
    for (const File &f : kFiles) std::remove(path_of(f).c_str());
    return 0;
}
