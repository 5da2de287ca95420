// Failure-injection loops for reader and writer tests.
//
// fail_each runs one operation again and again with a failure armed at
// n = 1, 2, 3, ... (the nth allocation, the nth I/O call, or a disk that
// fills after n bytes; platform/sys/fail_inject.h) until a run in which
// nothing was injected, and checks each run:
//   - a run with an injected failure reports failure, or reports success
//     only when the operation recovered: the `after` check, which runs with
//     nothing armed, compares the result (the data read, the file written)
//     with the expected one whenever the run reported success, so success
//     with wrong data fails the test;
//   - the run in which nothing was injected succeeds;
//   - at least one run met an injected failure (else the hooks are not on
//     the operation's path and the loop proves nothing).
// Leaks and crashes are caught by the sanitizer build, where the unit tests
// run with leak detection.  See docs/testing.md.
#pragma once

#include "platform/sys/fail_inject.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace failtest {

namespace fail = quandor::sys::fail;

// A plan for run n.
using PlanFor = std::function<fail::Plan(long long n)>;

inline PlanFor nth_alloc(bool persistent = false) {
    return [persistent](long long n) { return fail::Plan::alloc(n, persistent); };
}
inline PlanFor nth_io_call(unsigned direction) {
    return [direction](long long n) { return fail::Plan::io_call(direction, n); };
}
// A full disk (or input that ends) after (n - 1) * stride bytes: run 1
// moves no byte at all.  A stride above 1 keeps loops over large files short
// (pick one prime to the transfer sizes so that every position within a
// transfer is met).
inline PlanFor io_bytes(unsigned direction, long long stride = 1) {
    return [direction, stride](long long n) { return fail::Plan::io_bytes(direction, (n - 1) * stride); };
}

struct LoopResult {
    long long runs = 0;       // runs made, the last one without an injected failure
    long long injected = 0;   // runs in which a failure was injected
    long long recovered = 0;  // of those, runs that still reported success
};

// Runs `operation` (true = it reported success) under plan(n) for n = 1, 2,
// ... until a run without an injected failure.  `after(n, injected, ok)`,
// when given, runs after each run with nothing armed (checks of files left
// behind, clean-up).
inline LoopResult fail_each(const std::string &what, const PlanFor &plan, const std::function<bool()> &operation,
                            const std::function<void(long long, bool, bool)> &after = nullptr) {
    LoopResult result;
    for (long long n = 1;; ++n) {
        bool ok = false;
        bool injected = false;
        {
            fail::Armed armed(plan(n));
            ok = operation();
            injected = armed.fired();
        }
        ++result.runs;
        if (after) after(n, injected, ok);
        if (!injected && !ok) ADD_FAILURE() << what << ": the run without an injected failure (n = " << n << ") failed";
        if (::testing::Test::HasFatalFailure()) break;
        if (!injected) break;
        ++result.injected;
        if (ok) ++result.recovered;
    }
    EXPECT_GT(result.injected, 0) << what << ": no failure was ever injected";
    return result;
}

}  // namespace failtest
