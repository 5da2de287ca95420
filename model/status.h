// Status messages: turning a status code into its text from the language
// bundle, merging printf-style arguments into the text's %1..%9 markers, and
// showing it in pane 0 of the main status bar, in a message box, or both.
//
// Argument merging: the printf format is split at its conversions (each '%'
// starts one piece; literal text between two conversions stays with the piece
// before it, text before the first conversion belongs to piece 1), the
// arguments are formatted once, and piece n replaces marker %n of the text.
// A marker whose number exceeds the piece count becomes '?', as the class
// library's string formatter does; a code without a text yields an empty text.
// "%%" is a literal percent sign and not a conversion; at most 9 pieces are
// made (conversions past the ninth stay in piece 9).
//
// Buffers: `out` of FormatMessageText and LoadMessageText must hold
// kMessageTextSize bytes; longer texts are cut (at a character boundary) to
// fit, always NUL-terminated.
//
// Main user-interface thread only.
#pragma once

#include <cstdarg>
#include <string>

#include "model/status_codes.h"

// Size of the caller's buffer for FormatMessageText and LoadMessageText,
// terminator included.
inline constexpr int kMessageTextSize = 2048;

// flags of ShowMessage and ShowStatus: 0 or bit 0 -> status bar pane 0;
// bit 1 -> modal message box with OK; 3 -> both, status bar first.
enum MessageFlags : int { kShowStatusBar = 1, kShowMessageBox = 2, kShowBoth = 3 };

// Writes the text of `code` with its markers replaced by the formatted
// arguments into `out` (kMessageTextSize bytes). reserved1/reserved2 are
// passed as 0 and unused. `format` may be null.
void FormatMessageText(int code, char* out, int reserved1, int reserved2, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Builds the same text and shows it according to `flags`. Returns 0.
int ShowMessage(int code, int flags, int reserved, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Shows the text of `code` without arguments (%1 becomes empty). Returns 0.
int ShowStatus(int code, int flags);

// Copies the text of `code`, %1 replaced by an empty string, into `out`
// (kMessageTextSize bytes).
void LoadMessageText(int code, char* out);
// The same into a string object.
void LoadMessageString(int code, std::string& out);

// Shows the ready text (kStatusReady) in the status bar; returns 1.
int ShowReadyStatus();
// Sets the flag that keeps ShowPendingStatus quiet.
void SuppressPendingStatus();
// Shows the pending code in the status bar unless suppressed or it is the
// ready text.
void ShowPendingStatus();

namespace quandor::status {

// The formatted text as a string (what FormatMessageText writes, uncut).
std::string vformat_message(int code, const char* format, va_list args);
std::string format_message(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Splits a printf format and its arguments into the pieces that replace the
// markers %1..%9; returns the piece count (0 for a null or empty format).
int split_arguments(const char* format, va_list args, std::string (&pieces)[9]);

// Caption of the program's message boxes.
inline constexpr const char* kMessageBoxCaption = "Quandor";

// Resets the pending-status state (tests).
void reset_pending_status_for_testing();

}  // namespace quandor::status
