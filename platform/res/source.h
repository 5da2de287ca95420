// The readable source of a resource bundle (files *.qrs under lang/<id>/),
// parsed into a Bundle that the build's resource compiler writes out in the
// binary form. The grammar is described in docs/resources.md.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/res/bundle.h"

namespace quandor::res {

// Reads the bytes of an image file named by an `image` statement. `path` is
// as written in the source; the loader resolves it. Returns false and sets
// `error` when the file cannot be read.
using ImageLoader = std::function<bool(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)>;

// Parses `text` (the content of the source file `source_name`, used in
// messages) and adds its resources to `bundle`. A resource that already
// exists in `bundle` is an error, so several files can be merged into one
// bundle. On failure returns false with `error` as "name:line: message";
// `bundle` may then hold part of the file's resources.
bool parse_source(std::string_view text, const std::string& source_name, const ImageLoader& load_image,
                  Bundle& bundle, std::string& error);

// Reads and parses the source file `path`; image paths are taken relative to
// the folder of `path` and may not leave it (no absolute paths, no "..").
bool parse_source_file(const std::string& path, Bundle& bundle, std::string& error);

// True when `bytes` start with the PNG signature.
bool is_png(const std::vector<uint8_t>& bytes);

// The control kinds a dialog template may use.
const std::vector<std::string>& control_kinds();

}  // namespace quandor::res
