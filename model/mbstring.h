// Multibyte string utilities: byte-string functions that work character by
// character in the current locale's multibyte encoding (UTF-8 in this
// program). Each converts its arguments to wide strings, applies the wide
// operation and maps a resulting position back to a byte offset in the
// caller's string, so a returned pointer always points into the caller's
// string at a character boundary.
//
// Wide strings returned by MbsToWide and multibyte strings returned by
// WideToMbs are allocated with malloc; the caller frees them with free().
// Status values are the program's status codes (kStatusSuccess,
// kStatusBadArgument for a missing argument, kStatusNoMemory).
//
// All functions but MbsToken share no state; MbsToken keeps one scan at a
// time, like strtok.
#pragma once

#include <cstddef>
#include <cwchar>

// Makes the C library's character conversions use UTF-8: the user's
// LC_CTYPE when it is a UTF-8 locale, else "C.UTF-8", else "en_US.UTF-8"
// (through platform/sys/locale.h). Returns true when a UTF-8 locale is in
// force afterwards.
bool MbsUseUtf8Locale();

// ---- core conversions -----------------------------------------------------

// Allocates and fills the wide form of `source`. Returns (and stores through
// `status` when given) kStatusSuccess, kStatusBadArgument when `source` or
// `out` is missing or `source` is not valid text, or kStatusNoMemory.
int MbsToWide(const char* source, wchar_t** out, int* status);
// The reverse of MbsToWide.
int WideToMbs(const wchar_t* source, char** out, int* status);
// Converts `source` into `out` (at most `limit` wide characters, like
// mbstowcs) and returns the count written; without `out` returns the byte
// length of `source`; -1 for a missing source or invalid text.
long MbsToWideRaw(wchar_t* out, const char* source, size_t limit);
// Converts `source` into `out` (at most `limit` bytes, like wcstombs) and
// returns the byte count written; without `out` returns the byte length of
// the multibyte form; -1 for a missing source, an unconvertible character
// or no memory.
long WideToMbsLength(char* out, const wchar_t* source, size_t limit);
// Converts the first character of `source` (at most `limit` bytes) and
// returns its byte length (0 for the empty string); -1 when the bytes do not
// form a character or an argument is missing.
int MbCharToWide(wchar_t* out, const char* source, size_t limit);
// Writes the multibyte form of `wc` into `out` (MB_CUR_MAX bytes; nothing
// for the wide NUL) and returns its byte length; -1 for a missing buffer or
// an unconvertible character.
int WideCharToMb(char* out, wchar_t wc);

// ---- the family -------------------------------------------------------------

// strchr: null when `c` is not a one-byte character or a conversion fails.
char* MbsFindChar(const char* s, int c);
// strrchr; as MbsFindChar.
char* MbsFindLastChar(const char* s, int c);
// strpbrk.
char* MbsFindAny(const char* s, const char* set);
// strstr.
char* MbsFindString(const char* s, const char* pattern);
// strspn / strcspn, in bytes; 0 on conversion failure.
size_t MbsSpan(const char* s, const char* set);
size_t MbsSpanNot(const char* s, const char* set);
// strtok: a null `s` continues the previous scan; null at the end.
char* MbsToken(char* s, const char* delimiters);
// strcmp: both missing 0; first missing or invalid -1; second 1.
int MbsCompare(const char* a, const char* b);
// strcmp of lower-cased copies; as MbsCompare.
int MbsCompareNoCase(const char* a, const char* b);
// strncmp over the characters lying wholly within the first n bytes of each
// string; both missing or n = 0: 0.
int MbsCompareN(const char* a, const char* b, size_t n);
// In-place case change; the string is left unchanged on any failure,
// including a case change that would need more bytes than the string has.
char* MbsUpper(char* s);
char* MbsLower(char* s);
// strtol / strtoul / strtod; *end (when given) is a byte position in `s`.
// On conversion failure 0 with *end = s.
long MbsToLong(const char* s, char** end, int base);
unsigned long MbsToULong(const char* s, char** end, int base);
double MbsToDouble(const char* s, char** end);
// sscanf "%d" / "%lf": the number and *error 0; a missing string or no
// number gives 0 with *error 1.
int MbsScanInt(const char* s, int* error);
double MbsScanDouble(const char* s, int* error);
