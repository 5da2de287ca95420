/*
 * Reads and writes shaders as binary colour table records, and runs the load and save commands
 * built on them. A file is the four bytes CTBL, a two-byte version and then records back to back
 * until the data runs out. Loading chains the records into a list of its own, then either swaps
 * that list for the shaders behind the head or merges it with them by name. Saving writes what
 * follows the head, so the head itself never reaches a file. The commands get their path and
 * replace choice from the installed chooser and work on the list headed by DefaultShader.
 */
#include "shading/color_table_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "model/mbstring.h"
#include "model/redraw_suspend.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/volume_io.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/fail_inject.h"
#include "platform/sys/files.h"
#include "shading/shader_list.h"

namespace fail = quandor::sys::fail;
namespace hooks = quandor::hooks;

namespace {

// Writes the low byte first whatever the machine's own byte order: 300 (0x12C) goes out as 2C 01
// 00 00. get32 is the exact inverse.
bool put32(std::FILE* f, std::uint32_t v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  return quandor::sys::put_bytes(f, b, 4);
}

// The float's bit pattern is copied into an integer, not converted, so the value survives a round
// trip exactly; 1.0 is 0x3F800000 and is stored as 00 00 80 3F.
bool put_float(std::FILE* f, float x) {
  std::uint32_t v;
  std::memcpy(&v, &x, 4);
  return put32(f, v);
}

bool put_floats(std::FILE* f, const float* x, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!put_float(f, x[i])) return false;
  return true;
}

// A label as 20 bytes: the text up to its terminator, the rest zero.
bool put_label(std::FILE* f, const char* label) {
  char buf[kShaderLabelSize] = {};
  if (label) {
    // At most kShaderLabelSize - 1 bytes are taken, so a longer label is cut and the zeroed buffer
    // always leaves a terminator.
    std::size_t n = strnlen(label, kShaderLabelSize - 1);
    std::memcpy(buf, label, n);
  }
  return quandor::sys::put_bytes(f, buf, sizeof buf);
}

// Succeeds only when the full size arrives; a partial read counts as failure. The fail hook can
// lower the allowed count to imitate a short read.
bool get(std::FILE* f, void* data, std::size_t size) {
  if (size == 0) return true;
  const std::size_t allowed = fail::io_allowed(fail::kRead, size);
  return std::fread(data, 1, allowed, f) == size && allowed == size;
}

bool get32(std::FILE* f, std::uint32_t& v) {
  unsigned char b[4];
  if (!get(f, b, 4)) return false;
  // Each byte is widened to unsigned before shifting, so a top byte of 0x80 or more does not shift
  // into the sign bit of an int.
  v = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
  return true;
}

bool get_floats(std::FILE* f, float* x, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t v;
    if (!get32(f, v)) return false;
    std::memcpy(&x[i], &v, 4);
  }
  return true;
}

bool get_label(std::FILE* f, char* label) {
  if (!get(f, label, kShaderLabelSize)) return false;
  // The file's bytes need not hold a terminator, so the last one is forced to zero before the
  // label is used as a string.
  label[kShaderLabelSize - 1] = '\0';
  return true;
}

// Bytes left in the stream, or -1 when it cannot tell.
long remaining(std::FILE* f) {
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(f);
  // The position is put back, so a caller can go on reading where it was.
  std::fseek(f, here, SEEK_SET);
  return end < here ? -1 : end - here;
}

// Frees a shader that read_record has only partly built. The struct comes from calloc, so members
// not yet allocated are null and free ignores them. Shaders that were completed go through
// FreeShader instead.
void release(Shader* s) {
  if (!s) return;
  std::free(s->name);
  std::free(s->label);
  std::free(s->level);
  std::free(s->color);
  std::free(s->help);
  std::free(s);
}

