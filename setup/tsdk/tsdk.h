// The setup utility library shared by the installer (deliver) and the
// remover (remove): string lists, command-line splitting, path shortening
// for display, text formatting, forced file and folder deletion, registry
// helpers and the platform and rights tests.
//
// Texts come back as std::string (UTF-8, the "A" forms) or std::wstring
// (the "W" forms); the A forms of the list operations convert to wide, call
// the W form and convert back. Failures set the thread's last error
// (TSDKGetLastError) to one of the codes below.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/reg/registry.h"
#include "platform/res/bundle.h"

namespace quandor::tsdk {

// Error codes, numbered as the window system numbers them.
enum : uint32_t {
  kErrorSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorAccessDenied = 5,
  kErrorNotEnoughMemory = 8,
  kErrorInvalidParameter = 87,
  kErrorMoreData = 234,
  kErrorNoMoreItems = 259,
  kErrorPrivilegeNotHeld = 1314,
};

uint32_t TSDKGetLastError();
void TSDKSetLastError(uint32_t code);
// The code for a system error number (errno).
uint32_t TSDKErrorFromErrno(int e);

// Platform code: 6 for Linux (the rights and record branches of the
// multi-user systems, the shell-entry and start-up file branches of the
// single-user ones).
inline constexpr int kPlatformLinux = 6;
int TSDKGetPlatform();

// 1 when the process may write the chosen scope; 0 with error 1314. The
// scope is probed by writing a unique file in `folder` (the nearest
// existing ancestor). A seam refuses rights in tests (CI runs as root).
int TSDKCheckForAdministrator(const std::string& folder);
void TSDKSetRightsRefusedForTest(bool refused);

// Conversion between UTF-8 and wchar_t.
std::wstring TSDKGetWideString(const std::string& text);
std::string TSDKGetMultiString(const std::wstring& text);

// --- string lists -------------------------------------------------------
std::string TSDKStrCatN(const std::vector<std::string>& texts);
std::string TSDKStrCpy(const std::string& text);
std::string TSDKAppendSeparatorA(const std::string& text, char c);
std::wstring TSDKAppendSeparatorW(const std::wstring& text, wchar_t c);
std::string TSDKRemoveSeparatorA(const std::string& text, char c);
std::wstring TSDKRemoveSeparatorW(const std::wstring& text, wchar_t c);
std::wstring TSDKAppendStringW(int* added, const std::wstring& list, const std::wstring& item,
                               wchar_t separator, bool case_sensitive);
std::string TSDKAppendStringA(int* added, const std::string& list, const std::string& item,
                              char separator, bool case_sensitive);
std::wstring TSDKRemoveStringW(int* removed, const std::wstring& list, const std::wstring& item,
                               wchar_t separator, bool case_sensitive);
std::string TSDKRemoveStringA(int* removed, const std::string& list, const std::string& item,
                              char separator, bool case_sensitive);
std::wstring TSDKRemoveCharW(const std::wstring& text, wchar_t c, int* count);
std::string TSDKRemoveCharA(const std::string& text, char c, int* count);
std::wstring TSDKQuoteStringW(const std::wstring& text);
std::string TSDKQuoteStringA(const std::string& text);

// Splits a command line in place: arguments run to white space outside
// double quotes; quotes stay part of the argument. Returns 0 with error 87
// for a null line, else 1 with the arguments (none for an empty line).
int TSDKParseLineW(std::wstring* line, int* count, std::vector<std::wstring>* args);

// Shortens a path for display to `width` characters ("/" separated). Widths
// below 7 cannot hold the "..." marker with its separators: the path is
// then cut to its last `width` characters.
void TSDKChopDir(std::string& path, int width);

// Formats "%1!s!" inserts and "%n" line breaks (also plain %1..%9).
std::string TSDKFormatString(const std::string& text, const std::vector<std::string>& args);
std::string TSDKLastErrorText();

std::optional<std::string> TSDKGetEnvironmentVariable(const std::string& name);

// A new, uniquely named empty file in `folder` (created with mode 0600 and
// O_EXCL); empty on failure.
std::string TSDKGetTempFileName(const std::string& folder, const std::string& prefix);

// --- files and folders --------------------------------------------------
// Deletes one file (or symbolic link). With force, a file without write
// permission is made writable first and its mode restored on failure.
int TSDKDeleteFile(const std::string& name, bool force);
// Deletes a folder tree depth first; symbolic links are removed, never
// followed. 1 when all went, else 0 at the first failure.
int TSDKDeleteDirectory(const std::string& folder);
int TSDKDirFilesExist(const std::string& folder, int* folders, int* files);

// --- registry -----------------------------------------------------------
std::optional<std::string> TSDKQueryRegValue(reg::Hive root, const std::string& key,
                                             const std::string& name, reg::Type* type);
int TSDKDeleteRegKey(reg::Hive root, const std::string& key, const std::string& subkey);
int TSDKKeyValuesExist(reg::Hive root, const std::string& key, int* subkeys, int* values);
int TSDKSetRegValue(reg::Hive root, const std::string& key, const std::string& name,
                    const reg::Value& value);
int TSDKDeleteRegValue(reg::Hive root, const std::string& key, const std::string& name);

// --- A and W forms of the remaining operations --------------------------------
inline std::string TSDKStrCpyA(const std::string& t) { return t; }
inline std::wstring TSDKStrCpyW(const std::wstring& t) { return t; }
inline std::string TSDKStrCatNA(const std::vector<std::string>& t) { return TSDKStrCatN(t); }
inline std::wstring TSDKStrCatNW(const std::vector<std::wstring>& t) {
  std::wstring out;
  for (const auto& s : t) out += s;
  return out;
}
inline int TSDKDeleteFileA(const std::string& name, bool force) { return TSDKDeleteFile(name, force); }
inline int TSDKDeleteFileW(const std::wstring& name, bool force) {
  return TSDKDeleteFile(TSDKGetMultiString(name), force);
}
inline int TSDKDeleteDirectoryA(const std::string& folder) { return TSDKDeleteDirectory(folder); }
inline int TSDKDeleteDirectoryW(const std::wstring& folder) { return TSDKDeleteDirectory(TSDKGetMultiString(folder)); }
inline int TSDKDirFilesExistA(const std::string& f, int* d, int* n) { return TSDKDirFilesExist(f, d, n); }
inline int TSDKDirFilesExistW(const std::wstring& f, int* d, int* n) {
  return TSDKDirFilesExist(TSDKGetMultiString(f), d, n);
}
inline std::optional<std::string> TSDKGetEnvironmentVariableA(const std::string& n) {
  return TSDKGetEnvironmentVariable(n);
}
inline std::optional<std::wstring> TSDKGetEnvironmentVariableW(const std::wstring& n) {
  auto v = TSDKGetEnvironmentVariable(TSDKGetMultiString(n));
  if (!v) return std::nullopt;
  return TSDKGetWideString(*v);
}

// --- texts and message boxes ----------------------------------------------
// Texts come from a language bundle (the "module"); the language argument
// is kept for the callers' sake (a bundle holds one language).
std::optional<std::string> TSDKLoadString(const res::Bundle* module, int id);
std::optional<std::string> TSDKFormatMessage(const res::Bundle* module, const std::vector<std::string>* args,
                                             int id, uint16_t language, unsigned flags);
std::optional<std::string> TSDKFormatStringId(const res::Bundle* module, const std::vector<std::string>* args,
                                              int id, unsigned flags);
// Message boxes go through the program's user-interface hooks (a window
// under a display, standard error headless); 0 when no text was made.
int TSDKMessageBox(void* window, const res::Bundle* module, const std::vector<std::string>* args, int id,
                   uint16_t language, const std::string& caption, unsigned flags, unsigned type);
int TSDKStringBox(void* window, const std::string& text, const std::vector<std::string>* args, uint16_t language,
                  const std::string& caption, unsigned flags, unsigned type);
int TSDKStringIdBox(void* window, const res::Bundle* module, const std::vector<std::string>* args, int id,
                    uint16_t language, const std::string& caption, unsigned flags, unsigned type);
int TSDKLastErrorBox(void* window, uint16_t language, const std::string& caption, unsigned flags, unsigned type);
void TSDKPLastError(std::FILE* out, uint16_t language, unsigned flags);

// --- profiles, folders and names --------------------------------------------
// An INI section's "key=value" lines; nullopt (error 2) when the file does
// not exist, (error 87) when the section is empty.
std::optional<std::vector<std::string>> TSDKGetPrivateProfileSec(const std::string& section, const std::string& file,
                                                                 size_t* size);
std::optional<std::string> TSDKGetPrivateProfileStr(const std::string& section, const std::string& key,
                                                    const std::string& file, size_t* size);
std::string TSDKGetModuleFileName();
std::string TSDKGetCurrentDirectory();
// 0 the current folder, 1 the system library folder (lib/ below
// `prefix`), 2 the prefix; with a trailing separator. Another kind: error 87.
std::optional<std::string> TSDKGetDirectory(int kind, const std::string& prefix);
std::string TSDKGetFullPathName(const std::string& name, size_t* file_part);
std::string TSDKGetTempPath();
// Names have no short form here: an unchanged copy.
std::string TSDKGetShortPathName(const std::string& path);
// Centres `child` (x, y, width, height) in `parent`'s client size, not left
// of or above its origin; 1 when moved.
int TSDKCenterWindow(int parent_width, int parent_height, int child[4]);

}  // namespace quandor::tsdk
