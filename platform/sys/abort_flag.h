// The abort flag of interruptible operations: 1 when the user asked the
// running operation to stop (the progress window's Cancel, the stop window
// of the interrupt thread). Long loops, drawing loops and cache replay read
// it; whoever starts the next interruptible operation clears it. Atomic:
// the interrupt thread writes it while the main thread computes.
#pragma once

#include <atomic>

extern std::atomic<int> g_abortRequested;
