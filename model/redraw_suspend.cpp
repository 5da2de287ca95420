/*
 * Counts nested redraw suspensions, so only the last matching resume brings it back to 0.
 */
#include "model/redraw_suspend.h"

int g_redrawSuspendCount = 0;

void VMsuspend_redraw() { ++g_redrawSuspendCount; }
void VMresume_redraw() { --g_redrawSuspendCount; }
