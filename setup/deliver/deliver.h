// The installer: start-up and modes, dialogs and the destination folder,
// answer-file installation, copy lists and the installation sequence, the
// product record, desktop entries, launchers and the uninstall entry, the
// administrator image and workstation installations, the shared raster
// library and the system library with their reference lists, install types
// and disk space, the environment file, and the prerequisite and
// product-list helpers.
//
// Scopes: the system scope installs below /opt/torvane with records in the
// machine hive, desktop entries below /usr/local/share and the environment
// file in /etc/profile.d; the user scope (--user) below ~/.local/opt/torvane
// with the user hive and the XDG data and config folders. Every location
// outside the product folder comes from an option or an XDG variable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/reg/registry.h"
#include "platform/res/bundle.h"
#include "platform/setup/toolkit.h"

namespace quandor::deliver {

// A stop (quit, setup error, failure): unwinds to the program's entry,
// which rolls the journal back and exits with `code`.
struct SetupExit {
  int code = 0;
  bool failed = false;   // a failure (SetupError), not a quit
};

// --- scope --------------------------------------------------------------------
struct Scope {
  bool user = false;
  std::string prefix;      // no trailing '/'
  std::string datadir;     // desktop entries: DATADIR/applications ...
  std::string sysconfdir;  // merged menu (system) and environment file
  reg::Hive hive() const { return user ? reg::Hive::CurrentUser : reg::Hive::LocalMachine; }
  std::string product_folder(const std::string& product) const { return prefix + "/" + product + "/"; }
  std::string shared_folder() const { return prefix + "/common/"; }
  std::string lib_folder() const { return prefix + "/lib/"; }
  std::string bin_folder() const { return prefix + "/bin/"; }
  std::string menu_folder() const;         // applications-merged
  std::string environment_file() const;
};
// Fills the defaults for the options left empty, from the scope and the XDG
// variables (XDG_DATA_HOME, XDG_CONFIG_HOME, HOME).
bool ResolveScope(Scope& scope, std::string& error);

// --- program-wide state ----------------------------------------------------------
extern int batchMode;
extern std::string CmdLine;
extern std::string IniFile;
extern std::string ResultLog;
extern std::string szUI_DLL;
// The loaded language bundle (null until one is loaded); SetUIBundle sets it.
extern const res::Bundle* hUI_DLL;
extern std::string szProdName, szProdDesc, szProdID, szProdVer, szProdRelDate, szProdType;
extern std::string szCurDir;       // folder of setup.inf, with trailing '/'
extern std::string szSrcDir;       // source folder, with trailing '/'
extern std::string szInstallPath;  // destination, always with trailing '/'
// The root of the file system that holds the installation ("/"): where the
// original took the Windows folder's drive.
extern std::string szWinDrive;
extern int FromAdmin;
extern int installType;
extern std::string OptCur;
extern int statRKL;
extern int loadClient_Part, loadBase, loadExamples, loadHelp, loadUsersGuide, loadRmvFiles, loadRKL;
extern Scope g_scope;
extern setup::Journal* g_journal;

// Resets every global (tests run several installations in one process).
void ResetGlobals();

// --- language bundle and texts ---------------------------------------------------
// Loads ui%04x.qrb from `folder`: the full language id, then the primary
// language. Empty result: neither exists (first name tried in `tried`).
std::unique_ptr<res::Bundle> LoadLanguageBundle(const std::string& folder, uint16_t language,
                                                std::string& loaded, std::string& tried);
const res::Bundle* UIBundle();
void SetUIBundle(std::unique_ptr<res::Bundle> bundle);
std::optional<std::string> LoadText(int id);

// --- command line ----------------------------------------------------------------
struct CommandLine {
  bool batch = false;
  std::string answer_file;
  std::string result_log;
  bool admin = false;
  bool network = false;
  bool recover = false;    // only finish an interrupted run's rollback
  Scope scope;
  std::string mode;        // "ADMIN", "NETWORK" or ""
  std::string error;       // a usage error
};
// Parses `deliver [--answer-file F] [--result-log F] [--admin | --network]
// [--user] [--prefix P] [--datadir D] [--sysconfdir S] [--recover]`.
CommandLine TrvnParseCmdLineEx(const std::vector<std::string>& args);
// Appends "RESULT PRODUCT ID FOLDER" to the result log (when one was given).
void TrvnLogInstallResult(int result, const std::string& product, const std::string& id,
                          const std::string& folder);

// --- dialogs (headless through the toolkit's dialog runner) ------------------------
enum Word : int { kBack = 131, kCancel = 132, kBrowse = 139, kContinue = 146, kReactivate = 151, kExit = 157 };
void DlgQuit(int id);
void AskQuit();
int DlgInfo(int id, int help_id);
int DlgInfo0(int id);
[[noreturn]] void DlgExit(int id1, int id2);
void DlgRadio(int id, int help_id);
int DlgDir(std::string& folder, const std::string& test_file, int id, int help_id);
void DlgModeless(int id);
[[noreturn]] void SetupError(int error);
void AppendSlash(std::string& path);
void StripSlash(std::string& path);
int ValidateDirectory(const std::string& folder, const std::string& test_file);
int GetCustomDirectory(const std::string& initial, std::string& result, size_t size);
// The canonical form of a folder (symbolic links and "." resolved as far as
// the folder exists), with a trailing '/'.
std::string CanonicalFolder(const std::string& folder);

// --- answer file -------------------------------------------------------------------
// INI sections and keys; values are trimmed. Keys match without regard to case.
bool DoesIniSectionExist(const std::string& file, const std::string& section);
std::optional<std::string> GetIniKeyString(const std::string& file, const std::string& section,
                                           const std::string& key);
void RunBatchMode();

// --- copy lists and the sequence ------------------------------------------------------
void BuildCopyList(bool final_pass);
void AddOptFilesToCopyList(int option, bool final_pass);
void BuildLists();
void Install();
// The normal installation after the choices: folder, log, lists, sequence.
void RunNormalInstallation();

// --- product record -----------------------------------------------------------------
struct TrvnReg {
  const char* Description = nullptr;
  const char* IDNumber = nullptr;
  const char* InstallMode = nullptr;
  const char* PathName = nullptr;
  const char* RefList = nullptr;
  const char* RelDate = nullptr;
  const char* SoftwareType = nullptr;
  const char* Version = nullptr;
  const char* LocalPathName = nullptr;
};
using TrvnRegStruct = TrvnReg;
// Writes "Software\Torvane\PRODUCT\VERSIONKEY" in `root`, which must be the
// scope's hive (else error 87).
int TrvnSetRegKey(reg::Hive root, const std::string& product, const std::string& version_key,
                  const TrvnReg& record);

// --- desktop entries, launchers, uninstall entry ----------------------------------------
std::string SubDestInstall(const std::string& text);
std::string SubClntInstall(const std::string& text);
std::string SubDestSrc(const std::string& text);
std::string SubDlivSrc(const std::string& text);
// Quotes one argument of a desktop entry's Exec key by the Desktop Entry
// rules (reserved characters in double quotes, '"', '`', '$', '\' escaped,
// '%' doubled).
std::string EscapeExecArgument(const std::string& arg);
// A desktop entry in the "Quandor" menu. `command` is a program path, or
// with `open_document` a document opened through xdg-open.
int TSTPProgmanItem(const std::string& group, int common, const std::string& item_name,
                    const std::string& command, const std::string& icon, bool open_document,
                    const std::vector<std::string>& extra_args);
// A launcher in bin/ that sets the library path (the program's folder, the
// shared folder, lib/) and runs the program.
int TSTPRegisterAppPath(const std::string& executable);
int TSTPAddRegisterAppPath(const std::string& executable, const std::string& folder);
int TSTPRegisterUninstall(const std::string& product_key, const std::string& display_name,
                          const std::string& command);
std::string LauncherName(const std::string& executable);
// The toolkit's group and item operations: a group is the "Quandor" menu.
int CreateProgmanGroup(const std::string& group);
int CreateProgmanGroupEx(const std::string& group, int common);
int CreateProgmanItem(const std::string& group, const std::string& item, const std::string& command,
                      const std::string& icon);
int CreateProgmanItemEx(const std::string& group, int common, const std::string& item,
                        const std::string& command, const std::string& icon, bool open_document);
std::string DesktopFileName(const std::string& item_name);

// --- administrator and workstation ------------------------------------------------------
int files_identical(const std::string& a, const std::string& b);
int from_admin();
void Do_Admin_Setup();
void Do_Workstation_Setup();

// --- shared raster library ---------------------------------------------------------------
inline constexpr const char* kRklVersion = "02.03.00.05";
std::string TRVNGetShareDir(int* mask);
int SetupRKL();
void RegEdtRKL(int action, const std::string& entry);
int RegRemoveRKL(const std::string& entry);
void parseVersion(const std::string& text, int out[4]);
int compareVersions(const int ours[4], const int installed[4]);
int appendToRegValue(std::string& list, const std::string& entry);
int removeFromRegValue(std::string& list, const std::string& entry);
std::string RklRecordKey();

// --- system library -------------------------------------------------------------------------
// Installs the distribution's libsplinekit.so.X.Y into lib/ when it is newer
// than the installed one (versions from the real file names), writing it
// under a temporary name renamed into place; registers the product in its
// component record's reference list.
void VMHandleSystemDLL(const std::string& source_name, const std::string& system_name);
std::string SplineRecordKey();
std::string VersionFromRealName(const std::string& file_name);

// --- install type, options, space -----------------------------------------------------------
void InitOptions();
void RecalcOptFiles(int option);
void RecalcPath();
void SetDriveStatus();
std::string FormatValue(uint64_t value);
void RunInteractiveChoices();
uint64_t CostAllNeeds();

// --- environment file (the start-up file's PATH) ----------------------------------------------
const wchar_t* WszNextFileLine(std::wstring& text, size_t start, size_t* next);
std::optional<size_t> WszFindPath(const std::wstring& line, bool* echo_off);
std::optional<size_t> WszFindDirInPath(const std::wstring& folder, const std::wstring& value);
bool FPathRefInPath(const std::wstring& value);
bool FWinInLine(const std::wstring& line);
size_t cbLineLength(const std::wstring& line);
int TSDKAppendToAEPath(const std::string& old_file, const std::string& new_file, const std::string& folder);
int TSDKAppendToAEPathEx(int* changed, const std::string& old_file, const std::string& new_file,
                         const std::string& folder);
// Adds the shared folder to LD_LIBRARY_PATH and bin/ to PATH in the
// environment file (through a numbered backup when it existed).
bool UpdateEnvironmentFile();
// The backup name: the first of FILE.000 .. FILE.999 that does not exist;
// empty when all are taken (the file is then not replaced).
std::string EnvironmentBackupName(const std::string& file);

// --- prerequisite and product list -----------------------------------------------------------
int CheckPrerequisite(const std::string& product, const std::string& version);
int UpdatePlxPrd(const std::string& acronym, const std::string& title, const std::string& version,
                 int data_model, int priority, const std::string& variable, int client);

// --- where removals may happen ----------------------------------------------------------------
// The programs that get a launcher in bin/ (relative to the product folder).
inline constexpr const char* kLaunchedPrograms[] = {"BIN/cubrix", "BIN/rurorid2i"};
// "quandor-" and the product's name as a file-name part: the beginning of
// its menu, directory and desktop-entry files.
std::string MenuBaseName(const std::string& product);
// The folders a rollback or removal may delete in (see setup::PathFence):
//   kJournal  what the installer's journal may hold: the prefix (product
//             folders, launchers, libraries, journal), the shared raster
//             library, the product's menu and desktop entries, the
//             environment file and the folders made for the registry store;
//   kProduct  what the removal of the product deletes: its folder, its
//             launchers, its menu and desktop entries;
//   kShared   what the last product's removal takes with it: the shared
//             libraries, the environment file and the emptied folders.
enum class FenceKind { kJournal, kProduct, kShared };
setup::PathFence InstallationFence(const Scope& scope, const std::string& product, FenceKind kind,
                                   const std::string& product_folder = {});

// --- entry ------------------------------------------------------------------------------------
// The whole program; returns the exit code. `args` excludes argv[0];
// `program_folder` holds setup.inf.
int DeliverMain(const std::vector<std::string>& args, const std::string& program_folder);
// Rolls back the journals of interrupted runs in the scope's prefix, each in
// the scope it records (its datadir and sysconfdir; the prefix is where it
// lies); what the fence refused goes to `refused`. Returns how many.
int RecoverInterrupted(const Scope& scope, std::vector<std::string>* refused = nullptr);
// The scope recorded by an interrupted run's journal of `product` (an
// installation's or a removal's) in `folder` or the nearest of its
// ancestors that holds one (the journal lies in the prefix, above every
// product folder).
std::optional<Scope> ScopeOfInterruptedRun(const std::string& folder, const std::string& product);
// Opens the journal in the prefix (creating the prefix first).
void BeginJournal(setup::Journal& journal);
// The folder lies strictly below the scope's prefix (canonical forms).
bool UnderPrefix(const std::string& folder);
// Takes the product's lines out of the scope's environment file (the file
// goes when nothing else is left in it).
bool RemoveEnvironmentLines(const Scope& scope);
void ResetDeliverState();
// Notes the folders this installation made outside the product folder in
// the shared setting "Folders", so that whichever removal comes last can
// take them away when they are empty.
void RecordMadeFolders();
// Removes the recorded folders that are empty now (inside `fence`); the
// others stay recorded and are returned, deepest first.
std::vector<std::string> PruneMadeFolders(const Scope& scope, const setup::PathFence& fence);
// What went wrong last: the sentence a failure leaves for SetupError, which
// prints it (and in interactive runs shows it in dialog 500).
void NoteFailure(const std::string& what);
const std::string& LastFailure();

}  // namespace quandor::deliver
