// Settings files of the design-file components: plain text, one
// "key = value" a line, blank lines and lines starting with '#' or ';'
// ignored. Each component names the keys it knows; any other key, a line
// without '=', or an unreadable file is refused with a message.
#pragma once

#include <initializer_list>
#include <map>
#include <string>

namespace design_settings {

using Settings = std::map<std::string, std::string>;

bool Load(const std::string& path, std::initializer_list<const char*> known_keys, Settings& settings,
          std::string& error);

// Typed values; false (with `error`) when the value does not parse or lies
// outside [low, high].
bool GetInt(const Settings& settings, const char* key, long low, long high, long& value, std::string& error);
bool GetDoubles(const Settings& settings, const char* key, double* values, int count, std::string& error);

}  // namespace design_settings
