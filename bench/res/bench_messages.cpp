// Formatting of status messages: argument splitting and marker substitution.
#include <benchmark/benchmark.h>

#include "model/status.h"
#include "platform/res/bundle.h"

namespace {

// Builds a small bundle and hands its ownership to set_current. The benchmarks call it before
// their loops, so the setup is not timed and the texts are known whichever benchmark runs.
void install_texts() {
  auto b = std::make_unique<quandor::res::Bundle>();
  b->strings_[kStatusNameExists] = "A dataset named \"%1\" already exists.";
  b->strings_[1] = "Field %1 of dataset %2: %3 values between %4 and %5.";
  quandor::res::set_current(std::move(b));
}

void BM_FormatOneArgument(benchmark::State& state) {
  install_texts();
  char out[kMessageTextSize];
  for (auto _ : state) {
    // One string replaces %1, giving: A dataset named "Irreg1" already exists.
    FormatMessageText(kStatusNameExists, out, 0, 0, "%s", "Irreg1");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FormatOneArgument);

void BM_FormatFiveArguments(benchmark::State& state) {
  install_texts();
  char out[kMessageTextSize];
  for (auto _ : state) {
    // The argument types must match the format, since variadic arguments are not converted: %ld
    // needs the long 125000L, and %g takes doubles. The five values belong to markers %1 to %5 in
    // order.
    FormatMessageText(1, out, 0, 0, "%s%s%ld%g%g", "porosity", "Block A", 125000L, 0.05, 0.31);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FormatFiveArguments);

// Loads the same text as the one-argument case but passes no arguments, which shows how much of
// that time is the lookup.
void BM_LoadMessageText(benchmark::State& state) {
  install_texts();
  char out[kMessageTextSize];
  for (auto _ : state) {
    LoadMessageText(kStatusNameExists, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_LoadMessageText);

}  // namespace

BENCHMARK_MAIN();
