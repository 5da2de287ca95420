// Resampling of a structured-grid dataset into a new one with other node
// counts: every n-th node (mode 0), block means (1), nodes inserted between
// the existing ones (2) or interpolation to a chosen count (3). Coordinates
// and every attribute field are resampled alike.
//
// Axes are numbered after the grid dimensions: axis 0 is dims[0] (fastest),
// axis 2 dims[2] (slowest).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Dataset;
struct Field;
struct StructuredGrid;

enum ResampleMode : int {
  kResampleEveryNth = 0,
  kResampleBlockAverage = 1,
  kResampleInsertNodes = 2,
  kResampleNodeCount = 3,
};

// The one set of resampling settings of the program, kept between runs of
// the dialog (ResampleState()).
struct ResampleSettings {
  std::uint8_t mode = kResampleNodeCount;
  int factor[3] = {1, 1, 1};      // step, block size, nodes inserted or new count, per axis
  int enabled[3] = {1, 1, 1};     // 0: the axis keeps its nodes
  int newCount[3] = {1, 1, 1};
  double blockWeight = 1.0;       // 1 / (f0 f1 f2) in mode 1, else 1
  Dataset* sourceDataset = nullptr;
  StructuredGrid* sourceGrid = nullptr;
  int newLast[3] = {0, 0, 0};
  int sourceLast[3] = {0, 0, 0};

  // Back to the state at program start (no source).
  void reset() { *this = ResampleSettings{}; }
};

ResampleSettings& ResampleState();

// Takes `dataset` as the source: with a structured grid it becomes the
// source, mode 3 with every axis enabled and the factors equal to the
// source counts; any other dataset (or none) clears the source, so that no
// earlier grid can be used. True when a source was taken.
bool SetResampleSource(ResampleSettings& settings, Dataset* dataset);
// Sets the mode and every factor to the mode's neutral value (1, 1, 0, the
// source count), then UpdateResampleCounts.
void SetResampleMode(ResampleSettings& settings, int mode);
// Clamps each factor to its mode's range (a disabled axis takes the neutral
// value), computes the new counts and the block weight. An axis with one
// source node keeps one node in every mode. Without a source nothing changes.
void UpdateResampleCounts(ResampleSettings& settings);

// The source position of every new node along one axis: node n reads source
// node s[n] and, in modes 2 and 3, lies a[n] / M of the way to the next one
// (M = new count - 1). Built by integer stepping, no division per node.
struct ResampleAxisSteps {
  std::vector<int> s;
  std::vector<int> a;
  int M = 0;
};
ResampleAxisSteps ResampleSourcePositions(const ResampleSettings& settings, int axis);

// What a sampler reads: a coordinate array of a grid (field null) or a
// field's component.
struct ResampleSource {
  const StructuredGrid* grid = nullptr;
  int axis = 0;                 // coordinate array x, y, z
  const Field* field = nullptr;
  int component = 0;
  int order = 1;
  const ResampleSettings* settings = nullptr;
  int M[3] = {0, 0, 0};         // new count - 1 per axis (the remainders' divisor)
  // A field with void values: a sample that reads a node holding
  // `void_read` (the void value as the accessor returns it) is void itself.
  bool has_void = false;
  double void_read = 0.0;
};

// A sampler: the value at source node (s[0], s[1], s[2]) with remainders a[].
using ResampleSampler = double (*)(const ResampleSource& source, const int s[3], const int a[3]);

double PointSampleCoord(const ResampleSource& source, const int s[3], const int a[3]);
double BoxAverageCoord(const ResampleSource& source, const int s[3], const int a[3]);
double InterpolateCoord(const ResampleSource& source, const int s[3], const int a[3]);
double PointSample(const ResampleSource& source, const int s[3], const int a[3]);
double BoxAverage(const ResampleSource& source, const int s[3], const int a[3]);
double InterpolateValue(const ResampleSource& source, const int s[3], const int a[3]);

// Coordinates by mode (0-3), values by 4 + mode.
extern const ResampleSampler ResampleSamplerTable[8];

// Fills the new grid's coordinate arrays (one sample per array element).
void ResampleGeometry(StructuredGrid* to, const StructuredGrid* from, const ResampleSettings& settings);
// Fills every value of the new field from the source field. A block mean or
// an interpolation that reads a void node (one with a weight in the sample)
// gives the void value: voids are never blended into their neighbours.
void ResampleField(Field* to, const Field* from, const ResampleSettings& settings);

// Makes the new dataset from the settings' source and makes it current,
// flagged as derived and unsaved. kStatusSuccess; kStatusBadArgument
// without a structured source grid; kStatusNameExists when the name is
// taken (the model shows it); kStatusNoMemory when the new grid would have
// more nodes than a grid holds (INT_MAX) or the new dataset would exceed
// the memory budget (both checked before allocating; *reason, when given,
// then says which, with the numbers, for the user) or memory runs out.
// On failure the workspace is as it was.
int BuildResampledDataset(const char* name, ResampleSettings& settings = ResampleState(),
                          std::string* reason = nullptr);

namespace quandor::analysis::ops::testing {
// Lets the plain float path use the wider registers where the processor has
// them (the default) or not, so that tests can compare both ways.
void set_resample_wide_registers(bool allowed);
}  // namespace quandor::analysis::ops::testing