// Reads one record; `labels` is true for version 2 and false for version 1, which has no label
// fields. On success the caller owns *out; on any failure it stays null and everything allocated
// so far is released. Running out of data gives kStatusShortRead, which is also how the end of the
// file shows itself.
int read_record(std::FILE* f, Shader** out, bool labels) {
  *out = nullptr;
  std::uint32_t size = 0, length = 0, flags = 0, count = 0;
  if (!get32(f, size) || !get32(f, length)) return kStatusShortRead;
  const std::int32_t L = static_cast<std::int32_t>(length);
  // The length is tested as a signed number, so a stored value of 0x80000000 or more turns
  // negative and is refused before it sizes an allocation.
  if (L < 0 || L > kColorTableMaxName) return kStatusShortRead;
  const long left = remaining(f);
  // A negative `left` means the stream cannot tell its size; the test is then skipped and the read
  // itself finds any shortage.
  if (left >= 0 && left < L) return kStatusShortRead;
  auto* s = static_cast<Shader*>(fail::calloc(1, sizeof(Shader)));
  if (!s) return kStatusNoMemory;
  s->name = static_cast<char*>(fail::calloc(std::size_t(L) + 1, 1));
  if (!s->name) return release(s), kStatusNoMemory;
  float lighting[11];
  if (!get(f, s->name, std::size_t(L)) || !get32(f, flags) || !get_floats(f, lighting, 11) || !get32(f, count))
    return release(s), kStatusShortRead;
  s->name[L] = '\0';
  const std::int32_t n = static_cast<std::int32_t>(count);
  // The levels, labels, colours and the five trailing fields must fit in
  // what is left of the file before anything is allocated for them.
  const long long need = (long long)n * (labels ? 36 : 16) + (labels ? 76 : 36);
  const long rest = remaining(f);
  if (n < 0 || n > kColorTableMaxLevels || (rest >= 0 && need > rest)) return release(s), kStatusShortRead;
  // At least one element is allocated, so a shader with no levels still has non-null arrays and a
  // null pointer below can only mean lack of memory.
  const std::size_t levels = std::size_t(n) ? std::size_t(n) : 1;
  s->level = static_cast<float*>(fail::calloc(levels, sizeof(float)));
  s->label = static_cast<char(*)[kShaderLabelSize]>(fail::calloc(levels, kShaderLabelSize));
  s->color = static_cast<float(*)[3]>(fail::calloc(levels, sizeof(float[3])));
  s->help = static_cast<ColorRampEntry*>(fail::calloc(std::size_t(n) + 1, sizeof(ColorRampEntry)));
  if (!s->level || !s->label || !s->color || !s->help) return release(s), kStatusNoMemory;
  bool ok = get_floats(f, s->level, std::size_t(n));
  // For version 1 this loop is skipped and the labels stay empty strings, since their memory was
  // zeroed.
  for (int i = 0; ok && labels && i < n; ++i) ok = get_label(f, s->label[i]);
  ok = ok && get_floats(f, &s->color[0][0], 3 * std::size_t(n));
  ok = ok && get_floats(f, s->below_color, 3);
  if (labels) ok = ok && get_label(f, s->below_label);
  ok = ok && get_floats(f, s->above_color, 3);
  if (labels) ok = ok && get_label(f, s->above_label);
  ok = ok && get_floats(f, s->blend_color, 3);
  if (!ok) return release(s), kStatusShortRead;
  // Copies 11 consecutive floats, the same run WriteShaderRecord writes starting at
  // lighting.ambient; the order of those members is therefore part of the file format.
  std::memcpy(&s->lighting, lighting, sizeof lighting);
  s->nlevels = n;
  // deleted is a transient mark of the list, never a property of a file's shader.
  s->flags = (flags & ~std::uint32_t(kShaderDeleted)) | kShaderEdited;
  s->copy_of = s->next = s->prev = nullptr;
  // Called last because the levels, colours and flags must be in place before the ramp is derived
  // from them.
  BuildShaderRamp(s);
  *out = s;
  return kStatusSuccess;
}

void free_chain(Shader* first) {
  while (first) {
    // The successor is fetched before the links are cleared and the shader is freed; afterwards it
    // could no longer be reached.
    Shader* next = first->next;
    first->next = first->prev = nullptr;
    FreeShader(first);
    first = next;
  }
}

}  // namespace

