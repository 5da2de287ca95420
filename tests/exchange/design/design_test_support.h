// Helpers of the design-file codec tests: a scratch folder, writing and
// reading through the components, element builders and running the peers.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/design/translator.h"

namespace design_test {

// Owns a fresh folder for the length of one test and deletes it, contents included, in the
// destructor. Copying is disabled because two owners would each remove the same folder.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp overwrites the six X in place and returns the same buffer, so this has to be a
    // writable array, and path_ copies it before it goes out of scope.
    char pattern[] = "/tmp/quandor_design_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    // When no folder can be made the tests fall back to the shared /tmp, which Remove recognises
    // and leaves alone.
    path_ = made ? made : "/tmp";
  }
  ~ScratchDir() { Remove(path_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }
  // Names of the files in the folder.
  std::vector<std::string> Files() const {
    // readdir gives no fixed order and subfolders are listed too, so compare the size or sort
    // before comparing names.
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path_.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      ::closedir(d);
    }
    return names;
  }

 private:
  static void Remove(const std::string& path) {
    // Guards the fallback of the constructor: without this line the destructor would wipe the
    // whole of /tmp.
    if (path == "/tmp" || path.empty()) return;
    if (DIR* d = ::opendir(path.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        const std::string full = path + "/" + n;
        struct stat st {};
        // lstat rather than stat, so a symbolic link to a folder is unlinked itself and the
        // recursion never leaves the scratch folder.
        if (::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
          Remove(full);
        else
          ::unlink(full.c_str());
      }
      ::closedir(d);
    }
    ::rmdir(path.c_str());
  }
  std::string path_;
};

// Ties the component cache to a block. The factory answers kDesignCacheNotReady while the cache is
// down, so a test declares one of these before it creates a reader or writer.
struct CacheScope {
  CacheScope() { InitComponentCache(); }
  ~CacheScope() { FreeComponentCache(); }
};

// Binary mode keeps each byte as stored, which the DGN checks rely on. A file that cannot be
// opened gives an empty string, not an error.
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces earlier content. The stream is flushed and closed when it goes out of scope, so the
// file is complete for whoever opens it after the return.
inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Runs a command and gives its standard output (empty when it failed).
inline std::string Run(const std::string& command, int* status = nullptr) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose gives the wait status, not the bare exit code: on Linux a command that exits with 1
    // shows up here as 256.
    const int rc = ::pclose(p);
    if (status) *status = rc;
  } else if (status) {
    *status = -1;
  }
  return out;
}

// Blank lines are dropped, so "a\n\nb\n" gives two entries and an index here is not a line number
// of the text.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Builds an open, unfilled string: form 1 with closure 0. The fill colour and shape code keep
// their defaults.
inline TranslatorElement LineString(std::vector<DesignPoint> points, int level, ColorWord color) {
  TranslatorElement e;
  e.type = 4;
  DesignPointList list;
  list.points = std::move(points);
  list.form = 1;
  list.closure = 0;
  e.geometry = std::move(list);
  e.level = level;
  e.color = color;
  e.line_string_flag = 1;
  return e;
}

// A record as the export's shape writers make it: four points, the last
// equal to the first; filled ones carry the fill colour.
inline TranslatorElement Triangle(DesignPoint a, DesignPoint b, DesignPoint c, int level, ColorWord color,
                                  bool filled) {
  TranslatorElement e;
  e.type = 4;
  DesignPointList list;
  list.points = {a, b, c, a};
  list.form = filled ? 2 : 1;
  list.closure = 1;
  e.geometry = std::move(list);
  e.level = level;
  e.color = color;
  // An outline carries 0 here, which is also what the DGN round trip expects to read back for it.
  e.fill_color = filled ? color : 0;
  e.shape_code = 13;
  return e;
}

// The defaults mean "not reached or failed": Create and WriteElements return 0 on success, so they
// start at -1, while Close returns 1 on success and starts at 0.
struct WriteResult {
  int create = -1;
  int write = -1;
  int close = 0;
  std::string error;
};

// Writes the elements into a new file of `kind` through the writer
// component (with `seed`, when given).
inline WriteResult WriteDesign(int kind, const std::string& path, std::vector<TranslatorElement>& elements,
                               const char* seed = nullptr, const std::string& settings = "") {
  WriteResult r;
  DesignWriter* w = nullptr;
  if (CreateDesignWriter(kind, 1, &w) != kDesignCreated || !w) return r;
  if (!settings.empty() && !w->LoadSettings(settings)) {
    // The message is copied out before Release, after which the writer may no longer be used.
    r.error = w->LastError();
    w->Release();
    return r;
  }
  r.create = w->Create(path, 0, seed);
  if (r.create == 0) {
    // The writer takes an array of pointers, so the elements vector must not grow or shrink until
    // WriteElements has returned.
    std::vector<TranslatorElement*> pointers;
    for (auto& e : elements) pointers.push_back(&e);
    r.write = w->WriteElements(kDesignSelector3d, static_cast<int>(pointers.size()), pointers.data(), 0, 0);
    // Close runs even after a refused write; its result then tells whether the target was
    // replaced.
    r.close = w->Close();
  }
  r.error = w->LastError();
  w->Release();
  return r;
}

struct ReadResult {
  int open = -1;
  int read = -1;
  std::vector<TranslatorElement> elements;
  DesignFileHeader header;
  int unit_count = 0;
  std::string error;
};

inline ReadResult ReadDesign(int kind, const std::string& path, const DesignReadOptions* options = nullptr) {
  ReadResult r;
  DesignReader* rd = nullptr;
  if (CreateDesignReader(kind, 1, &rd) != kDesignCreated || !rd) return r;
  r.open = rd->Open(path);
  if (r.open == 0) {
    // Options go in after Open and before the read, because a reader with no open file refuses
    // them.
    if (options) rd->SetOptions(*options);
    rd->Prepare(0);
    // The header is copied by value, since the pointer belongs to the reader and the result
    // outlives it.
    if (const DesignFileHeader* h = rd->GetHeader()) r.header = *h;
    r.unit_count = rd->GetUnitCount();
    int count = 0;
    TranslatorElement** array = nullptr;
    r.read = rd->ReadElements(kDesignSelector3d, &count, &array);
    // Each element is copied into the result before FreeElements gives the reader's records back,
    // so callers never hold reader memory.
    for (int i = 0; i < count; ++i) r.elements.push_back(*array[i]);
    rd->FreeElements(kDesignSelector3d, count, array);
    rd->Close();
  }
  r.error = rd->LastError();
  rd->Release();
  return r;
}

// The trailing space lets a caller append the arguments directly.
inline std::string Oracle() { return std::string("/usr/bin/python3 ") + QUANDOR_SOURCE_DIR + "/tests/exchange/design/design_oracle.py "; }

// The angle is the ellipse's parameter, not the direction seen from the centre. With primary 2 and
// secondary 1, 45 degrees gives about 1.414 along axis_u and 0.707 along axis_v, a direction of
// about 26.6 degrees.
inline DesignPoint EllipseAt(const DesignEllipse& e, double degrees) {
  const double a = degrees * 3.14159265358979323846 / 180.0;
  const double c = std::cos(a) * e.primary, s = std::sin(a) * e.secondary;
  return {e.centre.x + c * e.axis_u.x + s * e.axis_v.x, e.centre.y + c * e.axis_u.y + s * e.axis_v.y,
          e.centre.z + c * e.axis_u.z + s * e.axis_v.z};
}

}  // namespace design_test
