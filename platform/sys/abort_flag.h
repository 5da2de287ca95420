// The process-wide request to stop the running long operation.
#pragma once

#include <atomic>

// 1 when the user asked the running operation to stop; polled by long
// loops, cleared by whoever starts the next interruptible operation.
// Atomic: the stop window of the interrupt thread sets it too.
extern std::atomic<int> g_abortRequested;