// Writes one version 2 record, field for field in the order read_record expects. A null shader
// writes nothing and counts as success; a null name is stored with length 0 and a negative level
// count as 0.
int WriteShaderRecord(std::FILE* f, const Shader* s) {
  if (!s) return kStatusSuccess;
  if (!f) return kStatusFileAccess;
  const std::uint32_t L = s->name ? std::uint32_t(std::strlen(s->name)) : 0u;
  const std::int32_t n = s->nlevels > 0 ? s->nlevels : 0;
  // The size counts the whole record including this field: 16 bytes for size, length, flags and
  // count, 44 for lighting and 76 for the trailer make 136. A 4-character name with 2 levels gives
  // 4 + 72 + 136 = 212.
  const std::uint32_t size = L + 36u * std::uint32_t(n) + 136u;
  bool ok = put32(f, size) && put32(f, L) && quandor::sys::put_bytes(f, s->name, L) && put32(f, s->flags) &&
            put_floats(f, &s->lighting.ambient, 11) && put32(f, std::uint32_t(n)) &&
            put_floats(f, s->level, std::size_t(n));
  for (int i = 0; ok && i < n; ++i) ok = put_label(f, s->label[i]);
  ok = ok && put_floats(f, &s->color[0][0], 3 * std::size_t(n)) && put_floats(f, s->below_color, 3) &&
       put_label(f, s->below_label) && put_floats(f, s->above_color, 3) && put_label(f, s->above_label) &&
       put_floats(f, s->blend_color, 3);
  return ok ? kStatusSuccess : kStatusFileAccess;
}

int ReadShaderRecord(std::FILE* stream, Shader** out) {
  if (!stream || !out) return kStatusBadArgument;
  return read_record(stream, out, true);
}

int ReadShaderRecordV1(std::FILE* stream, Shader** out) {
  if (!stream || !out) return kStatusBadArgument;
  return read_record(stream, out, false);
}

int WriteColorTableFile(const char* path, Shader* head, int /*replace*/, int* status) {
  int code = kStatusSuccess;
  // With no shader behind the head, no file is touched and the result is success.
  if (head && head->next) {
    if (!path || !*path) {
      code = kStatusFileAccess;
    } else {
      // Written beside the target and renamed over it when complete.
      const bool ok = quandor::sys::write_file_replacing(path, [head](std::FILE* f) {
        const unsigned char version[2] = {2, 0};
        bool written = quandor::sys::put_bytes(f, "CTBL", 4) && quandor::sys::put_bytes(f, version, 2);
        for (Shader* s = head->next; written && s; s = s->next) written = WriteShaderRecord(f, s) == kStatusSuccess;
        return written;
      });
      if (!ok) code = kStatusFileAccess;
    }
  }
  if (status) *status = code;
  return code;
}

// Settles name clashes between two separate lists by marking the losers kShaderDeleted. Nothing is
// unlinked or freed here; the caller joins the lists and purges afterwards. Names that clash
// within `incoming` itself are not compared. The two "all" answers clear `ask`, so the last choice
// is applied to every later clash without a question.
int MergeShaderLists(Shader* incoming, Shader* present, int* status) {
  bool ask = true;
  int choice = hooks::kConflictSkip;
  // The shader form of the name-conflict question (its dialog: shading/ui).
  hooks::NameConflictQuestion question;
  question.dataset_form = false;
  for (Shader* q = incoming; q; q = q->next) {
    // Once the incoming shader is marked deleted, whether by a skip or by a mark it already had,
    // the loop ends and the next one is taken.
    for (Shader* r = present; r && !(q->flags & kShaderDeleted);) {
      if (!q->name || !r->name || MbsCompare(q->name, r->name) != 0) {
        r = r->next;
        continue;
      }
      if (ask) {
        question.existing_name = r->name;
        question.new_name = q->name;
        question.choice = hooks::kConflictReplace;
        VMsuspend_redraw();
        const int result = hooks::ask_name_conflict(question);
        VMresume_redraw();
        // Closing the question without an answer never replaces anything.
        choice = (result == hooks::kIdOk && question.choice >= 0 && question.choice <= 4) ? question.choice
                                                                                          : hooks::kConflictSkip;
      }
      if (choice == hooks::kConflictReplace || choice == hooks::kConflictReplaceAll) {
        // Displays are moved to the incoming shader while both still exist, since the present one
        // is freed at the purge. The scan then goes on, so a second present shader of the same
        // name is handled too.
        ReplaceShaderInDisplays(r, q);
        r->flags |= kShaderDeleted;
        if (choice == hooks::kConflictReplaceAll) ask = false;
        r = r->next;
      } else if (choice == hooks::kConflictRename) {
        char* renamed = static_cast<char*>(std::malloc(question.new_name.size() + 1));
        if (!renamed) {
          // Without memory for the new name the incoming shader is dropped, which leaves the
          // present one in place and the names distinct.
          q->flags |= kShaderDeleted;
          break;
        }
        std::memcpy(renamed, question.new_name.c_str(), question.new_name.size() + 1);
        std::free(q->name);
        q->name = renamed;
        r = present;  // compared again with every present shader under the new name
      } else {
        q->flags |= kShaderDeleted;
        if (choice == hooks::kConflictSkipAll) ask = false;
      }
    }
  }
  if (status) *status = kStatusSuccess;
  return kStatusSuccess;
}

