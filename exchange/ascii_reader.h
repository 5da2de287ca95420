// The ASCII exchange reader: reads an ASCII exchange file (format in
// model/ascii_exchange.h) and writes its first dataset with all its
// attributes as one object of a new volume file.
//
// The parser hands what it reads to a sink as it goes: the object when the
// "dataset" line has been read, the geometry when the first "attribute"
// keyword ends the dataset section, and each attribute after its data
// block. `AsciiImport` uses a sink that writes the volume file through the
// volume-file layer; `AsciiMemorySink` keeps everything in memory (tests,
// the fuzz target).
//
// Hostile input: every count taken from the file is checked before it is
// used. Dimensions must be at least 1 and the node count, the coordinate
// counts and order x node count must fit a signed 32-bit count; arrays grow
// with the values actually read, never by a count alone, so a file cannot
// make the reader allocate more than its own text supports. A value list or
// data block cut off by the end of the file fails the import (message kMsgExchangeBadValue)
// instead of reading the missing values as 0. What a dataset keeps in floats
// must hold what the file writes: a coordinate, bounding-volume or transform
// number beyond a float, or a value beyond its data type's range, is refused
// with its line instead of becoming an infinity. A grid far from the
// storage origin is kept relative to an origin of its own (the low corner
// of its coordinates, model/placement.h), so that its floats keep its
// extent wherever it lies, and a transform that takes it far out keeps
// what its floats lose of the translation in the grid's shift; a grid
// whose places (its coordinates through the transform) lie beyond
// kPlaceReach times its extent is refused (kStatusBeyondReach), and so is
// a volume's lattice whose
// neighbouring nodes, apart in the file, become one point in its floats
// (spaced more finely than floats can tell).
// Texts (names, descriptions, units) are taken as written: they are neither
// turned into value-word codes nor mistaken for keywords when quoted; '#'
// inside quotes is kept.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "exchange/ascii_exchange.h"

inline constexpr int kAsciiTokenSize = 255;
inline constexpr int kAsciiDatasetNameLength = 64;
inline constexpr int kAsciiAttributeNameLength = 16;
inline constexpr int kAsciiDescriptionLength = 256;
inline constexpr int kAsciiUnitsLength = 32;

// Receives what the reader has read. Each operation returns kStatusSuccess or a
// failure status (a model status code, or the volume-file layer's word).
class AsciiImportSink {
 public:
  virtual ~AsciiImportSink() = default;
  virtual int create_object(const std::string& name, const std::string& description, int type) = 0;
  // dims, methods, box, transform, counts and the coordinate arrays that
  // have values (coords[a].size() == counts[a]).
  virtual int write_geometry(const AsciiObject& geometry) = 0;
  virtual int write_attribute(const AsciiAttribute& attribute) = 0;
};

// Keeps the object in memory; refuses attributes of number types outside
// the eight of the format, as the volume-file layer does.
class AsciiMemorySink : public AsciiImportSink {
 public:
  int create_object(const std::string& name, const std::string& description, int type) override;
  int write_geometry(const AsciiObject& geometry) override;
  int write_attribute(const AsciiAttribute& attribute) override;

  AsciiObject object;
  bool created = false;
  bool geometry_written = false;
};

// The reader's state for one import.
struct AsciiReader {
  std::FILE* in = nullptr;
  AsciiImportSink* sink = nullptr;
  std::uint16_t seen[kAsciiKeywordCount] = {};
  int value_counts[kAsciiKeywordCount] = {};
  std::uint64_t node_count = 1000;
  AsciiObject geometry;     // the dataset section in force
  bool box_read = false;
  bool token_quoted = false;  // the last token began with '"'
  int line = 1;               // the line the input has reached
  int token_line = 0;         // the line the last token began on
  // The coordinates as the file writes them, before they become floats
  // (the lists' values, the bounding volume), and the lines of the lists'
  // keywords: nodes the file sets apart must stay apart in the floats.
  std::vector<double> written_coords[3];
  double written_box[6] = {0, 1, 0, 1, 0, 1};
  double written_transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  int list_lines[3] = {};
  int progress = -1;
  std::vector<int> messages;  // codes of the messages shown, in order
};

// The next token; false at the end of the input.
bool AsciiNextToken(AsciiReader* reader, std::string& token);
// number 0: any keyword not seen yet (marked seen); else exactly that
// keyword (seen flag untouched). The keyword's number, or 0.
int AsciiReadKeyword(AsciiReader* reader, int number);
// The next token as a value of `keyword`: value words turned into their
// codes except for "bounding_vol", "transform" and texts. A keyword (not in
// quotes) or the end of the input shows kMsgExchangeBadValue and yields false (reads as 0).
bool AsciiReadValue(AsciiReader* reader, int keyword, std::string& value, bool text = false);
// Replaces a token made of value words joined by '+' by the sum of their
// codes (unchanged when the sum is 0).
void AsciiWordsToNumber(std::string& token);
// The dataset section, after the header; kStatusSuccess or a failure status.
int AsciiReadDataset(AsciiReader* reader);
// One attribute section, entered after its "attribute" keyword; *more tells
// whether another "attribute" follows.
int AsciiReadAttribute(AsciiReader* reader, bool* more);

// Reads a whole exchange text from `in` into `sink`; kStatusSuccess, or
// kStatusBadArgument or kStatusNoMemory after a message (kMsgExchangeBadValue
// for a missing or out-of-range value, kMsgExchangeNumberBeyondFloat,
// kMsgExchangeValueBeyondType, kMsgExchangeListNodesMerge,
// kMsgExchangeBoxNodesMerge, kMsgExchangeNoMemory, kMsgExchangeReadFailed) or the
// sink's own failure status. `messages` (optional) receives the codes of the
// messages shown (model/status_codes.h).
int AsciiParse(std::FILE* in, AsciiImportSink& sink, std::vector<int>* messages = nullptr);
// Reads the text held in memory (the fuzz target's entry).
int AsciiParseBuffer(const void* data, std::size_t size, AsciiImportSink& sink, std::vector<int>* messages = nullptr);

// Imports an ASCII exchange file into a new volume file; *status (and the
// result) kStatusSuccess on success, else a failure status after a message
// (kMsgExchangeNotOpened: the ASCII file; kMsgExchangeNotWritten: the volume
// file; or a message of AsciiParse). A failed import leaves no volume file.
int AsciiImport(const char* ascii_path, const char* volume_path, int* status);
