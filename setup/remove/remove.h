// The remover: start-up, command line and exit codes, the removal steps
// (the product, then the shared components through their reference lists)
// and the product removal procedure.
//
// remove [--user] [--prefix P] [--datadir D] [--sysconfdir S] [-s | /s]
// The scope options come first; they default to what MANIFEST.TXT beside
// the program records (or, when an installation was interrupted before it
// wrote one, what its journal in a folder above records). Exit codes: 0
// done (interactive, any result; silent, complete), 2 not allowed to write
// the scope, 4 a usage or rights message left open for the timer, 5 usage
// error, 6/7/8 a silent removal that ended with errors, aborted, or aborted
// with system errors.
//
// Every deletion goes through a fence (setup::PathFence): only what the
// installation made, inside its own folders and never through a symbolic
// link; what the record names elsewhere is skipped and named, and so are
// files someone else put in the product's folders.
#pragma once

#include <string>
#include <vector>

#include "platform/setup/toolkit.h"
#include "setup/deliver/deliver.h"

namespace quandor::remove {

// Step results.
enum StepResult : int { kComplete = 0, kCompleteWithErrors = 1, kAborted = 2, kAbortedSystem = 3 };

struct RemoveFileTable {
  const char* name;
  const char* kind;   // "f" one file, "d" a folder tree
};
extern const RemoveFileTable kStandaloneTable[];
extern const RemoveFileTable kWorkstationTable[];

// Program state.
extern bool g_silent;
extern std::string g_title;           // string 10100
extern std::string g_product;         // string 10010
extern deliver::Scope g_scope;
// Every message shown (also written to standard error).
extern std::vector<std::string> g_messages;
void ResetRemove();

// Seams: a message box left open (the timer then ends the program) and the
// timer's length (10,000 ms).
void SetBoxLeftOpenForTest(bool open);
void SetTimerForTest(int milliseconds);
// Where DeleteOneFile and DeleteDirectoryTree may delete (RemoveProduct and
// RemoveSharedComponents set their own), and what they skipped.
void SetRemovalFence(setup::PathFence fence);
const std::vector<std::string>& SkippedEntries();

// Texts: the language bundle's, else the program's own.
std::string LoadText(int id);
std::string FormatText(int id, const std::vector<std::string>& args);

// The message boxes: Abort/Retry/Ignore answers map to 2/repeat/1.
int ErrorBox(int id, const std::vector<std::string>& args);

// Deletes one file or link inside the fence; outside it the file is
// skipped (and noted), a missing one counts as done.
int DeleteOneFile(const std::string& path);
// Deletes a folder once it is empty (a link in its place as a link); a
// folder that still holds files stays, which is not an error.
int DeleteDirectoryTree(const std::string& folder);
int DeleteFileTable(const RemoveFileTable* table, const std::string& folder);
int DeleteRegKeyChecked(reg::Hive root, const std::string& key, const std::string& subkey);
int DeleteProductKeys(reg::Hive root, const std::string& product, const std::string& version_key);
// The launcher of a program (bin/ NAME); result 3 when the name cannot be
// taken apart.
int DeleteAppPath(const std::string& executable);
// The product's menu: its directory entry and merged menu file.
int ProgmanDeleteGroup(const std::string& group);
int DeleteProgramGroup(const std::string& group);
// Files the original deletes at the next restart go at once here.
int ScheduleRebootDelete(const std::string& file);
// No restart is ever needed; nothing to do.
void RebootMachine(int kind);
// The removal of the product; `manifest` receives the installation's
// journal for the shared step.
int RemoveProduct(const std::string& title, std::vector<setup::JournalEntry>* manifest);
// Drops the product from the shared libraries' reference lists and removes
// a library no longer used.
int RemoveSharedComponents(const std::vector<setup::JournalEntry>& manifest);
int RunRemoveSteps(const std::string& title);
// The journal a removal writes in the prefix before it deletes anything;
// the next removal finishes an interrupted one from it.
std::string RemovalJournalPath();

// Silent exit code for a step result: 0, 6, 7, 8.
int SilentExitCode(int result);
int RemoveMain(const std::vector<std::string>& args, const std::string& program_folder);

}  // namespace quandor::remove
