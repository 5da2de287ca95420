#include "model/status.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"

namespace {

// Separator put in front of every conversion but the first before the
// arguments are formatted, so the formatted text can be cut into pieces.
constexpr char kSeparator = '\x01';
constexpr int kMaxPieces = 9;
// The formatted arguments are cut to this many bytes (terminator included).
constexpr size_t kWorkSize = 2048;

bool g_suppressPending = false;
int g_pendingCode = kStatusReady;

// Copies `text` into the caller's buffer of kMessageTextSize bytes, cutting
// at a UTF-8 character boundary when it does not fit.
void copy_out(const std::string& text, char* out) {
  if (!out) return;
  size_t n = text.size();
  if (n > static_cast<size_t>(kMessageTextSize) - 1) {
    n = kMessageTextSize - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

void display(const std::string& text, int flags) {
  auto& ui = quandor::hooks::ui();
  if (flags == 0 || (flags & kShowStatusBar)) ui.set_status_text(0, text);  // skipped without a bar
  if (flags & kShowMessageBox) ui.message_box(text, quandor::status::kMessageBoxCaption, quandor::hooks::kMbOk);
}

// The text of `code` with %1 replaced by nothing.
std::string text_without_arguments(int code) {
  const std::string empty;
  return quandor::res::format_string_resource(code, &empty, 1);
}

}  // namespace

namespace quandor::status {

int split_arguments(const char* format, va_list args, std::string (&pieces)[9]) {
  for (std::string& p : pieces) p.assign(1, ' ');
  if (!format || !*format) return 0;

  // Mark the conversions: a separator in front of every '%' but the first.
  // "%%" is a literal percent sign; a lone '%' at the end is made literal.
  // Past the ninth conversion no more pieces are made.
  std::string work;
  int count = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      work += *p;
      continue;
    }
    if (p[1] == '%' || p[1] == '\0') {
      work += "%%";
      if (p[1] == '%') ++p;
      continue;
    }
    if (count > 0 && count < kMaxPieces) work += kSeparator;
    if (count < kMaxPieces) ++count;
    work += '%';
  }
  if (count == 0) {
    // Only literal text: it is piece 1 of nothing; the original passes no
    // pieces when no conversion was found.
    return 0;
  }

  char buffer[kWorkSize];
  va_list copy;
  va_copy(copy, args);
  int written = std::vsnprintf(buffer, sizeof buffer, work.c_str(), copy);
  va_end(copy);
  if (written < 0) written = 0;
  std::string formatted(buffer, std::min<size_t>(static_cast<size_t>(written), kWorkSize - 1));

  // Cut from the end: piece k runs from conversion k to the next one.
  for (int k = count; k >= 2; --k) {
    size_t at = formatted.rfind(kSeparator);
    if (at == std::string::npos) {
      // The text was cut short before this conversion: nothing for it.
      pieces[k - 1].clear();
      continue;
    }
    pieces[k - 1] = formatted.substr(at + 1);
    formatted.resize(at);
  }
  pieces[0] = formatted;
  return count;
}

std::string vformat_message(int code, const char* format, va_list args) {
  std::string pieces[kMaxPieces];
  int count = split_arguments(format, args, pieces);
  return quandor::res::format_string_resource(code, pieces, count);
}

std::string format_message(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat_message(code, format, args);
  va_end(args);
  return text;
}

void reset_pending_status_for_testing() {
  g_suppressPending = false;
  g_pendingCode = kStatusReady;
}

}  // namespace quandor::status

void FormatMessageText(int code, char* out, int /*reserved1*/, int /*reserved2*/, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = quandor::status::vformat_message(code, format, args);
  va_end(args);
  copy_out(text, out);
}

int ShowMessage(int code, int flags, int /*reserved*/, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = quandor::status::vformat_message(code, format, args);
  va_end(args);
  display(text, flags);
  return 0;
}

int ShowStatus(int code, int flags) {
  display(text_without_arguments(code), flags);
  return 0;
}

void LoadMessageText(int code, char* out) { copy_out(text_without_arguments(code), out); }

void LoadMessageString(int code, std::string& out) { out = text_without_arguments(code); }

int ShowReadyStatus() {
  ShowMessage(kStatusReady, 0, 0, nullptr);
  return 1;
}

void SuppressPendingStatus() { g_suppressPending = true; }

void ShowPendingStatus() {
  if (!g_suppressPending && g_pendingCode != kStatusReady) ShowStatus(g_pendingCode, 0);
}
