// Stamping a legend window's picture into a 3-D view: the legend window's
// "Identify legend origin" command arms a placement in the active view; the
// view's next left click draws the legend's image at the clicked point
// through the view's own context (a right click cancels). The image goes
// through the same read-back-and-draw path as the view's backing store:
// drawn into the colour buffer in window coordinates, so a later ReadImage
// or snapshot contains it.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

class COglView;

// Draws an RGBA8 image (rows top-down) with its top-left corner at window
// point (x, y) of the view; parts outside the view are clipped. 1 when
// something was drawn.
int StampImageInView(COglView& view, int x, int y, int width, int height, const std::uint8_t* rgba);

// Draws a line of text with its top-left corner at window point (x, y) in
// the label font of the axis annotation; 0 when no font can be found.
int StampTextInView(COglView& view, int x, int y, const std::string& text, const float rgb[3]);

// The armed placement: 0 none, 1 legend image, 2 title text.
struct LegendPlacement {
  int mode = 0;
  void* legend = nullptr;  // the CLegendWnd whose image is stamped
  std::string title;
  int width = 0, height = 0;
};
LegendPlacement& legend_placement();

// Fills the legend window's view services (arm, cancel, forget the
// source); the active view is the one that takes the next click.
void InstallLegendViewServices();
// The view's left click: stamps an armed legend (or its title) at (x, y)
// and disarms; 1 when something was stamped.
int OnViewClickForLegend(COglView& view, int x, int y);
