// Design files attached to the scene as reference geometry.
//
// The one list of attached files (g_cadReferenceList) keeps, per file slot,
// the file's options (CadFileEntry) and the elements converted from it
// (CadElementGroup of CadReferenceElement): coloured polylines, polygons,
// triangle strips and fans that every 3-D view draws after the model and
// merges into its fit. The list also keeps what the options dialog works on
// between attaches (CadEditBlock): its mode, its working copy, the
// remembered saved options and the replace/add choice.
//
// The list is built and freed only here and by the element conversion
// (reference_convert.h); the views read it through views/views.h (the
// reference geometry the attach command registers there) and never change
// it.
// Main user-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/design/translator.h"
#include "shading/color_word.h"

// Status codes of the design-file paths (texts in the language library).
enum DesignFileStatus : int {
  kStatusDesignUnreadable = 28135,   // a design file could not be read through its component
  kStatusDesignNoFile = 28034,       // the file is missing or unreadable, or of no known kind
  kStatusDesignNotStarted = 28060,   // an export could not be started or completed
  kStatusDesignCancelled = 28435,    // the options dialog was cancelled
  kStatusDesignNoComponent = 28531,  // the design file's component cannot be created
};

// The eight option flags of a file entry, in entry order, each with the
// check box of the options dialog that sets it.
enum CadOptionFlag : int {
  kCadArcs = 0,         // 1091
  kCadCones = 1,        // 1093
  kCadCurves = 2,       // 1094
  kCadEllipses = 3,     // 1095
  kCadLines = 4,        // 1096
  kCadShapes = 5,       // 1098
  kCadLineStrings = 6,  // 1097
  kCadFill = 7,         // 1101
  kCadFlagCount = 8,
};

// Longest path a file entry keeps (characters, without the terminator).
inline constexpr std::size_t kCadPathMax = 255;

// One attached file's options. A new entry selects every level and has
// every flag set.
struct CadFileEntry {
  std::string path;
  // Level L (1..64) is bit (L-1) mod 16 of word (L-1) div 16.
  std::uint16_t level_mask[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  std::int32_t flags[kCadFlagCount] = {1, 1, 1, 1, 1, 1, 1, 1};
};

// GL primitives of the converted elements.
enum CadPrimitive : std::int32_t {
  kCadLineStrip = 3,
  kCadTriangleStrip = 5,
  kCadTriangleFan = 6,
  kCadPolygon = 9,
};

// One converted element. In triangle strips and fans every vertex takes
// two slots, its normal first and its position second; in the other
// primitives every slot is a position.
struct CadReferenceElement {
  std::int32_t primitive = kCadLineStrip;
  std::int32_t slot_count = 0;
  ColorWord color = 0;
  double line_width = 1.0;  // the design-file weight plus 1
  double box[6] = {};       // in the file's units, not scaled
  std::vector<double> vertices;  // 3 doubles per reserved slot
};

// The elements of one file slot.
struct CadElementGroup {
  double box[6] = {1e38, 1e38, 1e38, -1e38, -1e38, -1e38};
  std::int32_t element_count = 0;
  std::int32_t capacity = 0;
  // `capacity` records; the first element_count are filled.
  std::vector<CadReferenceElement> elements;
  // File units to drawing units; 1 once loaded (the elements are brought
  // to storage coordinates before they are converted).
  double scale = 1.0;
};

// What the options dialog works on; it outlasts the dialog, so the saved
// options of one attach are offered at the next.
struct CadEditBlock {
  std::int32_t edit_mode = 0;  // 0 default options, 2 saved options
  CadFileEntry edit_copy;
  // Grown with the slots; only the first is used: the remembered options.
  std::vector<CadFileEntry> option_records;
  std::int32_t add_mode = 0;  // 0 replaces the attached files, else adds
};

enum CadListState : std::int32_t {
  kCadListCreated = 1,    // no slots yet
  kCadListSlots = 2,      // slots, no geometry (or geometry freed)
  kCadListLoaded = 3,     // geometry loaded
  kCadListExtents = 4,    // extents computed
};

struct CadReferenceList {
  std::int32_t state = kCadListCreated;
  std::int32_t file_count = 0;
  std::vector<CadElementGroup> groups;  // one per file slot
  std::vector<CadFileEntry> files;      // one per file slot
  double extents[6] = {1e38, 1e38, 1e38, -1e38, -1e38, -1e38};
  CadEditBlock edit;
};

// The attached files; null until the first attach.
extern CadReferenceList* g_cadReferenceList;
// Raised by one after every successful attach, never lowered.
extern int CadReferenceAttachCount;

// A new list (state 1, no slots, empty extents): 28433, or 28094 (out null).
int CreateCadReferenceList(CadReferenceList** out);
// Adds a file slot (creating the list when there is none): an empty group,
// an empty entry and a default option record; state 2. 28433, or 28094
// after which the whole list is freed and *list is null.
int AddCadReferenceSlot(CadReferenceList** list);
// Frees the list and everything in it; *list becomes null. 28433.
int FreeCadReferenceList(CadReferenceList** list);
// Frees the geometry of every group of the global list (entries, option
// records and the file count stay); state 2. Nothing when there is no list.
int FreeCadReferenceGeometry();
// Frees the elements of one group (count and capacity 0).
void FreeCadElementGroup(CadElementGroup& group);
// Removes the newest slot with whatever it holds (the failure path of an
// attach): its group's elements are freed and the file count falls by one.
void DropNewestCadReferenceSlot(CadReferenceList* list);
// Replace mode after the newest slot loaded: it becomes the only slot,
// entry and group 0; the earlier files and their geometry are dropped.
void KeepOnlyNewestCadReferenceSlot(CadReferenceList* list);
// The list's extents from its groups' element boxes, each group's box
// multiplied by the group's scale; state 4. 28433. No slots: the state
// stays as it was.
int ComputeCadReferenceExtents(CadReferenceList* list);
// 1 with the global list's extents (minimum x, y, z, maximum x, y, z) when
// the list exists, is in state 4 and has a file and its groups; else 0
// and `out` untouched. The drawings may lie far from the storage origin:
// the double form keeps their places.
int GetCadReferenceExtents(double out[6]);
int GetCadReferenceExtents(float out[6]);

// The reader options of a file entry: its level mask, and the DGN element
// types its flags select (lines 3; line strings 4 and 12; shapes 6, 14 and
// 19; curves 11 and 27; ellipses 15; arcs 16; cones 23; fill selects none).
DesignReadOptions BuildDesignReadOptions(const CadFileEntry& entry);

// Loads the newest slot's file into its group through the access layer
// (reference_access.h: ReadDgnFile, ReadDxfFile, ReadDwgFile for DWG) and
// the element conversion (reference_convert.h). The elements are brought
// to storage coordinates through the working units before they are
// converted (DesignStorageMap), and the group's scale is 1: a DGN file's
// master units and the unit a drawing names ($INSUNITS) are working units
// converted by the unit table (taken as working units when it does not
// know one of the two names); a unitless drawing is taken as it stands.
// 28433; 28135 when the file cannot be read or its kind is unknown (what
// failed in LastDesignFileFailure()); 28094 when memory ran out while
// converting (the caller shows message 28470). No message box is shown.
int LoadCadReference(CadReferenceList* list);
