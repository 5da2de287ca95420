// Feeds arbitrary bytes to every reader of the installer and remover: the
// installation script, the journal (MANIFEST.TXT), the answer file and the
// environment file's PATH rewriting. Nothing may crash; a script that
// parses has only safe relative names; a path of the journal that the
// removal fence permits lies strictly inside one of its folders, under a
// name it allows, and never climbs.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/support/scratch_files.h"
#include "platform/setup/toolkit.h"
#include "setup/deliver/deliver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quandor;
  const std::string text(reinterpret_cast<const char*>(data), size);
  setup::InfFile inf;
  std::string error;
  auto climbs = [](const std::string& p) {
    size_t start = 0;
    while (true) {
      size_t slash = p.find('/', start);
      if (p.substr(start, slash == std::string::npos ? std::string::npos : slash - start) == "..") return true;
      if (slash == std::string::npos) return false;
      start = slash + 1;
    }
  };
  if (setup::ParseInfText(text, inf, error)) {
    for (const auto& s : inf.sections)
      for (const auto& e : s.second)
        if (e.source.empty() || e.source[0] == '/' || e.name.find('/') != std::string::npos || e.name == ".." ||
            climbs(e.source) || climbs(e.subfolder) || e.subfolder[0] == '/')
          std::abort();
  }
  // The input as a file in the run's private folder below $TMPDIR.
  const std::string folder = fuzzsupport::scratch_folder("fuzz_setup_files");
  if (folder.empty()) return 0;
  const std::string in_path = folder + "/input.ini";
  const char* in_name = in_path.c_str();
  int fd = open(in_name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    unlink(in_name);
    return 0;
  }
  close(fd);
  std::vector<setup::JournalEntry> entries;
  setup::Journal::read(in_name, entries);
  for (const auto& e : entries)
    if (e.kind == "val" && e.fields.size() == 4) setup::decode_value(e.fields[3]);
  // Only the lexical checks: a fuzzer never deletes.
  setup::PathFence fence;
  fence.allow("/p/C");
  fence.allow("/d/applications", {"quandor-x-"}, "/d");
  for (const auto& e : entries)
    for (const auto& f : e.fields) {
      const bool file = fence.permits(f);
      const bool folder = fence.permits_folder(f);
      if (!file && !folder) continue;
      std::string plain;
      for (char c : f)
        if (c != '/' || plain.empty() || plain.back() != '/') plain.push_back(c);
      if (plain.size() > 1 && plain.back() == '/') plain.pop_back();
      if (climbs(plain) || plain.find("/./") != std::string::npos || plain.compare(0, 1, "/") != 0) std::abort();
      const bool inside = plain.rfind("/p/C/", 0) == 0 || plain.rfind("/d/applications/quandor-x-", 0) == 0;
      const bool on_the_way = plain == "/p" || plain == "/p/C" || plain == "/d" || plain == "/d/applications";
      if (file ? !inside : !(inside || on_the_way)) std::abort();
    }
  deliver::DoesIniSectionExist(in_name, "Standard");
  deliver::GetIniKeyString(in_name, "Standard", "DestPath");
  deliver::GetIniKeyString(in_name, "Options", "Base");
  const std::string out_name = std::string(in_name) + ".new";
  int changed = 0;
  deliver::TSDKAppendToAEPathEx(&changed, in_name, out_name, "/opt/torvane/bin");
  unlink(out_name.c_str());
  unlink(in_name);
  return 0;
}
