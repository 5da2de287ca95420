// The redraw-suspend counter: the views do not render while it is above 0.
// Code that makes bulk changes (or runs a modal dialog in the middle of
// one) pairs VMsuspend_redraw and VMresume_redraw around them.
#pragma once

extern int g_redrawSuspendCount;

void VMsuspend_redraw();
void VMresume_redraw();
