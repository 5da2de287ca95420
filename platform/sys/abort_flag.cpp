/*
 * Defines the process-wide flag, which starts at 0: nobody has asked for a stop.
 */
#include "platform/sys/abort_flag.h"

std::atomic<int> g_abortRequested{0};
