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
#include <functional>
#include <string>
#include <vector>

class COglView;

// Draws an RGBA8 image (rows top-down) with its top-left corner at window
// point (x, y) of the view; parts outside the view are clipped. 1 when
// something was drawn.
int StampImageInView(COglView& view, int x, int y, int width, int height, const std::uint8_t* rgba);

// Draws a line of text with its top-left corner at window point (x, y) in
// the label font of the axis annotation; 0 when no font can be found.
int StampTextInView(COglView& view, int x, int y, const std::string& text, const float rgb[3]);

// The armed placement (quandor::views::arm_picture_stamp and
// arm_text_stamp arm it): 0 none, 1 legend image, 2 title text.
struct LegendPlacement {
  int mode = 0;
  const void* source = nullptr;  // the legend window that armed it
  std::function<std::vector<std::uint8_t>(int* width, int* height)> picture;
  std::string title;
};
LegendPlacement& legend_placement();
// The view's left click: stamps an armed legend (or its title) at (x, y)
// and disarms; 1 when something was stamped.
int OnViewClickForLegend(COglView& view, int x, int y);
