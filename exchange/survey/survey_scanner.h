// The survey text scanner: cuts a survey file into tokens for the reader.
//
// A hand-written longest-match scanner with one input buffer, a line and
// column counter for error positions, and modes that the reader switches
// before each token, because the same characters mean different things in a
// header, a numeric value, a degrees-minutes-seconds angle or a fixed-column
// record:
//
//   1 header           keywords, words, quoted strings, braces, "^", "@" runs
//   2 dms angle value  degrees, minutes and seconds as one token
//   4 first bearing letter, 6 second bearing letter
//   7 text value       words (never keywords) and quoted strings
//   8 optional number  a number, or a keyword-shaped word
//   9 number value
//  10 line mode        whole lines of a fixed-column block
//  11 north/south letter, 12 east/west letter
//
// Mode 3 changes nothing; mode 5 is not used. Comments ("*" to the end of
// the line), blanks and line ends separate tokens in the value and header
// modes. Carriage returns before line feeds are dropped, as a text-mode read
// on the system that wrote the file would.
//
// Failures never end the process: a condition the scanner cannot go on from
// (the input cannot be read, the buffer cannot grow) gives an error token and
// sets the scanner's failure status, whose text says what happened. Every
// call consumes at least one character or returns the end token, so a caller
// that keeps asking always reaches the end.
//
// One scanner per process (the reader's); not thread-safe.
#pragma once

#include <cstddef>
#include <cstdio>

enum AdfToken : int {
  kAdfTokEnd = 0,
  kAdfTokKeyword,
  kAdfTokText,
  kAdfTokOpenBrace,
  kAdfTokCloseBrace,
  kAdfTokCaret,
  kAdfTokAtRun,
  kAdfTokNumber,
  kAdfTokFirstQuadrant,
  kAdfTokSecondQuadrant,
  kAdfTokNorthSouth,
  kAdfTokEastWest,
  kAdfTokDms,
  kAdfTokSeparator,
  kAdfTokMidArc,
  kAdfTokCenterRight,
  kAdfTokCenterLeft,
  kAdfTokError,
  kAdfTokNoMemory,
};

enum AdfScanMode : int {
  kAdfModeHeader = 1,
  kAdfModeDms = 2,
  kAdfModeNone = 3,
  kAdfModeFirstBearing = 4,
  kAdfModeSecondBearing = 6,
  kAdfModeText = 7,
  kAdfModeOptionalNumber = 8,
  kAdfModeNumber = 9,
  kAdfModeLine = 10,
  kAdfModeNorthSouth = 11,
  kAdfModeEastWest = 12,
};

// The scanner's input buffer.
struct AdfBuffer {
  std::FILE* file;
  char* data;            // size + 2 bytes
  std::size_t size;
  std::size_t position;  // next character
  std::size_t count;     // characters held
  int interactive;       // the file is a terminal: read one character at a time
  int refill;            // more may be read from the file
  int eof_state;         // 0 reading, 1 the file has ended, 2 the end token was given
};

// The value of the last token.
struct AdfTokenValue {
  char* text;            // zero-terminated; words and strings at most 80 characters, lines whole
  std::size_t length;    // characters in text
  std::size_t run;       // characters of an at-sign run (its text is cut to 80)
  int keyword;           // keyword tokens
  double number;         // number tokens
  double dms[3];         // degrees (signed; "-0" keeps its sign), minutes, seconds
};

// The next token of the current mode.
int ADFlex();
// Chooses the rules of the next token (modes above; others are ignored).
void ADFset_mode(int mode);
int ADFget_mode();
// Drops what is buffered and starts reading `file` at its first character
// (creating the buffer on first use). Line and column restart at 1.
void ADFrestart(std::FILE* file);
// The end-of-input hook: 1, the end of the file is the end of the input.
int ADFwrap();

// Buffers (`size` characters of room plus 2). Null when memory runs out
// (the scanner's failure text is then "out of dynamic memory in
// ADF_create_buffer()").
AdfBuffer* ADF_create_buffer(std::FILE* file, std::size_t size);
void ADF_delete_buffer(AdfBuffer* buffer);
void ADF_switch_to_buffer(AdfBuffer* buffer);
// Empties a buffer: a line feed stands before the first character, so the
// first token starts a line.
void ADF_flush_buffer(AdfBuffer* buffer);
// One raw character of the input (-1 at its end), used to skip the rest of
// a line.
int ADFinput();

// The last token's value.
const AdfTokenValue& ADFtoken();
// Line and column (from 1) of the next character, and the error position:
// the start of the last token that recorded it.
int ADFline();
int ADFcolumn();
int ADFerror_line();
int ADFerror_column();
// The reader copies the current position into the error position at the
// end of the input.
void ADFmark_error_position();
// Set by the reader for a fixed-column data block: an open brace in header
// mode then skips the rest of its line.
void ADFset_fixed_block(int on);
// 0, or the status (survey_tables.h) of a condition the scanner could not
// go on from, with its text; cleared by ADFrestart.
int ADFscan_failure();
const char* ADFscan_failure_text();
// True once ADFrestart has its input buffer and value buffer.
bool ADFscanner_ready();
// Numbers outside the scanner (fixed-column entries): the length of the
// number at the start of `text` (optional sign, digits with an optional
// point and further digits or a point and digits, an optional exponent),
// 0 when none starts there; and the value of such a text, independent of
// the locale (out of range: an infinity or zero with its sign).
std::size_t ADFnumber_length(const char* text, std::size_t length);
double ADFnumber_value(const char* text, std::size_t length);
// Releases the buffer and the value buffer (tests, end of the program).
void ADFscanner_reset();
// Bytes of the input consumed so far.
long long ADFconsumed();
