// Setup-toolkit services for the installer: named symbols and lists shared
// with the dialogs, the installation script reader, the copy list with its
// costing and copying, free space per filesystem, the dialog runner, and the
// journal that makes every installation step undoable.
//
// Every change the installer makes to the file system or the registry goes
// through a Journal. Its file is synced after every entry, so a failure, a
// quit, a signal or even a kill can be rolled back in reverse order, the
// next run finishing the work when the process did not.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/reg/registry.h"

namespace quandor::setup {

// --- symbols and lists ----------------------------------------------------
// A symbol holds a list of texts; a plain symbol is a list of one item.
// Items are numbered from 1.
void SetSymbolValue(const std::string& name, const std::string& value);
std::string GetSymbolValue(const std::string& name);
void FRemoveSymbol(const std::string& name);
void AddListItem(const std::string& name, const std::string& value);
std::string GetListItem(const std::string& name, int n);
// Replaces item n; false when the list has fewer items.
bool ReplaceListItem(const std::string& name, int n, const std::string& value);
int GetListLength(const std::string& name);
void ResetSymbols();

// --- the installation script --------------------------------------------
// setup.inf: "[Section]" headers; in a section one entry per line,
//   SOURCE DESTINATION-SUBFOLDER [NAME]  a file of the source folder, copied
//                                      under its own name or NAME ("." =
//                                      the destination itself);
//   link NAME TARGET SUBFOLDER         a symbolic link NAME -> TARGET.
// "#" starts a comment line. Names hold no blanks, no ".." and are relative.
struct InfEntry {
  bool link = false;
  std::string source;        // file relative to the source folder (link: target)
  std::string subfolder;     // "." or a relative folder
  std::string name;          // destination file name
};
struct InfFile {
  std::map<std::string, std::vector<InfEntry>> sections;
};
// Reads setup.inf; false with a sentence in `error` for a bad line.
bool ReadInfFile(const std::string& path, std::string& error);
bool ParseInfText(const std::string& text, InfFile& out, std::string& error);
const InfFile& CurrentInf();

// --- seams for tests ------------------------------------------------------
namespace seam {
// The nth journalled operation (1-based; 0 = never) fails.
void fail_operation_at(long n);
// The nth journalled operation kills the process (SIGKILL) before it runs.
void kill_at_operation(long n);
// Free bytes reported for every filesystem (nullopt: the real figure).
void set_free_bytes(std::optional<uint64_t> bytes);
// Counts one operation; false when the operation is to fail.
bool tick();
long operations();
void reset();
// A request to stop (signal or quit) makes the next operation fail.
void request_stop();
bool stop_requested();
}  // namespace seam

// --- the removal fence ------------------------------------------------------
// Where a rollback or a removal may delete. A path is permitted when it is
// absolute and plain (no "." or ".." part), lies strictly inside one of the
// fence's folders, and the name of its part right below that folder begins
// with one of the names given for the folder (none given: any name). A
// folder the installation made on its way to a fence folder (a fence folder
// itself or one of its ancestors) may go too, but only when empty.
//
// Removal walks from a fence folder's base one part at a time and never
// follows a symbolic link: a link standing in place of a folder on the way
// (the fence folder itself included, when it lies below its base) refuses
// the removal, so nothing outside can be reached through one. The base is
// opened as it is: it is the location the user chose, which may lie behind
// a link the user made.
class PathFence {
 public:
  enum class Outcome { kDone, kMissing, kRefused, kFailed };
  struct Result {
    Outcome outcome = Outcome::kDone;
    int error = 0;        // errno of a failure
    std::string why;      // a sentence for kRefused and kFailed
    bool ok() const { return outcome == Outcome::kDone || outcome == Outcome::kMissing; }
  };

  // Entries below `folder` whose name begins with one of `names` (none:
  // any name), walked to from `base` (an ancestor of `folder`; empty or
  // another path: the folder itself). The root folder "/" is never allowed.
  void allow(const std::string& folder, std::vector<std::string> names = {}, const std::string& base = {});
  // `folder` and its ancestors when empty, nothing inside.
  void allow_made_folder(const std::string& folder);
  bool empty() const { return roots_.empty(); }

  // The lexical checks alone (no file system access).
  bool permits(const std::string& path, std::string* why = nullptr) const;
  bool permits_folder(const std::string& folder, std::string* why = nullptr) const;

  // Deletes a file or a symbolic link (never what the link points to).
  Result remove_file(const std::string& path) const;
  // Deletes an empty folder; a symbolic link in its place is deleted as a
  // link. A folder that is not empty gives kFailed with ENOTEMPTY.
  Result remove_folder(const std::string& folder) const;
  // Renames `backup` over `path`; both must lie in the same folder.
  Result restore(const std::string& backup, const std::string& path) const;

