// Where a grid stands: the one place of the arithmetic between a grid's own
// single-precision coordinates and the storage coordinates of the scene.
//
// A grid keeps its node coordinates and its box in floats relative to its
// origin, a storage point held in double precision (Grid::origin), and its
// matrix M (row-major, translation in elements 3, 7, 11) in floats with the
// part of the translation floats cannot hold in Grid::shift. Node
// coordinates p stand at
//   storage = origin + shift + M p.
// A grid near the storage origin has the origin 0, so that its coordinates
// are storage coordinates, as they always were (and as every volume file of
// earlier versions holds them). A grid farther out than kNearReach times
// its size takes the low corner of its coordinates as its origin when it
// is made from numbers that carry more than floats (text files, samples,
// typed boxes): its floats then carry its own extent only, to about 6e-8 of
// its size, wherever it lies. The shift is 0 until the grid is moved,
// turned or scaled far from where its coordinates put it.
//
// The views draw with the vertical exaggeration e applied to the grid's
// coordinates before M (and to the origin); with E = diag(1, 1, e) a node
// stands in the scene at
//   scene = E origin + shift + M E p.
//
// Boxes here are in the grid box order (xmin, xmax, ymin, ymax, zmin, zmax)
// unless said otherwise.
#pragma once

#include <cstdint>
#include <string>

struct Grid;

// Up to this many sizes from the storage origin a grid keeps the origin 0:
// there floats keep a coordinate to 1e-6 of the grid's size.
inline constexpr double kNearReach = 16.0;
// How far from the storage origin a grid may stand, in sizes: its place is
// kept in double precision to 1e-6 of its size up to here (a double keeps
// a number to about 1.1e-16 of it, and a place takes a few roundings).
inline constexpr double kPlaceReach = 1e9;

// The size a box counts with: its largest side, or 1 storage unit when it
// has none (a single point) or the sides are not finite.
double VMplace_size(const double low[3], const double high[3]);
// The farthest a box's corners lie from the storage origin along an axis.
double VMplace_distance(const double low[3], const double high[3]);
// The origin a grid (or a view) whose coordinates span low..high takes:
// 0 when the box lies within kNearReach of its size from the storage
// origin, else `low`. True when the origin is not 0.
bool VMplace_origin_for(const double low[3], const double high[3], double origin[3]);
// Whether a box lies within kPlaceReach of its size from the storage origin
// (a single point, which has no size to keep, lies within it anywhere).
bool VMplace_within_reach(const double low[3], const double high[3]);
// The check of what an import is about to make (the coordinates of its
// nodes span low..high, storage units): kStatusSuccess, or
// kStatusBeyondReach with the message's text in *why (the farthest
// coordinate and the extent in working units).
int VMplace_check_reach(const double low[3], const double high[3], std::string* why);
// The same for a grid as it stands: its own coordinates span low..high
// and stand at origin + matrix c (matrix row-major, in double precision,
// translation in elements 3, 7, 11). The extent counted is the lattice's
// as the matrix turns and scales it (not the difference of the places,
// which a place far beyond reach rounds away), the distance the farthest
// coordinate of the places: what a volume file or an exchange file's
// transform puts far out is held to the reach an import of the same places
// as coordinates is held to. kStatusSuccess or kStatusBeyondReach (a place
// that is not a finite number too), with the text in *why.
int VMplace_check_placed_reach(const double origin[3], const double matrix[16], const double low[3],
                               const double high[3], std::string* why);
// A place as single-precision numbers relative to `origin` hold it, each
// coordinate the shortest decimal of its float (VMfloat_decimal) plus the
// origin: what is shown of a place found in a view (the pointer's), with
// the digits the view's own numbers carry and no binary tail.
void VMplace_round(const double origin[3], const double place[3], double out[3]);

// storage = origin + shift + M local.
void VMgrid_place(const Grid* grid, const double local[3], double storage[3]);
// The same seen from the storage point `base`: (origin - base) + shift +
// M local, the difference of the two points taken first, so that a frame
// at the grid's origin gets the grid's own numbers (a work in a frame of
// its own, such as the gridding of samples, stays with small numbers).
void VMgrid_place_from(const Grid* grid, const double base[3], const double local[3], double out[3]);
// The place of node `node`, its coordinates taken as the decimals they
// were written as (VMfloat_decimal): what the program reports and writes
// for the node.
void VMgrid_node_place(const Grid* grid, std::uint64_t node, double storage[3]);
// The grid coordinates at a storage point (M inverted); false, and local
// set to storage - origin - shift, when M cannot be inverted.
bool VMgrid_unplace(const Grid* grid, const double storage[3], double local[3]);
// The grid's box carried through its place, z exaggerated by e as the
// views draw it: the extents of E origin + shift + M E corner.
void VMgrid_scene_box(const Grid* grid, double e, double out[6]);
// The same at e = 1: the storage box.
void VMgrid_storage_box(const Grid* grid, double out[6]);
// The storage point the grid's scene places are taken from with the
// exaggeration e: E origin + shift (what the grid matrix adds to).
void VMgrid_scene_base(const Grid* grid, double e, double out[3]);
// M, origin and shift of `from` (with the combined matrix) into `to`.
void VMcopy_grid_placement(Grid* to, const Grid* from);

// The grid matrix in double precision (M with the shift in its
// translation), and setting it from one: its elements become M's floats
// and what the translation loses to them the shift, so that the grid
// stands where `m` puts it to double precision.
void VMgrid_matrix(const Grid* grid, double m[16]);
void VMgrid_set_matrix(Grid* grid, const double m[16]);
// A matrix that takes coordinates as the places they stand for (origin
// added) to storage, as the grid keeps it relative to its origin:
// T(-origin) A T(origin); and back: T(origin) M T(-origin).
void VMplace_relative_matrix(const double origin[3], const double absolute[16], double relative[16]);
void VMplace_absolute_matrix(const double origin[3], const double relative[16], double absolute[16]);
// The same on a matrix and shift of their own (the pieces a grid keeps).
void VMjoin_matrix(const float matrix[16], const double shift[3], double m[16]);
void VMsplit_matrix(const double m[16], float matrix[16], double shift[3]);

// Files --------------------------------------------------------------------
// A volume file keeps a grid's coordinates and box relative to its origin
// and, for a grid with an origin or a shift, the origin and the matrix in
// double precision beside the single-precision matrix of the format, which
// then holds the matrix with the origin added as near as floats come: a
// reader that knows no origin places the grid there (to a float's
// precision).

// Whether a grid needs that: its origin or shift is not 0.
bool VMgrid_is_placed(const Grid* grid);
// That single-precision matrix: T(origin) times the matrix.
void VMplace_file_transform(const double origin[3], const double matrix[16], float transform[16]);
// Takes a file's origin and matrix when the file's single-precision
// matrix is the one VMplace_file_transform gives for them (else the file
// was changed by a writer that knew no origin, and its matrix holds);
// without them (has_origin false) or then, origin 0 and the file's matrix.
void VMplace_from_file(const float transform[16], bool has_origin, const double file_origin[3],
                       const double file_matrix[16], double origin[3], double matrix[16]);
