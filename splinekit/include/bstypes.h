/* splinekit - basic types and records of the B-spline library.
 *
 * Every integer field has the same width on every platform: 16-bit values are
 * TRVshort, 32-bit values are TRVlong (a plain C "long" is 64 bits on Linux and
 * must never appear in a record or an interface of this library).
 *
 * Rational poles are stored multiplied by their weights (homogeneous form); the
 * Cartesian pole is (x/w, y/w, z/w).
 */
#ifndef SPLINEKIT_BSTYPES_H
#define SPLINEKIT_BSTYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t TRVshort;    /* 16-bit signed */
typedef int32_t TRVlong;     /* 32-bit signed */
typedef int16_t TRVboolean;  /* flag: 1 true, 0 false */
typedef int32_t BSrc;        /* return code: 0 success */

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* Fixed-capacity arrays for local use (101 poles, order up to 16). */
typedef double TRVpoint[3];
typedef double TRVvector[3];
typedef double TRVpoles[101][3];
typedef double TRVweights[101];
typedef double TRVknots[117];

/* A B-spline curve. order = degree + 1; num_knots = num_poles + order. */
typedef struct TRVbsp_curve {
  TRVshort order;
  TRVboolean periodic;
  TRVboolean non_uniform;
  TRVlong num_poles;
  double *poles;          /* num_poles x 3 */
  TRVlong num_knots;
  double *knots;          /* num_knots, non-decreasing */
  TRVboolean rational;
  double *weights;        /* num_poles when rational, else NULL */
  TRVboolean planar;
  TRVboolean phy_closed;
  TRVshort num_boundaries;
  double *bdrys;          /* num_boundaries (start, end) parameter pairs */
} TRVbsp_curve;

/* One boundary loop of a surface: num_points (u, v) pairs. */
typedef struct TRVbsp_bdry_pts {
  TRVlong num_points;
  double *points;
} TRVbsp_bdry_pts;

/* A tensor-product B-spline surface. Pole (i, j) is entry j * u_num_poles + i. */
typedef struct TRVbsp_surface {
  TRVshort u_order, v_order;
  TRVboolean u_periodic, v_periodic;
  TRVboolean u_non_uniform, v_non_uniform;
  TRVlong u_num_poles, v_num_poles;
  double *poles;          /* u_num_poles x v_num_poles x 3 */
  TRVlong u_num_knots;
  double *u_knots;
  TRVlong v_num_knots;
  double *v_knots;
  TRVboolean rational;
  double *weights;        /* u_num_poles x v_num_poles or NULL */
  TRVboolean planar;
  TRVboolean u_phy_closed, v_phy_closed;
  TRVboolean pos_orient;
  TRVboolean on_off;
  TRVshort num_boundaries;
  TRVbsp_bdry_pts *bdrys;
} TRVbsp_surface;

/* Power- or Bezier-basis coefficients of degree up to 15; row i holds
 * (x, y, z, weight) of coefficient i. */
typedef double BSpoly[16][4];

/* One entry of the error log. */
typedef struct BSroutine_name {
  char name[20];  /* not zero-terminated when the name has 20 characters */
  BSrc rc;
} BSroutine_name;

/* The list of blocks tracked at debug level 20. */
typedef struct BSlsalloc {
  TRVlong nbmax;   /* capacity */
  TRVlong number;  /* entries in use */
  void **list;     /* data addresses handed to the callers */
} BSlsalloc;

/* Elements of the generic sort. */
typedef struct BSblock_point {
  int point_id;
  void *block_ptr;  /* an intersection block record */
} BSblock_point;

typedef union BSsort_element {
  double *d_ptr;
  BSblock_point block_point;
  BSblock_point block_overlap[2];
} BSsort_element;

#ifdef __cplusplus
}
#endif

#endif
