// The survey file writer: writes survey files from the in-memory records.
//
// A caller opens a file, writes comments and header records, opens a data
// block with a data-block header record and writes its data records one by
// one. The writer keeps the units, orientation and formats it has written,
// because every data value is written through them. Keywords are written in
// upper case; every header record and data-block opening starts a new line;
// lines are wrapped before they would pass 81 characters; numbers use the
// precision set by ADFset_precision (6 decimals at start).
//
// Every name and text value that a reader could mistake (empty, holding a
// blank or a character with a meaning in the format, or equal to a keyword
// or arc word in any letter case) is written in double quotes, so any name
// or value reads back as written.
//
// Output is buffered; a failed write makes the operation that meets it, and
// every later one, return kAdfCannotWrite. What was written before a
// failure stays in the file: callers that must not leave a partial file
// write beside the target and rename when the close succeeds.
//
// One writer per process, on the user-interface thread; independent of the
// reader.
#pragma once

#include <cstdio>
#include <string>

#include "exchange/survey/survey_records.h"

struct AdfWriter {
  char* path;
  std::FILE* file;
  int slot;                      // the open data block's slot, kAdfNoSlot when none
  AdfAttributeList datum_parameters;
  AdfAttributeList attributes;
  AdfDataRecord header_values;   // a copy of the open block's header values
  int angle_dms;
  int geographic_dms;
  AdfUnitTable units;
  std::uint16_t orientation;
  AdfFormat formats[kAdfSlotCount];
  int column;                    // characters on the current line
  char north_south, east_west;   // letters written in the current record
  char* output;                  // buffered output
  std::size_t output_length;
  int failed;                    // a write failed
};

// Mode 1 creates or truncates the file, any other mode appends.
// kAdfSuccess; kAdfCannotWrite; kAdfNoMemory. A file still open is closed
// first.
int ADFopen_write(const char* path, int mode);
// Closes an open block ("}"), forgets the formats and lists, and closes the
// file: kAdfSuccess; kAdfCannotWrite when a write or the close failed;
// kAdfCloseFailed when no file is open.
int ADFclose_write();
// "* " and the text (line ends in it become blanks) on a line of its own;
// kAdfCommentTooLong for more than 77 characters.
int ADFcomment(const char* text);
// The local time as a comment; -1 when the time cannot be read.
int ADFcomment_time();
// A version record with 2.6.
int ADFwrite_version();
// Writes a header record (closing an open block first): attribute, survey
// network, version, orientation, units, datum, format or data-block header.
// kAdfNullRecord; kAdfUnknownHeaderKind; the record writers' failures.
int ADFwrite_header(const AdfRecord* record);
// Writes the values of the open block's record fields from record->data
// and ends the line. kAdfEndOfBlock when no block is open.
int ADFwrite_data(const AdfRecord* record);
// "}" and three line ends; kAdfNoBlockToEnd when no block is open.
int ADFend_data();
// Applies a header record to the writer's state without writing.
int ADFset_header(const AdfRecord* record);
// Decimals of the numbers written (process-wide); kAdfBadPrecision above
// 998 or below 0.
int ADFset_precision(int digits);
int ADFget_precision();
// The line writer all records use: a line feed first when `force` is set or
// the text would pass column 81; a line feed after the text when `end` is
// set.
void ADFwrite_line(const char* text, int force, int end);
// The value as written: unchanged when it needs no quotes, else in double
// quotes with a backslash before every double quote (line ends become
// blanks).
std::string ADFquote(const char* value);

const AdfWriter& ADFwriter_state();
// Closes the file without writing what is buffered, frees everything and
// restores the precision of 6 (tests).
void ADFreset_writer();
