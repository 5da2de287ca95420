// The OpenCASCADE side of the outlines of chain_fixture.h: the same edges as
// an OpenCASCADE wire (segments, circular arcs, B-spline curves), offset with
// BRepOffsetAPI_MakeOffset, and the result's edges as tracks to sample. Only
// oracle tests and benchmarks include this; the library never links a peer.
#pragma once

#include <BRepAdaptor_Curve.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepOffsetAPI_MakeOffset.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>
#include <gp_Pnt.hxx>

#include <memory>

#include "tests/splinekit/composite/chain_fixture.h"
#include "tests/splinekit/intersect/peers.h"

namespace chainfx {

inline gp_Pnt occ_pnt(const P3 &p) { return gp_Pnt(p[0], p[1], p[2]); }

// The edges as one wire; each edge's ends are the previous edge's vertex, so
// the wire is closed exactly when the chain is.
inline TopoDS_Wire occ_wire(const std::vector<Seg> &segs) {
  BRepBuilderAPI_MakeWire mw;
  for (const Seg &s : segs) {
    TopoDS_Edge e;
    if (s.kind == Seg::Line) {
      e = BRepBuilderAPI_MakeEdge(occ_pnt(s.a), occ_pnt(s.b));
    } else if (s.kind == Seg::Arc) {
      // An arc running clockwise is the counter-clockwise circle about -z.
      const gp_Dir axis(0, 0, s.sweep >= 0 ? 1 : -1);
      gp_Circ circ(gp_Ax2(occ_pnt(s.c), axis), s.r);
      e = BRepBuilderAPI_MakeEdge(circ, occ_pnt(s.a), occ_pnt(s.b));
    } else {
      OwnedCurve rec(s.order, s.knots, s.poles, s.weights);
      e = BRepBuilderAPI_MakeEdge(peers::occt3d(rec.cv));
    }
    mw.Add(e);
  }
  return mw.Wire();
}

// BRepOffsetAPI_MakeOffset of the wire at d (positive outward for a closed
// counter-clockwise wire); the result's edges, or nothing when it fails.
struct OccOffset {
  bool done = false;
  int edges = 0;
  TopoDS_Shape shape;
};
inline OccOffset occ_offset(const TopoDS_Wire &w, double d, GeomAbs_JoinType join) {
  OccOffset r;
  BRepOffsetAPI_MakeOffset off(w, join);
  off.Perform(d);
  if (!off.IsDone()) return r;
  r.done = true;
  r.shape = off.Shape();
  for (TopExp_Explorer ex(r.shape, TopAbs_EDGE); ex.More(); ex.Next()) ++r.edges;
  return r;
}

inline std::vector<Track> occ_tracks(const TopoDS_Shape &shape) {
  std::vector<Track> t;
  for (TopExp_Explorer ex(shape, TopAbs_EDGE); ex.More(); ex.Next()) {
    auto c = std::make_shared<BRepAdaptor_Curve>(TopoDS::Edge(ex.Current()));
    t.push_back({[c](double u) {
                   const gp_Pnt p = c->Value(u);
                   return P3{p.X(), p.Y(), p.Z()};
                 },
                 c->FirstParameter(), c->LastParameter()});
  }
  return t;
}

}  // namespace chainfx