int ReadColorTableFile(const char* path, Shader* head, int replace, int* status) {
  auto done = [&](int code) {
    if (status) *status = code;
    return code;
  };
  if (!path || !head) return done(kStatusFileAccess);
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return done(kStatusFileAccess);
  const int code = ReadColorTableStream(f, head, replace, status);
  std::fclose(f);
  return code;
}

// Loads all records before touching the caller's list, so a bad header or an unreadable first
// record leaves that list as it was. On success the shaders belong to the list of `head`.
int ReadColorTableStream(std::FILE* f, Shader* head, int replace, int* status) {
  auto done = [&](int code) {
    if (status) *status = code;
    return code;
  };
  if (!f || !head) return done(kStatusFileAccess);
  char magic[4];
  unsigned char version[2];
  if (!get(f, magic, 4) || std::memcmp(magic, "CTBL", 4) != 0) {
    return done(kStatusNotColorTable);
  }
  if (!get(f, version, 2)) {
    return done(kStatusShortRead);
  }
  // The version is a little-endian signed 16-bit number: bytes 02 00 give 2, and FF FF give -1,
  // which is refused.
  const int v = std::int16_t(version[0] | version[1] << 8);
  if (v != 1 && v != 2) {
    return done(kStatusBadColorTableVersion);
  }
  Shader* first = nullptr;
  Shader* last = nullptr;
  int code = kStatusSuccess;
  for (;;) {
    Shader* s = nullptr;
    code = v == 2 ? ReadShaderRecord(f, &s) : ReadShaderRecordV1(f, &s);
    // There is no record count in the file, so reading goes on until a record fails. Shaders read
    // before that are kept and the load reports success; the failing code is returned only when
    // there were none.
    if (code != kStatusSuccess) break;
    if (last) {
      last->next = s;
      s->prev = last;
    } else {
      first = s;
    }
    last = s;
  }
  if (!first) return done(code);
  if (replace) {
    for (Shader* present = head->next; present; present = present->next) {
      // The first loaded shader of the same name takes over the displays of the old one; without
      // one, `match` stays null and is passed on as such.
      Shader* match = nullptr;
      for (Shader* s = first; s; s = s->next)
        if (s->name && present->name && MbsCompare(s->name, present->name) == 0) {
          match = s;
          break;
        }
      ReplaceShaderInDisplays(present, match);
    }
    // The loaded shaders become the user part of the list first, so that
    // freeing the old ones picks a new active shader among them.
    Shader* old = head->next;
    head->next = first;
    first->prev = head;
    free_chain(old);
  } else {
    int merge_status = kStatusSuccess;
    // Merging comes before the lists are joined, otherwise each loaded shader would meet itself
    // among the present ones. Joining then has to precede the purge, which walks from `head` and
    // so removes the losers of both sides.
    MergeShaderLists(first, head->next, &merge_status);
    Shader* tail = head;
    while (tail->next) tail = tail->next;
    tail->next = first;
    first->prev = tail;
    PurgeDeletedShaders(head);
  }
  return done(kStatusSuccess);
}

