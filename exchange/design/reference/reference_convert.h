// Conversion of design-file elements into reference geometry: polylines for
// lines, line strings, arcs, B-spline curves and complex chains, closed
// outlines for shapes, polygons for complex shapes and (with fill)
// ellipses, and for a cone a triangle strip of its side with a triangle fan
// for each cap.
//
// Positions are multiplied by the group's scale; element boxes stay in the
// file's units (the extents apply the scale). Geometry is evaluated through
// design_geometry() (exchange/design/reference/reference_geometry.h); a
// B-spline curve is drawn through its chord-height tessellation
// (exchange/design/reference/reference_spline.h), in a chain or shape too.
//
// A shape (6) is drawn as its closed outline, as a line string is drawn:
// the design-file export writes its triangles as shapes, so an exported
// scene attached again shows them. Types 11 (curve), 19 (solid) and all
// others without a converter below are skipped.
#pragma once

#include "exchange/design/reference/reference_list.h"
#include "exchange/design/translator.h"

// Converts one element of a design file (DGN or DXF: the readers of both
// type their elements by the DGN numbering) into the group: 28433 (also
// for skipped types), or 28094 when memory ran out (the elements
// converted before stay; the partly built one does not count).
int ConvertDesignElement(const TranslatorElement& element, double scale, int fill, CadElementGroup& group);
// The same conversion under its historical name (the elements of every
// design-file kind, not only DGN).
inline int ConvertDgnElement3d(const TranslatorElement& element, double scale, int fill, CadElementGroup& group) {
  return ConvertDesignElement(element, scale, fill, group);
}

// Makes room for one more element with `slots` vertex slots at index
// element_count (the count rises only once a converter filled it); the
// element array grows in steps of 500. 28433 or 28094.
int ReserveReferenceElement(CadElementGroup& group, int slots);

int ConvertLineElement(const TranslatorElement& element, double scale, CadElementGroup& group);
int ConvertLineStringElement(const TranslatorElement& element, double scale, CadElementGroup& group);
int ConvertShapeElement(const TranslatorElement& element, double scale, CadElementGroup& group);
int ConvertComplexChainElement(const TranslatorElement& element, double scale, CadElementGroup& group);
int ConvertComplexShapeElement(const TranslatorElement& element, double scale, CadElementGroup& group);
int ConvertEllipseElement(const TranslatorElement& element, double scale, CadElementGroup& group);
int ConvertArcElement(const TranslatorElement& element, double scale, CadElementGroup& group);
int ConvertConeElement(const TranslatorElement& element, double scale, CadElementGroup& group);
int ConvertCurveElement(const TranslatorElement& element, double scale, CadElementGroup& group);
