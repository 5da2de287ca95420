// B-spline curves of design files as the reference geometry draws them:
// the curve an element stands for, and the polyline it is drawn as.
//
// The curve of a spline element (exchange/design/translator.h):
// - poles with the whole knot vector (order + pole count values, as a DXF
//   SPLINE gives it): that vector, the curve running from knot order - 1 to
//   knot pole count;
// - poles of a closed curve without that vector (a closed DGN curve):
//   periodic, the first order - 1 poles following the last again, over the
//   interior knots of one period when the file gives pole count - 1 of
//   them, else over uniform knots;
// - poles with pole count - order interior knots in [0, 1] (an open DGN
//   curve): those knots, clamped at both ends;
// - poles with any other knots (none, or knots that do not fit): uniform
//   knots clamped at both ends;
// - weights, one a pole and all positive: a rational curve (other weights
//   are left out);
// - fit points alone (a DXF SPLINE drawn through points): the cubic that
//   CAD programs draw through them: chord-length parameters, a knot at
//   every fit point, and at each end the given tangent direction (with the
//   length of the fit points' polygon as its speed) or, without one, a
//   second derivative of zero; a closed one runs through its first point
//   again with the same tangent and curvature there (periodic).
//
// The polyline is the B-spline library's chord-height tessellation
// (BSchtptstco with BSchtptstcv's options, over the curve's knot range)
// with a chord height of kDesignCurveChordHeight times the diagonal of the
// curve's pole box, so that it stays that close to the curve whatever the
// units of the drawing (but never finer than 1e-12 of its largest pole
// coordinate, which doubles could not resolve). A curve that would then
// take more than 4096 points and 16 more for each pole (a file of many
// sharply turning poles) is drawn with a coarser chord height, so that a
// small file cannot ask for a drawing of gigabytes. A curve the
// tessellation refuses (an order above 16) is sampled evenly instead, at
// most 8 points per order in every knot span.
#pragma once

#include <vector>

#include "exchange/design/translator.h"

// Results of the functions below.
inline constexpr int kDesignCurveDone = 0;
// No curve: fewer than two poles, or fewer than two distinct fit points.
inline constexpr int kDesignCurveUnusable = 1;
inline constexpr int kDesignCurveNoMemory = 2;

// The chord height of the drawn polyline, relative to the curve's size.
inline constexpr double kDesignCurveChordHeight = 1e-4;

// A B-spline curve: `order`, the Euclidean poles, poles + order knots
// (non-decreasing, the curve running from knot order - 1 to knot pole
// count), and no weights or one positive weight a pole.
struct DesignSplineCurve {
  int order = 0;
  std::vector<DesignPoint> poles;
  std::vector<double> knots;
  std::vector<double> weights;
};

// The curve that `spline` stands for (above).
int DesignSplineToCurve(const DesignSpline& spline, DesignSplineCurve* curve);

// The points `spline` is drawn through, in order: its chord-height
// tessellation (a curve whose poles all coincide gives that one point).
int DesignSplinePoints(const DesignSpline& spline, std::vector<DesignPoint>* points);
