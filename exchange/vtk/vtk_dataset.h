// Datasets as VTK XML files and back: what File > Export VTK File and
// File > Import VTK File do, without a dialog, for the menu commands and
// for programs that write a dataset they made (the gridding program's
// --out).
//
// Forms: a structured dataset on evenly spaced axes becomes image data
// (.vti: origin, spacing and, for a grid turned or sheared by its matrix,
// direction), any other structured dataset a structured grid (.vts); a
// point dataset polydata of one vertex per point (.vtp); a surface
// polydata of its triangles (.vtp); a tetrahedral mesh an unstructured grid
// of tetrahedra (.vtu). Positions are written in working units (the places
// users type and see: map coordinates in feet by default), in double
// precision where the dataset stands (its origin added), so a model at map
// coordinates opens in place beside the other data of the site; reading
// turns them back into storage units. Without a coordinate system the
// units scale and shift each axis (image data spacing per axis: xy and z
// may differ); with one, its transform takes every place, and image data
// whose lattice the transform does not keep evenly spaced is not written
// as image data (kMsgVtkLatticeNotKept; a structured grid takes it) and is
// read as a structured grid of its converted points.
//
// Fields: each one a point-data array of its own name, number type and
// components (its order); the current field is marked as the active
// scalars. A float field's empty nodes (its void value, where it has one)
// are written as NaN. An integer field has no NaN: it keeps its type and
// its void value, and where it has empty nodes a UInt8 array
// "<name>_valid" beside it holds 1 for a node with a value and 0 for an
// empty one (as VTK's vtkValidPointMask does for a whole dataset), so the
// values stay exact and a reader can tell the empty nodes. A field with a
// multiplier is written as Float64 of its scaled values. Coordinate fields
// are not written (the positions are).
//
// Reading makes a new dataset of the same kind: image data a regular
// structured dataset (its direction, when not the axes, and a negative
// spacing go into the grid's matrix), a structured grid a curvilinear one,
// polydata a point dataset of its points, an unstructured grid of
// tetrahedra a tetrahedral mesh. Int64 and UInt64 arrays become Int32
// fields when every value fits, else Float64; NaN values stay (the model
// leaves them out of ranges); a "<name>_valid" array beside an integer
// array gives that field its empty nodes back and makes no field itself.
// Far from the storage origin a dataset keeps its places relative to an
// origin of its own (model/placement.h), and one beyond the reach of a
// place is refused.
#pragma once

#include <string>
#include <vector>

#include "exchange/vtk/vtk_file.h"

struct Dataset;

// Which way positions are converted.
enum class VtkUnitsWay { kToWorking, kToStorage };
// Converts points of 3 doubles in place between storage and working
// units: false when the transform fails on one.
bool VtkConvertPoints(std::vector<double>& points, VtkUnitsWay way);
// Converts the positions of file content in place: its points, or image
// data's origin, spacing and direction. False when a conversion fails or,
// for image data, when the converted lattice is not one (a coordinate
// system that bends or turns the axes unevenly).
bool VtkConvertPositions(VtkData& data, VtkUnitsWay way);

// The form a dataset is written in; false for a kind VTK files do not take.
bool VtkFormOf(const Dataset* dataset, VtkForm* form);
// The dataset as file content in `form` (the form of VtkFormOf, or a
// structured grid for any structured dataset), positions in working units:
// kStatusSuccess, kMsgVtkKindNotWritten, kMsgVtkLatticeNotKept (image data
// a coordinate system bends), or kStatusBadArgument when the working units'
// transform fails on a place.
VtkStatus VtkDatasetToData(const Dataset* dataset, VtkForm form, VtkData& out);
// Writes the dataset to `path`. The file name's extension chooses between
// image data and a structured grid for a regular dataset (".vts": a
// structured grid); an extension of another form is refused
// (kMsgVtkKindNotWritten), an unknown one or none takes the dataset's form.
// Image data a coordinate system bends is written as a structured grid,
// except to a ".vti" name (kMsgVtkLatticeNotKept, nothing written).
VtkStatus VtkWriteDataset(const Dataset* dataset, const std::string& path);

// A new dataset from file content, named `name` (a clash goes through the
// name-conflict question), current in the current workspace; `path` names
// its file. On failure nothing is made.
VtkStatus VtkDataToDataset(const VtkData& data, const std::string& name, const std::string& path, Dataset** made);
// Reads `path` and makes the dataset, named after the file without its
// folders and extension.
VtkStatus VtkImportDataset(const std::string& path, Dataset** made);