namespace {

constexpr int kColorTableFileType = 2;

ColorTableFileChooser* g_chooser = nullptr;

// The next colour-table dialog starts in the folder of the file chosen.
void remember_folder_of(const std::string& path) {
  RememberDirectory(std::filesystem::path(path).parent_path().string().c_str(), kColorTableFileType);
}

// False when no chooser is installed, when the dialog is cancelled or when it returns an empty
// path; callers treat all three as cancelled. `replace` is preset to 1 for a save and 0 for a
// load, and the chooser may change it.
bool choose_file(bool save, std::string& path, int& replace) {
  if (!g_chooser) return false;
  std::string directory;
  GetRememberedDirectory(directory, kColorTableFileType);
  replace = save ? 1 : 0;
  VMsuspend_redraw();
  const bool chosen = g_chooser->choose(save, directory, path, replace);
  VMresume_redraw();
  return chosen && !path.empty();
}

int show_failure(int code) {
  VMsuspend_redraw();
  ShowStatus(code, kShowBoth);
  VMresume_redraw();
  return code;
}

// The message of a failed load (`saving` false) or save of the file for
// `status`, which takes the file's name as its argument; 0 when the status
// is shown by its own text.
int failure_message(int status, bool saving) {
  if (saving) return status == kStatusFileAccess ? kMsgColorTableNotWritten : 0;
  switch (status) {
    case kStatusFileAccess: return kMsgColorTableUnreadable;
    case kStatusNotColorTable: return kMsgNotColorTable;
    case kStatusBadColorTableVersion: return kMsgColorTableVersion;
    case kStatusShortRead: return kMsgColorTableNoShader;
    default: return 0;
  }
}

// A failure with a file: its message names the file.
int show_file_failure(int code, const std::string& path, bool saving) {
  int message = failure_message(code, saving);
  if (!message) return show_failure(code);
  // A save that failed where no file was made nothing: say so rather than
  // call a file that is not there unchanged.
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling link counts as existing. The error
  // code overload keeps a failed lookup from throwing.
  if (message == kMsgColorTableNotWritten && !std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
    message = kMsgColorTableNotMade;
  VMsuspend_redraw();
  ShowMessage(message, kShowBoth, 0, "%s", path.c_str());
  VMresume_redraw();
  return code;
}

}  // namespace

void InstallColorTableFileChooser(ColorTableFileChooser* chooser) { g_chooser = chooser; }

int OnLoadColorTable() {
  std::string path;
  int replace = 0;
  if (!choose_file(false, path, replace)) return kStatusCancelled;
  int status = kStatusSuccess;
  ReadColorTableFile(path.c_str(), &DefaultShader, replace, &status);
  if (DefaultShader.next) SetActiveShader(DefaultShader.next);
  if (status != kStatusSuccess) return show_file_failure(status, path, false);
  remember_folder_of(path);
  return status;
}

// Asks for a path until it names no existing regular file or the user confirms the existing one.
// That confirmation may change `replace`, which decides between overwriting the file and merging
// with it.
int OnSaveColorTable() {
  if (!DefaultShader.next) return show_failure(kStatusNoUserShader);
  std::string path;
  int replace = 1;
  for (;;) {
    if (!choose_file(true, path, replace)) return kStatusCancelled;
    if (quandor::sys::regular_file_size(path.c_str()) < 0) break;
    // Refusing the confirmation goes back to the file dialog, where choose_file sets `replace` to
    // 1 again.
    if (g_chooser->confirm_existing(path, replace)) break;
  }
  int status = kStatusSuccess;
  if (replace) {
    WriteColorTableFile(path.c_str(), &DefaultShader, 1, &status);
  } else {
    // Merge on a working copy: the file's shaders come in as incoming
    // shaders, and the program's own list never changes.
    Shader* copy = nullptr;
    if (CopyShaderList(&DefaultShader, &copy) != kStatusSuccess) return show_failure(kStatusNoMemory);
    int read_status = kStatusSuccess;
    // Here replace is 0, so the file's shaders are merged into the copy, with the usual name
    // questions. If the file cannot be read there is nothing to merge, and the program's list
    // alone is written.
    ReadColorTableFile(path.c_str(), copy, 0, &read_status);
    if (read_status == kStatusSuccess)
      WriteColorTableFile(path.c_str(), copy, 1, &status);
    else
      WriteColorTableFile(path.c_str(), &DefaultShader, 1, &status);
    FreeShaderList(copy);
  }
  if (status != kStatusSuccess) return show_file_failure(status, path, true);
  remember_folder_of(path);
  return status;
}
