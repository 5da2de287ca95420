// The ASCII exchange format: the text form of a native volume file.
//
// A file holds one or more objects, each with its grid geometry and its
// attributes, written as keywords followed by values:
//
//   # Created by: ZIV2IVU Ver 5.10
//   QUVA_ASCII
//   version 5.10
//   dataset     "name" "description" VOLUME
//   dimensions  d0 d1 d2                (d0 the fastest node index)
//   index_method DELTA DELTA DELTA      (one word of the index-method table per axis)
//   bounding_vol xmin xmax ymin ymax zmin zmax
//   transform   16 numbers in the order the grid stores them
//   num_dpoints nx ny nz, then points_x, points_y, points_z with as many numbers
//   attribute   "name" "description"
//   order, data_type, void_value, multiplier, field_flags, units, then
//   data        order x node count values
//
// Tokens are separated by blanks, tabs and line ends; '#' starts a comment
// to the end of the line; a token beginning with '"' runs to the next '"';
// '(' and ')' outside quotes are dropped. Keywords ignore case, value words
// (upper case) do not. The reader is model/ascii_reader.h.
//
// Numbers are written so that they read back exactly: floats and doubles in
// their shortest form that converts back to the same value, integers in
// decimal. Coordinates, the bounding volume and the transform are written
// as the places they stand for: a grid kept relative to an origin
// (model/placement.h) is written with the origin added, in double
// precision, and the reader takes an origin of its own for a grid far from
// the storage origin. Texts are written in double quotes; a double quote inside a text
// cannot be represented and is written as a single quote, and a line end
// inside a text reads back as a blank.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Keyword numbers (number 15 is not used).
enum AsciiKeywordNumber : int {
  kAsciiKwHeader = 1,
  kAsciiKwVersion = 2,
  kAsciiKwDataset = 3,
  kAsciiKwDimensions = 4,
  kAsciiKwIndexMethod = 5,
  kAsciiKwBoundingVol = 6,
  kAsciiKwTransform = 7,
  kAsciiKwNumDpoints = 8,
  kAsciiKwPointsX = 9,
  kAsciiKwPointsY = 10,
  kAsciiKwPointsZ = 11,
  kAsciiKwAttribute = 12,
  kAsciiKwOrder = 13,
  kAsciiKwDataType = 14,
  kAsciiKwData = 16,
  kAsciiKwMultiplier = 17,
  kAsciiKwVoidValue = 18,
  kAsciiKwUnits = 19,
  kAsciiKwFieldFlags = 20,
};

struct AsciiKeyword {
  int number;
  const char* word;
  int values;  // number of values that follow (coordinate lists: set from num_dpoints)
};

struct AsciiValueWord {
  int group;  // the keyword number the word serves
  int code;
  const char* word;
};

inline constexpr int kAsciiKeywordCount = 19;
inline constexpr int kAsciiValueWordCount = 30;
extern const AsciiKeyword kAsciiKeywords[kAsciiKeywordCount];
extern const AsciiValueWord kAsciiValueWords[kAsciiValueWordCount];

inline constexpr const char* kAsciiVersion = "5.10";

// The keyword of a number (first row with that number); empty when none.
std::string AsciiKeywordText(int number);
// The value word of a group and code, else the code in decimal.
std::string AsciiValueText(int group, int code);
// The flag words of a group joined by '+' in table order; bits without a
// word are not written; the flags in decimal when no word bit is set.
std::string AsciiFlagText(int group, int flags);

// One attribute as the writer takes it and the reader produces it.
struct AsciiAttribute {
  std::string name;
  std::string description;
  std::string units;
  int number_type = 5;  // HDF number type
  int order = 1;
  int count = 0;        // records (nodes)
  int flags = 0;
  double low = 0.0;
  double high = 0.0;
  double void_value = 0.0;
  double multiplier = 1.0;
  std::vector<unsigned char> values;  // order x count values of the type, native byte order
};

// One object with its geometry.
struct AsciiObject {
  std::string name;
  std::string description;
  int type = 0;  // 0 volume, 1 surface, 2 linear
  std::uint32_t dims[3] = {10, 10, 10};
  std::uint32_t methods[3] = {0, 0, 0};
  float box[6] = {0, 1, 0, 1, 0, 1};
  float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::int32_t counts[3] = {0, 0, 0};
  std::vector<float> coords[3];
  // The storage point box, transform and coordinates are relative to (the
  // grid's origin, model/placement.h; 0 for a grid near the storage
  // origin), and what the transform's translation holds beyond its floats.
  double origin[3] = {0, 0, 0};
  double shift[3] = {0, 0, 0};
  std::vector<AsciiAttribute> attributes;
};

// Bytes of one value of a number type of the format; 0 for other types.
int AsciiNumberTypeSize(int number_type);

// Writer. Each returns false when writing to the stream failed.
bool AsciiWriteHeader(std::FILE* out, const char* source_path);
// The dataset section up to and including the coordinate lists.
bool AsciiWriteDatasetSection(std::FILE* out, const AsciiObject& object);
// One attribute section; d0 and d1 are the grid's two fastest dimensions
// (a line end after each row, a "##" line after each slice).
bool AsciiWriteAttributeSection(std::FILE* out, const AsciiAttribute& attribute, std::uint32_t d0, std::uint32_t d1);
// A whole object: its dataset section and every attribute section.
bool AsciiWriteObject(std::FILE* out, const AsciiObject& object);

// Converts every object of a volume file into an ASCII exchange file.
// Before the ASCII file is made, every object is checked as the volume-file
// loader checks it (CheckVolumeObjects, model/volume_io.h): an object the
// loader refuses for its grid, the memory budget or what the file holds is
// refused with the loader's status code as the message. Other failures are
// shown in a message box too (model/status_codes.h): kMsgExchangeNotOpened
// (volume file not opened), kMsgExchangeNotWritten (ASCII file not created
// or not written), kMsgExchangeReadFailed (reading the volume file failed),
// kMsgExchangeNoMemory (out of memory or beyond the memory budget). A
// failure leaves no ASCII file behind: one found before the ASCII file is
// made (the volume file unreadable or refused) writes nothing and leaves a
// file already at the ASCII path as it was; a later one removes what was
// written.
void AsciiExport(const char* volume_path, const char* ascii_path);
