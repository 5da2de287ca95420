// Colour-table files (".ctr"): the user shaders of the shader list in one
// binary file, little-endian: "CTBL", a 16-bit version (1 or 2; written 2),
// then one shader record after another up to the end of the file.
//
// Version-2 record: size (L + 36 n + 136), name length L, the name without
// NUL, flags, the 11 lighting floats, level count n, n levels, n labels of
// 20 bytes, n RGB colours, below colour, below label, above colour, above
// label, blend colour. Version 1 has no labels.
#pragma once

#include <cstdio>
#include <string>

#include "shading/shader.h"

inline constexpr int kStatusShortRead = 28032;
inline constexpr int kStatusFileAccess = 28033;
inline constexpr int kStatusNotColorTable = 28054;
inline constexpr int kStatusBadColorTableVersion = 28057;

// What the load and save commands tell the user, with the file's name as
// %1 (the statuses above are shared with other files' readers: 28054 also
// names a snapshot format that is out of range, so its own text cannot
// speak of colour tables).
inline constexpr int kMsgColorTableUnreadable = 28720;    // 28033 on loading
inline constexpr int kMsgNotColorTable = 28721;           // 28054
inline constexpr int kMsgColorTableVersion = 28722;       // 28057
inline constexpr int kMsgColorTableNoShader = 28723;      // 28032
inline constexpr int kMsgColorTableNotWritten = 28724;    // 28033 on saving
inline constexpr int kMsgColorTableNotMade = 28725;       // the same where no file was

// Limits a record must keep before anything is allocated for it.
inline constexpr int kColorTableMaxName = 4096;
inline constexpr int kColorTableMaxLevels = 1 << 16;

// Writes one version-2 record (labels zero-filled past their terminator).
// 28433 (a null shader writes nothing); 28033 when a write fails.
int WriteShaderRecord(std::FILE* stream, const Shader* shader);
// Reads one record into a new shader with its ramp built; the transient
// deleted bit is cleared and every label is terminated. 28433, 28032
// (short read or a length that the rest of the file cannot hold), 28094.
int ReadShaderRecord(std::FILE* stream, Shader** out);
int ReadShaderRecordV1(std::FILE* stream, Shader** out);

// Writes the shaders after `head` to `path` as a whole new file: written
// beside it and renamed over it when complete, so a failed save leaves the
// old file intact. Nothing is written when the head has no successor.
int WriteColorTableFile(const char* path, Shader* head, int replace, int* status);
// Reads a file into the list after `head`, replacing its user shaders
// (replace 1) or merging into them (replace 0).
int ReadColorTableFile(const char* path, Shader* head, int replace, int* status);
// The same from an open binary stream (closed by the caller).
int ReadColorTableStream(std::FILE* stream, Shader* head, int replace, int* status);
// Resolves name clashes between the incoming list and the present shaders
// through the name-conflict question; Cancel skips the incoming shader.
int MergeShaderLists(Shader* incoming, Shader* present, int* status);

// The colour-table file dialogs (open: merge by default; save: replace by
// default); the application installs the chooser that shows them. Returns
// false when the user cancelled; otherwise `path` and `replace` (1 replace,
// 0 merge) hold the choice.
class ColorTableFileChooser {
 public:
  virtual ~ColorTableFileChooser() = default;
  virtual bool choose(bool save, const std::string& initial_directory, std::string& path, int& replace) = 0;
  // The file chosen for a save exists: true goes on (replacing it, or
  // merging into it with `replace` 0), false asks for another file. The
  // user interface asks the question (shading/ui/color_table_question.h).
  virtual bool confirm_existing(const std::string& path, int replace) = 0;
};
void InstallColorTableFileChooser(ColorTableFileChooser* chooser);

// Command "load colour table": reads a file into the shader list. A
// failure is shown in the status bar and in a message box, naming the file.
int OnLoadColorTable();
// Command "save colour table" (also the end of every workspace save).
int OnSaveColorTable();
