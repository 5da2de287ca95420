// Reading a 10000 x 10000 8-bit image stored in 256 x 256 tiles (raw tiled
// file, tiles one after the other), in one run:
//   - TileByTile: rkl_get_tile for each of the 1600 tiles;
//   - TileRows: rkl_get_tile_block, one row of tiles per call;
//   - LinesThroughTileCache: rkl_get_line on the tiled file (each row of
//     tiles is read once into the row cache and served line by line);
//   - LinesUntiled: the same pixels stored as plain lines, rkl_get_line.
// The files are written once into the temporary folder and removed at exit.
#include <benchmark/benchmark.h>

#include "rastkit.h"
#include "rastkit/src/core/rfile.h"
#include "rastkit/src/core/tiling.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSize = 10000;
constexpr int kTile = 256;
// Tiles per row, rounded up: (10000 + 255) / 256 = 40. The image is square, so the same number
// counts the rows of tiles. 40 tiles span 10240 pixels, 240 more than the image.
constexpr int kAcross = (kSize + kTile - 1) / kTile;

// Depends on the position alone, so the tiled and the plain file hold the same picture. pixel(100,
// 2) is 700 + 26 + 3 = 729, and its low eight bits are 217.
unsigned char pixel(int x, int y) { return static_cast<unsigned char>((x * 7 + y * 13 + (x >> 5)) & 0xFF); }

// Owns the two test files: the constructor writes them and the destructor deletes them.
struct Files {
    std::string tiled, lines;
    Files() {
        const auto dir = std::filesystem::temp_directory_path();
        tiled = (dir / ("bench_tiles_" + std::to_string(::getpid()) + ".tiled")).string();
        lines = (dir / ("bench_tiles_" + std::to_string(::getpid()) + ".lines")).string();
        std::vector<unsigned char> tile(static_cast<size_t>(kTile) * kTile);
        FILE *t = std::fopen(tiled.c_str(), "wb");
        // Tiles go out row by row, so tile number tr * 40 + tc is also the tile's place in the
        // file. The seeks in the benchmarks count on this order.
        for (int tr = 0; tr < kAcross; ++tr)
            for (int tc = 0; tc < kAcross; ++tc) {
                for (int y = 0; y < kTile; ++y)
                    for (int x = 0; x < kTile; ++x) {
                        const int ix = tc * kTile + x, iy = tr * kTile + y;
                        // Tiles on the right and bottom edges reach past the image and are filled
                        // with zeros there, so that every tile takes 65,536 bytes. The tiled file
                        // is therefore 104,857,600 bytes long, against 100,000,000 for the plain
                        // one.
                        tile[static_cast<size_t>(y) * kTile + x] = ix < kSize && iy < kSize ? pixel(ix, iy) : 0;
                    }
                std::fwrite(tile.data(), 1, tile.size(), t);
            }
        std::fclose(t);
        std::vector<unsigned char> line(kSize);
        FILE *l = std::fopen(lines.c_str(), "wb");
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) line[static_cast<size_t>(x)] = pixel(x, y);
            std::fwrite(line.data(), 1, line.size(), l);
        }
        std::fclose(l);
    }
    ~Files() {
        std::remove(tiled.c_str());
        std::remove(lines.c_str());
    }
};

const Files &files() {
    // Constructed on the first call; its destructor removes the files when the program exits
    // normally.
    static const Files f;
    return f;
}

// Opens the raw file and then declares the tile layout, which a raw file does not carry itself.
// Returns null if the open fails; otherwise the caller must close the handle.
RFILE *open_tiled() {
    RFILE *h = rkl_open_raw_r(files().tiled.c_str(), kSize, kSize, 1, 0);
    if (h == nullptr) return nullptr;
    rkl_set_tiling(h, kTile, kTile);
    // Line reads go through the tile layer instead of the raw line reader.
    h->Getline = rkl_generic_getline;
    return h;
}

void BM_TileByTile(benchmark::State &state) {
    std::vector<unsigned char> tile(static_cast<size_t>(kTile) * kTile);
    for (auto _ : state) {
        RFILE *h = open_tiled();
        if (h == nullptr) {
            state.SkipWithError("open failed");
            return;
        }
        unsigned sum = 0;
        for (int t = 0; t < kAcross * kAcross; ++t) {
            // On the tiled handle the position is a tile number, not a line.
            rkl_seek(h, t);
            if (rkl_get_tile(h, tile.data(), nullptr) != 0) state.SkipWithError("tile read failed");
            // Takes one byte from each tile so that the data read is used. t reaches 1599, well
            // inside the 65,536 bytes of a tile.
            sum += tile[static_cast<size_t>(t) % tile.size()];
        }
        benchmark::DoNotOptimize(sum);
        rkl_close(h);
    }
    // Counts image pixels without the edge padding, the same amount as in the other benchmarks, so
    // the four rates can be compared directly.
    state.SetBytesProcessed(state.iterations() * int64_t{kSize} * kSize);
}

void BM_TileRows(benchmark::State &state) {
    // Room for 256 rows of 10000 pixels, 2,560,000 bytes. The width is that of the image, so there
    // is no space for the 240 padding columns of the last tile.
    std::vector<unsigned char> rows(static_cast<size_t>(kSize) * kTile);
    for (auto _ : state) {
        RFILE *h = open_tiled();
        if (h == nullptr) {
            state.SkipWithError("open failed");
            return;
        }
        unsigned sum = 0;
        for (int tr = 0; tr < kAcross; ++tr) {
            // Moves to the first tile of the row: tile row 3 starts at tile 120.
            rkl_seek(h, tr * kAcross);
            if (rkl_get_tile_block(h, rows.data(), kSize, kAcross, 1) != 0) state.SkipWithError("block read failed");
            sum += rows[static_cast<size_t>(tr)];
        }
        benchmark::DoNotOptimize(sum);
        rkl_close(h);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kSize} * kSize);
}

void BM_LinesThroughTileCache(benchmark::State &state) {
    std::vector<unsigned char> line(kSize);
    for (auto _ : state) {
        RFILE *h = open_tiled();
        if (h == nullptr) {
            state.SkipWithError("open failed");
            return;
        }
        unsigned sum = 0;
        for (int y = 0; y < kSize; ++y) {
            // Lines are read in order without a seek. The first line of a tile row is the costly
            // one, and the following ones come from the cache.
            if (rkl_get_line(h, line.data()) != 0) state.SkipWithError("line read failed");
            // y can index the line because the image is as wide as it is high.
            sum += line[static_cast<size_t>(y)];
        }
        benchmark::DoNotOptimize(sum);
        rkl_close(h);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kSize} * kSize);
}

void BM_LinesUntiled(benchmark::State &state) {
    std::vector<unsigned char> line(kSize);
    for (auto _ : state) {
        // No tiling is set and Getline stays as the open left it, which makes this the baseline
        // for the tiled line reads.
        RFILE *h = rkl_open_raw_r(files().lines.c_str(), kSize, kSize, 1, 0);
        if (h == nullptr) {
            state.SkipWithError("open failed");
            return;
        }
        unsigned sum = 0;
        for (int y = 0; y < kSize; ++y) {
            if (rkl_get_line(h, line.data()) != 0) state.SkipWithError("line read failed");
            sum += line[static_cast<size_t>(y)];
        }
        benchmark::DoNotOptimize(sum);
        rkl_close(h);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kSize} * kSize);
}

}  // namespace

BENCHMARK(BM_TileByTile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesThroughTileCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesUntiled)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
