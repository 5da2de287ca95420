// Geometry of design-file elements, as the reference conversion samples it:
// boxes (minimum x, y, z, then maximum x, y, z), the ends of a line, points
// of ellipses and arcs, points and surface normals of cones, and vector
// normalisation. All in closed form on the typed element records of
// exchange/design/translator.h, in the file's units.
//
// Every function returns 0 on success and non-zero when the geometry
// cannot be evaluated (a degenerate or non-finite element); outputs are
// then left as they were.
//
// The conversion calls them through the table design_geometry(), so tests
// can make single evaluations fail.
#pragma once

#include "exchange/design/translator.h"

int DesignLineBox(const DesignLine& line, double box[6]);
int DesignLineEnds(const DesignLine& line, DesignPoint* first, DesignPoint* second);
int DesignPointListBox(const DesignPointList& list, double box[6]);
// A B-spline curve lies in the convex hull of its poles: the poles' box
// (of a spline given by fit points, the box of the poles of the curve drawn
// through them, exchange/design/reference/reference_spline.h).
int DesignSplineBox(const DesignSpline& spline, double box[6]);
// The whole ellipse (start and sweep are not looked at).
int DesignEllipseBox(const DesignEllipse& ellipse, double box[6]);
// The point of the ellipse at `degrees` from its first axis.
int DesignEllipsePoint(const DesignEllipse& ellipse, double degrees, DesignPoint* point);
// The arc from its start through its sweep.
int DesignArcBox(const DesignEllipse& arc, double box[6]);
// The arc's point at parameter t (0 its start, 1 its end).
int DesignArcPoint(const DesignEllipse& arc, double t, DesignPoint* point);
// The union of the boxes of a complex element's components.
int DesignComplexBox(const DesignComplex& complex, double box[6]);
// A cone is the hull of its two end circles: the union of their boxes.
int DesignConeBox(const DesignCone& cone, double box[6]);
// The point of the cone's side at axial distance `axial` from end 0
// (towards end 1) and angle `radians`, with the side's outward unit normal.
int DesignConePoint(const DesignCone& cone, double axial, double radians, DesignPoint* point, DesignPoint* normal);
// (x, y, z) scaled to unit length.
int DesignNormalise(DesignPoint* out, double x, double y, double z);

struct DesignGeometryFunctions {
  int (*line_box)(const DesignLine&, double[6]) = DesignLineBox;
  int (*line_ends)(const DesignLine&, DesignPoint*, DesignPoint*) = DesignLineEnds;
  int (*point_list_box)(const DesignPointList&, double[6]) = DesignPointListBox;
  int (*spline_box)(const DesignSpline&, double[6]) = DesignSplineBox;
  int (*ellipse_box)(const DesignEllipse&, double[6]) = DesignEllipseBox;
  int (*ellipse_point)(const DesignEllipse&, double, DesignPoint*) = DesignEllipsePoint;
  int (*arc_box)(const DesignEllipse&, double[6]) = DesignArcBox;
  int (*arc_point)(const DesignEllipse&, double, DesignPoint*) = DesignArcPoint;
  int (*complex_box)(const DesignComplex&, double[6]) = DesignComplexBox;
  int (*cone_box)(const DesignCone&, double[6]) = DesignConeBox;
  int (*cone_point)(const DesignCone&, double, double, DesignPoint*, DesignPoint*) = DesignConePoint;
  int (*normalise)(DesignPoint*, double, double, double) = DesignNormalise;
};
// The functions the conversion calls (tests replace entries and put the
// defaults back with `= DesignGeometryFunctions{}`).
DesignGeometryFunctions& design_geometry();
