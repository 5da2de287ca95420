// The view settings: what every 3-D view reads when it draws (orientation
// triad, depth cueing, backing store, lighting, azimuth convention, the
// background, sketch and cueing colours). The views own them; the
// preferences keep them in the registry and the preferences dialog edits
// them, then tells the views (quandor::views::apply_settings).
//
// Main user-interface thread only; the value is plain and unlocked.
#pragma once

#include <cstdint>

struct ViewSettings {
  int view_axis = 1;                       // "View Axis": draw the orientation triad
  int cueing_front_scale = 0;              // "Cueing Front Scale": percent of depth where fog starts
  int cueing_back_scale = 100;             // "Cueing Back Scale": percent of depth where fog is complete
  int backing_store = 1;                   // "Backing Store": views keep a copy of their image
  int lighting = 0;                        // "Lighting": 0 one-sided, 1 two-sided
  int front_viewing_plane = 0;             // "Front Viewing Plane": azimuth convention 0 or 1
  std::int32_t background_color = 0;       // "Background Color": ColorWord (black)
  std::int32_t sketch_color = 0x02FFFF00;  // "Sketch Color": ColorWord
  std::int32_t cueing_color = 0;           // "Cueing Color": ColorWord (black)
  int depth_cueing = 0;                    // not stored: depth-cueing fog on
};

// The settings every view draws with (defaults until the preferences are
// loaded).
extern ViewSettings g_viewSettings;
