// The survey file reader: recursive descent over the scanner's tokens with
// one token of look-ahead.
//
// A caller opens a file with an optional filter of record kinds, asks for
// header records one by one (ADFnext_header), and after a header record
// that opens a data block asks for its data records (ADFnext_data) until
// the block ends (kAdfEndOfBlock). Header records update the reader's state
// (units, orientation, attributes, formats); data records are returned in
// the reader's own record, which the next call overwrites.
//
// Failures are reported to the error-text hook (ADFerror_text() then says
// what and where) and returned. The reader does not resynchronise: an
// unknown record keyword stays as the look-ahead, so a caller that asks
// again gets the same status; ADFread_progress() tells a caller whether a
// call consumed anything. Every other failure consumes what it met, and the
// end of the input inside a data block ends the block, so a caller that
// keeps asking for data records reaches the block's end.
//
// One reader per process, on the user-interface thread; independent of the
// writer, so a file may be read while another is written.
#pragma once

#include <cstdio>

#include "exchange/survey/survey_records.h"

struct AdfReader {
  char* path;                           // copy of the path
  std::FILE* file;
  int slot;                             // the open data block's slot, kAdfNoSlot when none
  AdfAttributeList datum_parameters;
  AdfAttributeList attributes;          // from ATTRIBUTE records
  AdfDataRecord header_values;          // the open block's header values
  int angle_dms;                        // angles in degrees-minutes-seconds
  int geographic_dms;                   // latitudes and longitudes in degrees-minutes-seconds
  AdfUnitTable units;
  std::uint16_t orientation;
  AdfFormat formats[kAdfSlotCount];
  AdfDataRecord current;                // the last data record read
  int filter_count;
  int* filter;
  int lookahead;                        // the held token, -1 when none
  int fixed_block;
  char north_south, east_west;          // hemisphere letters of the current record (0: none)
  int latitude_source, longitude_source;  // 0 not read, 1 from the record, 2 a default
  int separator_seen;
  long long progress;                   // tokens consumed since the file was opened
};

// Opens `path` (text) with a filter of `count` record kinds (0: none).
// kAdfSuccess; kAdfCannotRead (also for anything but a regular file: a
// folder, a pipe, a device); kAdfNoMemory. A file still open is closed
// first.
int ADFopen_read(const char* path, int count, const int* kinds);
// The next header record (of a filtered kind). A data block still open is
// read to its end first. kAdfSuccess with the record filled, kAdfEndOfFile,
// or a failure; kAdfNullRecord for a null record.
int ADFnext_header(AdfRecord* record);
// The next data record of the open block: kAdfSuccess with record->data
// pointing at the reader's current record; kAdfEndOfBlock at the block's end
// (or when none is open); kAdfNullRecord; a failure (the fields read so far
// stay in the current record).
int ADFnext_data(AdfRecord* record);
// kAdfSuccess; kAdfCloseFailed when no file is open or closing fails.
int ADFclose_read();
// Applies a header record (attribute, orientation, units, format) to the
// reader's state without a file; kAdfNullRecord, kAdfOrientationIncomplete,
// kAdfUnitNotApplied, kAdfNoMemory, kAdfUnknownHeaderKind.
int ADFset_read_header(const AdfRecord* record);

// The reader's state (tests, diagnostics).
const AdfReader& ADFreader_state();
// Tokens consumed since the file was opened: a call that failed without
// changing it left the reader where it was.
long long ADFread_progress();
// Closes the file and frees everything the reader and its scanner hold
// (tests, end of the program).
void ADFreset_reader();
