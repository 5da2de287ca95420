// Everything the structured drawing offers, in one include, for callers
// outside this folder that use several of its parts. New code includes what
// it uses: structured_drawing.h (the drawing routines), pipelines.h (the
// face-row and plane-pair pipelines and their test hooks), rows.h (rows and
// row workers) or cells.h (the case tables and flat normals).
#pragma once

#include "display/structured/cells.h"
#include "display/structured/pipelines.h"
#include "display/structured/rows.h"
#include "display/structured/structured_drawing.h"