 private:
  struct Root {
    std::vector<std::string> parts;
    std::vector<std::string> names;
    bool inside = true;   // false: the folder alone (allow_made_folder)
    size_t base = 0;      // parts opened as they are
  };
  // How many leading parts of `parts` a removal opens as they are.
  size_t base_for(const std::vector<std::string>& parts) const;
  const Root* root_of(const std::vector<std::string>& parts, std::string* why) const;
  std::vector<Root> roots_;
};

// --- journal --------------------------------------------------------------
// Entries are tab-separated lines:
//   dir  P|S PATH                      folder created
//   file P|S PATH                      file created (no earlier file)
//   repl P|S PATH BACKUP               file replaced; the old one kept as BACKUP
//   link P|S PATH                      symbolic link created
//   key  P|S HIVE PATH                 registry key created
//   val  P|S HIVE KEY NAME OLD         value set; OLD is "-" (none) or
//                                      TYPE:HEX of the earlier value
//   note P|S TEXT                      a desktop entry or other record
//   store P|S HIVE                     the hive's registry store was made
//                                      (deleted again once it is empty)
// P marks what belongs to the product, S what belongs to a shared component
// (kept by the product removal, handled by the reference lists).
struct JournalEntry {
  std::string kind;
  bool shared = false;
  std::vector<std::string> fields;
};

class Journal {
 public:
  // Starts a new journal at `path` (must not exist). Empty path: a journal
  // kept in memory only.
  bool open(const std::string& path, std::string& error);
  // Reads an existing journal (a manifest or an interrupted run's journal).
  static bool read(const std::string& path, std::vector<JournalEntry>& out);
  const std::string& path() const { return path_; }
  const std::vector<JournalEntry>& entries() const { return entries_; }

  void set_shared(bool shared) { shared_ = shared; }
  bool shared() const { return shared_; }
  // Where the rollback may delete: nothing outside the fence is touched
  // (a journal without a fence deletes nothing).
  void set_fence(PathFence fence) { fence_ = std::move(fence); }
  const PathFence& fence() const { return fence_; }

  // Journalled operations: false (with errno-style text in last_error())
  // when the operation failed or a seam or a stop request failed it.
  bool make_dirs(const std::string& folder);
  bool copy_file(const std::string& from, const std::string& to);
  bool write_file(const std::string& to, const std::string& content, unsigned mode);
  bool make_link(const std::string& name, const std::string& target);
  bool set_reg_value(reg::Hive hive, const std::string& key, const std::string& name,
                     const reg::Value& value);
  bool note(const std::string& text);
  // Notes a folder made outside the journal (before it was open).
  bool record_dir(const std::string& folder, bool shared);
  // Moves a file aside (restored by a rollback, deleted by the commit).
  bool remove_file(const std::string& path);
  const std::string& last_error() const { return error_; }

  // Rolls every entry back in reverse order and deletes the journal; what
  // the fence refused goes to `refused`.
  void rollback(std::vector<std::string>* refused = nullptr);
  // Finishes: deletes the backups of replaced files, then moves the journal
  // to `manifest` (empty: deletes it).
  bool commit(const std::string& manifest);

  // Rolls `entries` back inside `fence`; the paths it refused (outside the
  // fence or reached through a symbolic link) go to `refused`.
  static void rollback_entries(const std::vector<JournalEntry>& entries, const std::string& journal,
                               const PathFence& fence, std::vector<std::string>* refused = nullptr);
  // The scope a journal or manifest records in its first "scope" note:
  // "user" or "system", prefix, datadir, sysconfdir; empty when none.
  static std::vector<std::string> recorded_scope(const std::vector<JournalEntry>& entries);
  // Writes `entries` as a journal file at `path` in one step (a temporary
  // file beside it, synced and renamed over it); false with a sentence in
  // `error` when that fails.
  static bool save(const std::string& path, const std::vector<JournalEntry>& entries, std::string& error);

 private:
  bool append(JournalEntry e);
  bool ensure_key(reg::Hive hive, const std::string& key);
  // Journals a hive's store (and its folders) about to be made by the
  // first key written into it.
  bool note_new_store(reg::Hive hive);

