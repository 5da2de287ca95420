// The volume of a tetrahedral-mesh dataset and the volume integral of one
// of its fields: each tetrahedron contributes the magnitude of its
// determinant (whatever the order of its nodes) times |det M| / 6, M the
// upper-left 3x3 part of the mesh's grid matrix, and the mean of the field
// at its four nodes times that volume.
#pragma once

struct Dataset;

// Sets *volume and *weighted (in storage units); the weighted integral is
// formed when `weighting` is non-zero and slot `field_index` holds a field
// (0 otherwise). Tetrahedra naming nodes outside the mesh are skipped; a
// dataset that is not a mesh measures 0.
void ComputeMeshVolume(int weighting, const Dataset* mesh, int field_index, double* volume, double* weighted);
