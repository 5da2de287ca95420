/*
 * Turns a small text file into a map of keys to values and reads checked numbers out of it. Load
 * fills the map and refuses keys the caller did not list; GetInt and GetDoubles then parse single
 * entries on demand. An absent key counts as success and leaves the caller's value alone, so
 * callers set their defaults first.
 */
#include "exchange/design/design_settings.h"

#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exchange/design/design_io.h"

namespace design_settings {

namespace {

std::string trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

}  // namespace

bool Load(const std::string& path, std::initializer_list<const char*> known_keys, Settings& settings,
          std::string& error) {
  settings.clear();
  std::vector<std::uint8_t> data;
  if (!design_io::ReadWholeFile(path, data, error, 1u << 20)) return false;
  const std::string text(data.begin(), data.end());
  std::size_t start = 0;
  int line_number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline ends at the end of the text; start then becomes size + 1 and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = trimmed(text.substr(start, end - start));
    start = end + 1;
    ++line_number;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    // Only the first '=' splits the line, so a value may itself contain one.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      error = path + ":" + std::to_string(line_number) + ": expected key = value";
      return false;
    }
    const std::string key = trimmed(line.substr(0, eq));
    bool known = false;
    for (const char* k : known_keys) known = known || key == k;
    if (!known) {
      error = path + ":" + std::to_string(line_number) + ": unknown setting \"" + key + "\"";
      return false;
    }
    // A key given twice keeps its last value.
    settings[key] = trimmed(line.substr(eq + 1));
  }
  return true;
}

bool GetInt(const Settings& settings, const char* key, long low, long high, long& value, std::string& error) {
  const auto it = settings.find(key);
  if (it == settings.end()) return true;
  const char* s = it->second.c_str();
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  // Refuses an empty value, trailing characters as in "10x", and overflow, which strtol reports
  // through errno.
  if (end == s || *end != '\0' || errno != 0 || v < low || v > high) {
    error = std::string("setting ") + key + " must be a whole number from " + std::to_string(low) + " to " +
            std::to_string(high);
    return false;
  }
  value = v;
  return true;
}

bool GetDoubles(const Settings& settings, const char* key, double* values, int count, std::string& error) {
  const auto it = settings.find(key);
  if (it == settings.end()) return true;
  std::string text = it->second;
  for (char& c : text)
    if (c == ',') c = ' ';
  const char* s = text.c_str();
  for (int i = 0; i < count; ++i) {
    while (*s && std::isspace(static_cast<unsigned char>(*s))) ++s;
    double v = 0.0;
    // from_chars expects a point as decimal mark whatever the locale, but skips no blanks itself,
    // hence the loop above.
    const auto [end, ec] = std::from_chars(s, s + std::strlen(s), v);
    if (ec != std::errc() || !std::isfinite(v)) {
      error = std::string("setting ") + key + " must hold " + std::to_string(count) + " numbers";
      return false;
    }
    // Stored at once, so a failure on a later number leaves the earlier entries changed.
    values[i] = v;
    s = end;
  }
  while (*s && std::isspace(static_cast<unsigned char>(*s))) ++s;
  if (*s) {
    error = std::string("setting ") + key + " must hold " + std::to_string(count) + " numbers";
    return false;
  }
  return true;
}

}  // namespace design_settings
