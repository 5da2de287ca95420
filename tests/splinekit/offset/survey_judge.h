// The judge of the open-curve survey (SURVEY_OPEN defined) or of the
// closed-curve survey, with their helpers, for the surveys that draw their
// own curves and judge them the same way. Their mains are renamed away.
#pragma once

#define main survey_judge_unused_main
#ifdef SURVEY_OPEN
#include "tests/splinekit/offset/survey_open_offsets.cpp"
#else
#include "tests/splinekit/offset/survey_closed_offsets.cpp"
#endif
#undef main

namespace survey {
#ifdef SURVEY_OPEN
constexpr bool kClosedCurves = false;
#else
constexpr bool kClosedCurves = true;
#endif
}  // namespace survey
