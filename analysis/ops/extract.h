// Sub-volume extraction: a block of nodes of a structured-grid dataset
// copied (node coordinates and every attribute field) into a new dataset.
//
// Index ranges are inclusive and counted as the grid stores them: first1 ..
// last1 along dims[0] (k, fastest), first2 .. last2 along dims[1] (j),
// first3 .. last3 along dims[2] (i, slowest), as an IndexBlock holds them.
#pragma once

struct Dataset;

struct SubVolumeRequest {
  const char* name = nullptr;         // name of the new dataset (must be unique)
  const char* description = nullptr;  // its description (may be null)
  int first1 = 0, last1 = 0;
  int first2 = 0, last2 = 0;
  int first3 = 0, last3 = 0;
};

// Builds the new dataset from the block and makes it current, flagged as
// derived and unsaved (empty volume-file name). Attribute fields arrive as
// 32-bit floats with their name, units, description and component count;
// void sentinels stay void (VOID flag and void value carried), the
// multiplier is applied on the way (the new values are the scaled ones).
// Coordinate fields are appended after the copied ones.
//
// Returns kStatusSuccess; kStatusBadArgument for a dataset without a
// structured grid or an empty, inverted or out-of-grid block (nothing is
// made); kStatusNoMemory when the new grid and fields exceed the memory
// budget (checked before anything is allocated) or memory runs out;
// kStatusNameExists when a dataset of that name exists (the model shows
// it). On every failure the workspace is left as it was. `status` (when
// given) receives the same code.
int ExtractSubVolume(Dataset* dataset, const SubVolumeRequest& request, int* status = nullptr);
