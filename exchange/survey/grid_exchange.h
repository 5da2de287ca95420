// Grid datasets written to and rebuilt from survey files.
//
// The export writes the nodes of a structured grid (or the points of a
// point grid) as one POINTS block: a record per node with its coordinates in
// working units as EASTING, NORTHING and ELEVATION and the values of chosen
// attribute fields as user fields, in a chosen order, preceded by attribute
// records (the grid kind, the node counts, the slab axis and the loop
// order) from which the import rebuilds the grid. Grid axes are numbered
// after the index letters: axis 0 is I (the slowest dimension, N3), axis 1
// is J (N2), axis 2 is K (the fastest, N1); node (i, j, k) has the linear
// index (i x N2 + j) x N1 + k. A range of slabs along one axis is written;
// the other two run over all their nodes, the higher-numbered outside when
// the inner-order flag is 0, the lower-numbered when it is 1.
//
// The attribute names and kind texts are the same English words in every
// language (messages 28318-28346 of the bundle, with these words built in),
// so files travel between languages.
//
// The export writes beside its target and renames the file over it only
// when every record was written; a failure leaves the previous file as it
// was. The import checks the counts against the file's size and the memory
// budget before it allocates, and keeps no dataset when the file does not
// fill the grid.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct Dataset;
struct Field;

// Texts of the survey exchange (message ids of the language bundle).
enum SurveyExchangeText : int {
  kTextSurveyMeshKind = 28318,        // kind value of a tetrahedral mesh
  kTextSurveyComment = 28319,         // first words of the file's comment
  kTextSurveyKindName = 28320,        // name of the kind attribute
  kTextSurveyStructuredKind = 28326,
  kTextSurveyLinearKind = 28331,
  kTextSurveySurfaceKind = 28336,
  kTextSurveyLowerOuter = 28337,      // loop order with the lower-numbered axis outside
  kTextSurveyCountI = 28338,          // name of the node count along axis 0
  kTextSurveySlabAxis = 28339,
  kTextSurveyCountJ = 28340,
  kTextSurveyCountK = 28341,
  kTextSurveyLoopOrder = 28343,       // name of the loop-order attribute
  kTextSurveyHigherOuter = 28344,
  kTextSurveyPointKind = 28346,
};

// Messages of the survey exchange.
enum SurveyExchangeMessage : int {
  kMsgSurveyMeshRefused = 28040,      // a tetrahedral mesh cannot be exported
  kMsgSurveyTooFewRecords = 28348,    // %1 point records for %2 nodes
  kMsgSurveyStructuredOnly = 28456,   // the file describes no structured grid
  kMsgSurveyNotWritable = 28466,      // %1 = the path
  kMsgSurveyNodesMerge = 28780,       // %1 line, %2 the point, %3 the axis of the neighbour
};

// The text of one of the survey texts: the bundle's, or the built-in word
// when the bundle has none.
std::string SurveyExchangeText(int id);

struct AdfExportOptions {
  int slab_axis = 2;          // 0, 1 or 2
  int first = 0, last = 0;    // inclusive node range along the slab axis
  int inner_order = 0;        // 0: the higher-numbered other axis outside; 1: the lower
  int grid_type = 0;          // the dataset's grid type
  std::string file_name;
  int attribute_count = 0;    // attribute fields of the dataset
  int x_order = 1, y_order = 2, z_order = 3;  // 0: not written; 1-3: position among the coordinates
  std::vector<int> attribute_orders;          // per attribute field: 0 not written, 1.. position
};

// The dataset's attribute fields (fields that are not coordinate fields),
// in field order.
std::vector<Field*> AdfAttributeFields(Dataset* dataset);

// Writes the dataset to options.file_name. Status (also through `status`):
// 28433; 28040 for a tetrahedral mesh, 28034 for another grid type without
// nodes to write or a slab range outside the grid, 28094 when memory runs
// out, 28466 when the file could not be written (`detail`, when given,
// receives the writer's message). Nothing is shown.
int ExportDatasetToAdf(Dataset* dataset, const AdfExportOptions& options, int* status,
                       std::string* detail = nullptr);

struct AdfImportSettings {
  bool header_read = false;
  int grid_kind = 0;                // 0 structured grid; 3 mesh; 4 point grid
  int slab_axis = 0;
  int counts[3] = {0, 0, 0};        // node counts along axes 0, 1, 2
  // A count the header gives as a whole number too large for a grid, as
  // written (its count above is then 0); empty otherwise.
  std::string oversized_counts[3];
  std::vector<std::pair<std::string, std::string>> user_attributes;
  int inner_order = 0;
  bool x_present = false, y_present = false, z_present = false;
  int user_fields = 0;              // user fields of the point format
  std::string file_name, dataset_name, description;
  std::string xy_unit, z_unit;
  double xy_factor = 1.0, z_factor = 1.0;
  // The control attributes the header lacks (nodes_along_i, _j, _k,
  // slab_axis), in that order, whether a point format was met, and the
  // line at which the file ended when the header ran to its end.
  std::vector<std::string> missing_attributes;
  bool format_seen = false;
  int end_line = 0;
};

// Reads the header of settings->file_name (units, attributes, the point
// format). 28433 (also for an empty file name, when nothing is read), or
// 28034 when the file cannot be opened or a header record stops the reader
// (`detail` receives the reader's message).
int ReadAdfImportHeader(AdfImportSettings* settings, std::string* detail = nullptr);

// Builds the dataset the file describes (reading the header first when it
// has not been read), adds it to the workspace (made when there is none)
// and makes it current. Status (also through `status`): 28433; 28456 for a
// mesh or point-grid file (shown in the status bar); 28034 for a count too
// large for a grid (`detail` names it), counts below 1, a slab axis outside
// 0-2, counts the file cannot hold, a header that ends with the file (cut
// short: `detail` says where and what is missing), records the reader refuses, a value that is not a number, records that
// carry more values than the grid has fields, a points block that does
// not end after the grid's last node, or neighbouring nodes that the file
// tells apart but that become one point in the dataset's single-precision
// coordinates (`detail`: why and at which line); 28348 when the file holds fewer records than the grid
// has nodes (`detail`: the formatted message); 28094 when the grid exceeds
// the memory budget or memory runs out; 28031 when the name question is
// cancelled. On failure no dataset is kept.
int ImportAdfDataset(AdfImportSettings* settings, int* status, std::string* detail = nullptr);