  std::string path_;
  int fd_ = -1;
  bool shared_ = false;
  PathFence fence_;
  std::vector<JournalEntry> entries_;
  std::string error_;
};

std::string hive_name(reg::Hive hive);
std::optional<reg::Hive> hive_from_name(const std::string& name);
std::string encode_value(const reg::Value& v);
std::optional<reg::Value> decode_value(const std::string& text);

// --- copy list and costing -----------------------------------------------
struct CopyItem {
  InfEntry entry;
  std::string source_folder;
  std::string destination;   // full destination path
  bool shared = false;       // belongs to a shared component
};
void ClearCopyList();
// Adds a section's entries; false when the script has no such section.
bool AddSectionFilesToCopyList(const std::string& section, const std::string& source_folder,
                               const std::string& destination_folder, bool shared = false);
const std::vector<CopyItem>& CopyList();

// Filesystem "drives": the prefix's filesystem is drive C (3); others get
// D, E, ... in the order first seen. Drive letters index the 26-item lists.
void SetPrefixForDrives(const std::string& prefix);
int DriveOfPath(const std::string& path);   // 1..26
uint64_t GetFreeSpaceForDrive(int drive);
uint64_t GetFreeSpaceForPath(const std::string& path);
// Costs the copy list: fills `needs_list` (26 items, bytes per drive, plus
// `extra_list`'s bytes) and returns the bytes missing over all drives.
uint64_t GetCopyListCost(const std::string& extra_list, const std::string& needs_list);

// Copies every item of the list through the journal, logging each file to
// `log` (may be null). False at the first failure.
bool CopyFilesInCopyList(Journal& journal, std::string* log, std::string& error);

// --- folders --------------------------------------------------------------
bool DoesDirExist(const std::string& folder);
bool DoesFileExist(const std::string& file);
// A well-formed absolute folder path: no empty text, no NUL, no "." or ".."
// component, no control characters.
bool FValidDir(const std::string& folder);
// The folder, or its nearest existing ancestor, accepts new entries.
bool IsDirWritable(const std::string& folder);

// --- dialogs --------------------------------------------------------------
// The dialog runner shows template `id` of the setup language bundle with a
// named dialog procedure and returns its result word ("CONTINUE", "BACK",
// "CANCEL", "EXIT", "REACTIVATE", "PATH", "CHK1" ...). In tests and without
// a display, a headless runner answers from a script.
class DialogRunner {
 public:
  virtual ~DialogRunner() = default;
  virtual std::string run(int id, const std::string& procedure) = 0;
  virtual void pop(int n) { (void)n; }
  virtual void pop_all() {}
  virtual void modeless(int id) { (void)id; }
};
// Answers from a queue; "CONTINUE" when it runs out (a default that always
// makes progress). Every shown id is recorded.
class ScriptedRunner : public DialogRunner {
 public:
  explicit ScriptedRunner(std::vector<std::string> answers = {}) : answers_(std::move(answers)) {}
  std::string run(int id, const std::string& procedure) override;
  void modeless(int id) override { shown.push_back(id); }
  // Per-dialog answers take precedence over the queue.
  std::map<int, std::vector<std::string>> per_dialog;
  // Called before answering (a test may change symbols, e.g. check boxes).
  std::function<void(int id)> on_show;
  std::vector<int> shown;
 private:
  std::vector<std::string> answers_;
  size_t next_ = 0;
};
void SetDialogRunner(DialogRunner* runner);
DialogRunner* GetDialogRunner();
std::string UIStartDlg(int id, const std::string& procedure, int help_id,
                       const std::string& help_procedure);
void UIPop(int n);
void UIPopAll();
// The sum of the character codes of a word's first two characters.
int WordSum(const std::string& word);

void SetSilentMode(bool silent);
bool SilentMode();

// --- frame, log, registry and restart services ---------------------------------
// The frame has no window of its own: start and end only keep state; the
// bitmap, title and about texts become the symbols "STF_BITMAP",
// "STF_TITLE" and "STF_ABOUT1"/"STF_ABOUT2" for the dialog runner.
int InitSetupToolkit(const std::string& command_line);
void EndSetupToolkit();
void SetBitmap(int id);
void SetTitle(const std::string& title);
void SetAbout(const std::string& line1, const std::string& line2);
int FInitRegDb();
void TerminateRegDb();
void ShowWaitCursor();
void RestoreCursor();
// The installation log: the copy writes each file to it (OpenLogFile sets
// the name; CloseLogFile forgets it).
void OpenLogFile(const std::string& path);
void CloseLogFile();
std::string LogFileName();
// Creates a folder and its parents outside any journal; 1 when it exists.
int CreateDir(const std::string& folder);
// "The Windows folder": the installation prefix.
std::string GetWindowsDir();
// The version of a library from its real name ("libx.so.2.31" gives
// "2.31"); empty when the name carries none.
std::string GetVersionOfFile(const std::string& path);
// Field n (1-based) of a dotted version, 0 when missing.
int GetVersionNthField(const std::string& version, int n);
std::string SzCatStr(const std::string& a, const std::string& b);
int CreateRegKeyEx(reg::Hive hive, const std::string& key);
int CreateRegKeyValueEx(reg::Hive hive, const std::string& key, const std::string& name, const reg::Value& value);
int SetRegKeyValueEx(reg::Hive hive, const std::string& key, const std::string& name, const reg::Value& value);
std::optional<reg::Value> GetRegKeyValueEx(reg::Hive hive, const std::string& key, const std::string& name);
int DoesRegKeyExistEx(reg::Hive hive, const std::string& key);
// Files are replaced at once (rename over the old name), so the restart
// list stays empty and no restart is ever asked for.
void SetRestartDir(const std::string& folder);
bool RestartListEmpty();
int ExitExecRestart();

}  // namespace quandor::setup
