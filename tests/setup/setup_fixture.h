// Shared by the installer and remover tests: a temporary folder holding a
// small distribution, every location of a scope redirected into it, and
// snapshots of the folder tree and the registry to compare before and after.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/reg/registry.h"
#include "platform/res/bundle.h"
#include "platform/setup/toolkit.h"
#include "setup/deliver/deliver.h"
#include "setup/remove/remove.h"

namespace quandor::setup_test {

namespace fs = std::filesystem;

// Creates missing parent folders and replaces an existing file. The stream is a temporary that
// closes at the end of its statement, so the text is on disk before the mode is set. Setting the
// mode with chmod keeps the result independent of the umask, which matters because listing()
// compares modes.
inline void write(const fs::path& p, const std::string& s, unsigned mode = 0644) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
  ::chmod(p.c_str(), mode);
}

// A file that cannot be opened reads as an empty string, with no error raised.
inline std::string read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// "path type mode [-> target]" for every entry below `root`.
inline std::string listing(const fs::path& root) {
  std::vector<std::string> lines;
  std::error_code ec;
  // Keeps a missing folder apart from an empty one, which gives an empty string; a leftover empty
  // folder therefore shows up in a comparison.
  if (!fs::exists(root, ec)) return "(none)";
  // The iterator does not descend into symbolic links to folders, so a link is listed as one entry
  // and its target's contents stay out.
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0) continue;
    std::ostringstream l;
    // For example, an executable gives "BIN/cubrix f 755". File contents are not recorded, so a
    // changed text with the same name and mode compares equal.
    l << it->path().lexically_relative(root).string() << " " << (S_ISDIR(st.st_mode) ? "d" : S_ISLNK(st.st_mode) ? "l" : "f")
      << " " << std::oct << (st.st_mode & 07777);
    if (S_ISLNK(st.st_mode)) l << " -> " << fs::read_symlink(it->path(), ec).string();
    lines.push_back(l.str());
  }
  // Directory order is unspecified; sorting makes two snapshots comparable as plain strings.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

// Appends one key with its values and then, depth first, its subkeys. A key that cannot be opened
// adds nothing. Names are sorted at each level so that the text does not depend on the order of
// creation.
inline void dump_key(reg::Hive h, const std::string& path, std::string& out) {
  reg::Key k;
  if (reg::Key::open(h, path, k) != reg::kOk) return;
  out += "[" + path + "]\n";
  std::vector<std::string> names;
  k.value_names(names);
  std::sort(names.begin(), names.end());
  for (auto& n : names) {
    reg::Value v;
    k.query(n, v);
    out += "  " + n + "=" + setup::encode_value(v) + "\n";
  }
  std::vector<std::string> subs;
  k.subkey_names(subs);
  std::sort(subs.begin(), subs.end());
  // The hive's root has an empty path, so its children get no leading backslash: "" leads to
  // "Software", then to "Software\Torvane".
  for (auto& s : subs) dump_key(h, path.empty() ? s : path + "\\" + s, out);
}

inline std::string registry_dump() {
  std::string out = "machine:\n";
  dump_key(reg::Hive::LocalMachine, "", out);
  out += "user:\n";
  dump_key(reg::Hive::CurrentUser, "", out);
  return out;
}

// Runs the installer and remover inside the test process, so their global state has to be reset
// between runs; Deliver and Remove do that themselves. Tests usually take State() first, install,
// remove, and compare State() again.
class SetupTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quandor-setup-XXXXXX";
    // mkdtemp writes the final name into its argument, which is why the template is a local array
    // and not a literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    tmp_ = tmpl;
    // Every location goes into the test's own folder.
    setenv("HOME", (tmp_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (tmp_ / "home/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tmp_ / "home/config").c_str(), 1);
    setenv("QUANDOR_REGISTRY_ROOT", (tmp_ / "registry").c_str(), 1);
    fs::create_directories(tmp_ / "home");
    dist_ = tmp_ / "dist";
    MakeDistribution(dist_, "Cubrix");
    setup::seam::reset();
    deliver::ResetGlobals();
    remove::ResetRemove();
    // The runner is a member of the fixture, so TearDown unregisters it before the object is
    // destroyed.
    setup::SetDialogRunner(&runner_);
  }
  void TearDown() override {
    setup::SetDialogRunner(nullptr);
    setup::seam::reset();
    std::error_code ec;
    // Leaves the temporary folder in case a run made it the working directory, since it is deleted
    // next.
    fs::current_path("/", ec);
    fs::remove_all(tmp_, ec);
  }

  // A small distribution: the real setup bundle (product name changed for
  // a second product), stand-in files for the programs and libraries.
  static void MakeDistribution(const fs::path& dist, const std::string& product) {
    std::string error;
    auto bundle = res::Bundle::load_file(std::string(QUANDOR_BINARY_DIR) + "/bin/ui0409.qrb", error);
    ASSERT_TRUE(bundle) << error;
    bundle->strings_[10010] = product;
    fs::create_directories(dist);
    ASSERT_TRUE(bundle->save_file((dist / "ui0409.qrb").string(), error)) << error;
    write(dist / "setup.inf", read(std::string(QUANDOR_SOURCE_DIR) + "/setup/dist/setup.inf"));
    write(dist / "setup.lst", "test distribution\n");
    write(dist / "deliver", "#!/bin/sh\n", 0755);
    write(dist / "remove", "#!/bin/sh\n", 0755);
    write(dist / "README.TXT", "read me\n");
    write(dist / "CFG/quva.png", "png");
    write(dist / "CFG/lang0409.qrb", "bundle");
    write(dist / "BIN/cubrix", "#!/bin/sh\necho cubrix\n", 0755);
    write(dist / "BIN/rurorid2i", "#!/bin/sh\n", 0755);
    write(dist / "BIN/lang0409.qrb", "bundle");
    write(dist / "BIN/cubrix.html", "<html></html>");
    write(dist / "BIN/caug.html", "<html></html>");
    write(dist / "cubrix.html", "<html></html>");
    write(dist / "caug.html", "<html></html>");
    write(dist / "SAMPLES/README.TXT", "samples");
    write(dist / "librastkit.so", "rastkit", 0755);
    write(dist / "libsplinekit.so.2.0", "splinekit", 0755);
  }

  // A tag gives a second, separate system scope: "2" puts the prefix in sys2/opt. Prefix() and
  // State() look only at the untagged "sys".
  std::vector<std::string> ScopeArgs(bool user, const std::string& tag = "") const {
    if (user) return {"--user"};
    return {"--prefix", (tmp_ / ("sys" + tag) / "opt").string(), "--datadir", (tmp_ / ("sys" + tag) / "share").string(),
            "--sysconfdir", (tmp_ / ("sys" + tag) / "etc").string()};
  }
  std::string Prefix(bool user) const {
    return user ? (tmp_ / "home/.local/opt/torvane").string() : (tmp_ / "sys/opt").string();
  }

  // Resetting first lets one test install several times. An empty `dist` means the fixture's own
  // distribution.
  int Deliver(std::vector<std::string> args, const fs::path& dist = {}) {
    deliver::ResetGlobals();
    return deliver::DeliverMain(args, (dist.empty() ? dist_ : dist).string());
  }
  // Runs `deliver ARGS` in a child process that the nth journalled
  // operation kills; true when the child died of the kill.
  bool DeliverKilledAt(long n, const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid < 0) return false;
    // The kill is armed only in the child, so the parent's counters are untouched, while the
    // child's changes on disk remain for the parent to inspect.
    if (pid == 0) {
      setup::seam::reset();
      setup::seam::kill_at_operation(n);
      deliver::ResetGlobals();
      deliver::DeliverMain(args, dist_.string());
      // Reached when the run ends before the nth operation; the function then returns false. _exit
      // keeps the child from running the test program's exit handlers.
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    setup::seam::reset();
    return WIFSIGNALED(status);
  }
  // Silent by default; pass {} for a removal that shows its dialogs.
  int Remove(const std::string& product_folder, std::vector<std::string> args = {"-s"}) {
    remove::ResetRemove();
    return remove::RemoveMain(args, product_folder);
  }
  // The file name is fixed, so a second call in the same test overwrites the first answers.
  std::string AnswerFile(const std::string& text) {
    fs::path p = tmp_ / "answers.ini";
    write(p, text);
    return p.string();
  }
  // What a test compares: every folder the scopes use, and the registry
  // with its store files.
  std::string State() const {
    // Registry files are compared by name and mode, and their meaning through the dump, so no raw
    // store bytes enter the comparison.
    return listing(tmp_ / "sys") + "--\n" + listing(tmp_ / "home") + "--\n" + listing(tmp_ / "registry") + "--\n" +
           registry_dump();
  }

  fs::path tmp_;
  fs::path dist_;
  setup::ScriptedRunner runner_;
};

}  // namespace quandor::setup_test
