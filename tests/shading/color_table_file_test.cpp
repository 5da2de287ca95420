/*
 * Writes colour tables to a file, reads them back and compares the shaders, raw bytes and status
 * codes. User shaders hang off the global DefaultShader, so tests build that list or a separate
 * head, and the fixture empties the global one afterwards. The helpers make shaders with known
 * values and read or write whole files, which lets a test check exact offsets or hand the reader
 * damaged input. Later tests cover replace and merge loads, working copies under injected
 * allocation failures, and the save and load commands driven by a scripted chooser.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/display_record.h"
#include "platform/hooks/shader_changed.h"
#include "platform/res/source.h"
#include "platform/sys/fail_inject.h"
#include "platform/sys/files.h"
#include "shading/color_table_file.h"
#include "shading/shader_list.h"
#include "tests/model/core/model_fixture.h"

namespace {

namespace fail = quandor::sys::fail;

// Returns a heap shader that the caller owns until it is appended to a list or freed.
Shader* make_shader(const char* name, int levels, int mode) {
  Shader* s = nullptr;
  EXPECT_EQ(DuplicateShader(&s, nullptr), kStatusSuccess);
  // The shader owns its name as a malloc block, so the old one is freed and the new one is
  // allocated the same way. Pointing it at the caller's string would break when the shader is
  // freed.
  std::free(s->name);
  s->name = static_cast<char*>(std::malloc(std::strlen(name) + 1));
  std::strcpy(s->name, name);
  // The level, label and color arrays must have this size before the loop below writes to them.
  EXPECT_EQ(ResizeShaderLevels(s, levels), kStatusSuccess);
  // With 11 levels, level 3 gets the value 3 * 1.5 - 2 = 2.5 and red 3 / 12 = 0.25. Values differ
  // from level to level, so a shifted read shows up in the comparison.
  for (int i = 0; i < levels; ++i) {
    s->level[i] = float(i) * 1.5f - 2;
    std::memset(s->label[i], 0x7F, kShaderLabelSize);  // garbage past the terminator
    std::snprintf(s->label[i], kShaderLabelSize, "L%d", i);
    s->color[i][0] = float(i) / float(levels + 1);
    s->color[i][1] = 0.25f;
    s->color[i][2] = 1.0f - float(i) / float(levels + 1);
  }
  // The old mode bits are cleared first, since OR alone would mix the two modes. kShaderEdited
  // goes in too, and expect_same leaves it out of its comparison.
  s->flags = (s->flags & ~std::uint32_t(kShaderModeMask)) | std::uint32_t(mode) | kShaderNormals | kShaderEdited;
  std::strcpy(s->below_label, "below");
  std::strcpy(s->above_label, "above");
  s->below_color[0] = 0.5f;
  s->blend_color[2] = 0.75f;
  BuildShaderRamp(s);
  return s;
}

// Appends shaders after the real list head.
void append(Shader* s) {
  // An empty list needs no special case: last stays at DefaultShader. From here on the list owns
  // s, because TearDown frees everything behind DefaultShader.
  Shader* last = &DefaultShader;
  while (last->next) last = last->next;
  last->next = s;
  s->prev = last;
}

// A file that cannot be opened gives an empty vector, not an error, so a caller that indexes the
// bytes first asserts that the write succeeded.
std::vector<char> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void spit(const std::string& path, const std::vector<char>& bytes) {
  // Opening truncates the file, so a short case keeps no bytes of a longer one before it. The
  // destructor flushes and closes before the caller goes on to read.
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

class ColorTableTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    char pattern[] = "/tmp/ctbl_testXXXXXX";
    // mkdtemp replaces the X's in place, so pattern has to be a writable array and dir can take
    // the name only after the call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    path = dir + "/colors.ctr";
  }
  void TearDown() override {
    // DefaultShader is global and outlives the test. Its successors are freed, next is cleared so
    // that the following test starts empty, and the active shader is reset so that it does not
    // keep pointing at a freed one.
    FreeShaderList(DefaultShader.next);
    DefaultShader.next = nullptr;
    ResetActiveShader();
    // rm could not delete entries from a folder left at mode 0500.
    chmod(dir.c_str(), 0700);
    std::system(("rm -rf '" + dir + "'").c_str());
    ModelTest::TearDown();
  }
  int user_count() {
    int n = 0;
    for (Shader* s = DefaultShader.next; s; s = s->next) ++n;
    return n;
  }
  std::string dir, path;
};

void expect_same(const Shader* a, const Shader* b) {
  EXPECT_STREQ(a->name, b->name);
  // The edited and deleted bits may differ between a saved shader and its loaded copy; loading
  // clears the deleted one, for instance.
  EXPECT_EQ(a->flags & ~std::uint32_t(kShaderEdited | kShaderDeleted),
            b->flags & ~std::uint32_t(kShaderEdited | kShaderDeleted));
  EXPECT_EQ(std::memcmp(&a->lighting, &b->lighting, sizeof a->lighting), 0);
  // This ASSERT leaves only the helper, not the calling test. It keeps the loop from running past
  // the end of b's arrays when the counts differ.
  ASSERT_EQ(a->nlevels, b->nlevels);
  for (int i = 0; i < a->nlevels; ++i) {
    EXPECT_EQ(a->level[i], b->level[i]);
    EXPECT_STREQ(a->label[i], b->label[i]);
    EXPECT_EQ(std::memcmp(a->color[i], b->color[i], 12), 0);
  }
  EXPECT_STREQ(a->below_label, b->below_label);
  EXPECT_STREQ(a->above_label, b->above_label);
  EXPECT_EQ(std::memcmp(a->blend_color, b->blend_color, 12), 0);
}

TEST_F(ColorTableTest, RoundTripEveryModeAndLevelCount) {
  // Nine modes times five level counts make the 45 shaders counted at the end. Zero levels covers
  // a record whose level arrays are empty.
  for (int mode = 0; mode <= 8; ++mode)
    for (int levels : {0, 1, 2, 11, 64}) {
      std::string name = "S" + std::to_string(mode) + "_" + std::to_string(levels);
      append(make_shader(name.c_str(), levels, mode));
    }
  int status = 0;
  ASSERT_EQ(WriteColorTableFile(path.c_str(), &DefaultShader, 1, &status), kStatusSuccess);
  Shader* head = nullptr;
  // The duplicate is a second list head, so the loaded shaders stay apart from the list under
  // DefaultShader they are compared with.
  ASSERT_EQ(DuplicateShader(&head, nullptr), kStatusSuccess);
  ASSERT_EQ(ReadColorTableFile(path.c_str(), head, 1, &status), kStatusSuccess);
  const Shader* a = DefaultShader.next;
  const Shader* b = head->next;
  int n = 0;
  for (; a && b; a = a->next, b = b->next, ++n) expect_same(a, b);
  // The loop stops at the end of the shorter list, so a lost or surplus shader is caught here and
  // not inside it.
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(n, 45);
  FreeShaderList(head);
}

// The file is a 6-byte header and one record: 60 fixed bytes, the 1-byte name, 11 levels of 36
// bytes and a 76-byte trailer, so 6 + 60 + 1 + 396 + 76 = 539. The 36 bytes are 4 for the value,
// 20 for the label and 12 for the colour. All level values come first, then all labels.
TEST_F(ColorTableTest, TheFiveHundredThirtyNineByteExample) {
  Shader* a = make_shader("A", 11, 2);
  append(a);
  int status = 0;
  ASSERT_EQ(WriteColorTableFile(path.c_str(), &DefaultShader, 1, &status), kStatusSuccess);
  const std::vector<char> bytes = slurp(path);
  ASSERT_EQ(bytes.size(), 539u);
  EXPECT_EQ(std::string(bytes.data(), 4), "CTBL");
  EXPECT_EQ(bytes[4], 2);
  EXPECT_EQ(bytes[5], 0);
  std::int32_t size, length;
  std::memcpy(&size, &bytes[6], 4);
  std::memcpy(&length, &bytes[10], 4);
  // The size field counts the record including the field itself, which leaves out just the header:
  // 539 - 6 = 533.
  EXPECT_EQ(size, 533);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(bytes[14], 'A');
  std::uint32_t flags;
  std::memcpy(&flags, &bytes[15], 4);
  EXPECT_EQ(flags, a->flags);
  std::int32_t n;
  // The level count comes after size, name length, name, flags and 44 more bytes: 6 + 4 + 4 + 1 +
  // 4 + 44 = 63.
  std::memcpy(&n, &bytes[6 + 56 + 1], 4);
  EXPECT_EQ(n, 11);
  // Level labels: "L0" and zero fill, never the garbage behind the terminator.
  const char* label0 = &bytes[6 + 60 + 1 + 44];
  EXPECT_STREQ(label0, "L0");
  // "L0" and its terminator take bytes 0 to 2. make_shader put 0x7F in the rest, so zeros here
  // come from the writer.
  for (int i = 3; i < kShaderLabelSize; ++i) EXPECT_EQ(label0[i], 0);
  float level3;
  std::memcpy(&level3, &bytes[6 + 60 + 1 + 12], 4);
  EXPECT_EQ(level3, a->level[3]);
  // blend colour: the last 12 bytes
  float blend[3];
  std::memcpy(blend, &bytes[539 - 12], 12);
  EXPECT_EQ(blend[2], 0.75f);
}

struct HostileCase {
  const char* what;
  std::vector<unsigned char> bytes;
  int status;
};

// Shifting gives little-endian bytes whatever the host's order. Negative counts are passed as bit
// patterns, 0xFFFFFFFF being -1 to a signed reader.
std::vector<unsigned char> le32(std::uint32_t v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
          static_cast<unsigned char>(v >> 24)};
}

std::vector<unsigned char> cat(std::initializer_list<std::vector<unsigned char>> parts) {
  std::vector<unsigned char> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(ColorTableTest, HostileFilesAreRefusedAndChangeNothing) {
  const std::vector<unsigned char> header = {'C', 'T', 'B', 'L', 2, 0};
  const std::vector<unsigned char> zeros44(44, 0);
  // 28054 is a wrong or short magic, 28057 an unsupported version, and 28032 data that ends early
  // or claims an impossible length. The extreme counts aim at 32-bit arithmetic: 0x7FFFFFF0 + 16
  // overflows a signed int, and 0x10000000 levels of 36 bytes exceed 32 bits. The zero size field
  // is not the reason for refusal, since the version 1 test loads with one.
  const HostileCase cases[] = {
      {"header only", header, 28032},
      {"wrong magic", {'C', 'T', 'B', 'X', 2, 0}, 28054},
      {"too short for magic", {'C', 'T'}, 28054},
      {"version 3", {'C', 'T', 'B', 'L', 3, 0}, 28057},
      {"version missing", {'C', 'T', 'B', 'L'}, 28032},
      {"huge name", cat({header, le32(0), le32(0x7FFFFFF0)}), 28032},
      {"negative name", cat({header, le32(0), le32(0xFFFFFFFF)}), 28032},
      {"name past the end", cat({header, le32(0), le32(100), {'A'}}), 28032},
      {"huge level count", cat({header, le32(0), le32(1), {'A'}, le32(0), zeros44, le32(0x10000000)}), 28032},
      {"level count past the end", cat({header, le32(0), le32(1), {'A'}, le32(0), zeros44, le32(1000)}), 28032},
      {"negative level count", cat({header, le32(0), le32(1), {'A'}, le32(0), zeros44, le32(0x80000000)}), 28032},
      {"cut in the trailer", cat({header, le32(0), le32(1), {'A'}, le32(0), zeros44, le32(0), std::vector<unsigned char>(40, 0)}), 28032},
  };
  // With a shader already present, a replace load that emptied the list before checking the file
  // would be noticed.
  append(make_shader("keep", 3, 2));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spit(path, std::vector<char>(c.bytes.begin(), c.bytes.end()));
    for (int replace = 0; replace < 2; ++replace) {
      int status = 0;
      EXPECT_EQ(ReadColorTableFile(path.c_str(), &DefaultShader, replace, &status), c.status);
      EXPECT_EQ(status, c.status);
      // An ASSERT, because the next line dereferences the first user shader.
      ASSERT_EQ(user_count(), 1);
      EXPECT_STREQ(DefaultShader.next->name, "keep");
    }
  }
  int status = 0;
  EXPECT_EQ(ReadColorTableFile((dir + "/missing.ctr").c_str(), &DefaultShader, 1, &status), 28033);
}

TEST_F(ColorTableTest, LoadClearsDeletedAndTerminatesLabels) {
  Shader* s = make_shader("D", 2, 2);
  append(s);
  int status = 0;
  ASSERT_EQ(WriteColorTableFile(path.c_str(), &DefaultShader, 1, &status), kStatusSuccess);
  std::vector<char> bytes = slurp(path);
  // Set the deleted bit in the file and fill the first label with no NUL.
  std::uint32_t flags;
  std::memcpy(&flags, &bytes[15], 4);
  flags |= kShaderDeleted;
  std::memcpy(&bytes[15], &flags, 4);
  // Two level values take 8 bytes, so the first label starts right after them. With all its bytes
  // set to 'x', the reader has to give up the last one for a terminator, which leaves a length of
  // kShaderLabelSize - 1.
  std::memset(&bytes[6 + 60 + 1 + 8], 'x', kShaderLabelSize);
  spit(path, bytes);
  Shader* head = nullptr;
  ASSERT_EQ(DuplicateShader(&head, nullptr), kStatusSuccess);
  ASSERT_EQ(ReadColorTableFile(path.c_str(), head, 1, &status), kStatusSuccess);
  ASSERT_NE(head->next, nullptr);
  EXPECT_FALSE(head->next->flags & kShaderDeleted);
  EXPECT_EQ(std::strlen(head->next->label[0]), std::size_t(kShaderLabelSize - 1));
  FreeShaderList(head);
}

TEST_F(ColorTableTest, VersionOneLoadsWithEmptyLabels) {
  std::vector<unsigned char> f = {'C', 'T', 'B', 'L', 1, 0};
  auto add = [&](std::vector<unsigned char> v) { f.insert(f.end(), v.begin(), v.end()); };
  auto addf = [&](float x) {
    std::uint32_t v;
    std::memcpy(&v, &x, 4);
    add(le32(v));
  };
  add(le32(0));
  add(le32(2));
  add({'V', '1'});
  add(le32(2));
  // Eleven floats fill the 44 bytes between the flags and the level count.
  for (int i = 0; i < 11; ++i) addf(0.5f);
  add(le32(2));
  addf(1);
  addf(2);
  // Version 1 has no labels, so the level values are followed directly by 2 * 3 colour floats and
  // then 9 floats for the below, above and blend colours.
  for (int i = 0; i < 6 + 9; ++i) addf(0.25f);
  spit(path, std::vector<char>(f.begin(), f.end()));
  Shader* head = nullptr;
  ASSERT_EQ(DuplicateShader(&head, nullptr), kStatusSuccess);
  int status = 0;
  ASSERT_EQ(ReadColorTableFile(path.c_str(), head, 1, &status), kStatusSuccess);
  Shader* s = head->next;
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "V1");
  EXPECT_EQ(s->nlevels, 2);
  EXPECT_EQ(s->level[1], 2.0f);
  EXPECT_STREQ(s->label[0], "");
  EXPECT_STREQ(s->below_label, "");
  EXPECT_EQ(s->blend_color[2], 0.25f);
  FreeShaderList(head);
}

TEST_F(ColorTableTest, FailedSaveLeavesTheOldFileIntact) {
  append(make_shader("A", 4, 2));
  int status = 0;
  ASSERT_EQ(WriteColorTableFile(path.c_str(), &DefaultShader, 1, &status), kStatusSuccess);
  const std::vector<char> before = slurp(path);
  append(make_shader("B", 40, 5));
  // A full disk: the write stops part way.
  {
    // A alone takes 287 bytes and both shaders 1864, so stopping after 100 bytes cuts the first
    // record. The plan lasts until the end of this block.
    fail::Armed plan(fail::Plan::io_bytes(fail::kWrite, 100));
    EXPECT_EQ(WriteColorTableFile(path.c_str(), &DefaultShader, 1, &status), 28033);
  }
  EXPECT_EQ(slurp(path), before);
  // A read-only folder (not for root, who may write anyway).
  if (geteuid() != 0) {
    // Mode 0500 forbids new entries in the folder but does not change the permissions of the file
    // itself, so a save that wrote straight into the old file could still get through.
    chmod(dir.c_str(), 0500);
    EXPECT_EQ(WriteColorTableFile(path.c_str(), &DefaultShader, 1, &status), 28033);
    chmod(dir.c_str(), 0700);
    EXPECT_EQ(slurp(path), before);
  }
  // Nothing but the target in the folder: no temporary left behind.
  int entries = 0;
  for (const char* name : {"colors.ctr"}) entries += access((dir + "/" + name).c_str(), F_OK) == 0;
  EXPECT_EQ(entries, 1);
  // ls -A also lists dot files, so a hidden temporary would raise the count above 1.
  EXPECT_EQ(std::system(("test $(ls -A '" + dir + "' | wc -l) -eq 1").c_str()), 0);
}

TEST_F(ColorTableTest, ReplaceLoadMovesDisplays) {
  make_workspace();
  Dataset* ds = make_grid_dataset("d", make_grid(2, 2, 2), 1);
  Shader* a = make_shader("A", 3, 2);
  Shader* b = make_shader("B", 3, 2);
  append(a);
  append(b);
  DisplayRecord* da = nullptr;
  DisplayRecord* db = nullptr;
  // A new display takes the shader that is active when it is created, so each SetActiveShader must
  // come before its VMcreate_display.
  SetActiveShader(a);
  VMcreate_display(kDisplayBox, ds, &da, nullptr);
  VMadd_display(ds, da, nullptr);
  SetActiveShader(b);
  VMcreate_display(kDisplayBox, ds, &db, nullptr);
  VMadd_display(ds, db, nullptr);
  // The file: a single shader A.
  Shader* fileA = make_shader("A", 5, 3);
  // A head on the stack is enough for writing, as the writer needs only the chain behind it. It
  // owns nothing, so fileA is freed by hand.
  Shader head{};
  head.next = fileA;
  int status = 0;
  ASSERT_EQ(WriteColorTableFile(path.c_str(), &head, 1, &status), kStatusSuccess);
  FreeShader(fileA);
  ASSERT_EQ(ReadColorTableFile(path.c_str(), &DefaultShader, 1, &status), kStatusSuccess);
  ASSERT_EQ(user_count(), 1);
  EXPECT_EQ(DefaultShader.next->nlevels, 5);
  // da moves to the new shader with the same name. The file has no B, so db falls back to the
  // default shader.
  EXPECT_EQ(da->shader, DefaultShader.next);
  EXPECT_EQ(db->shader, &DefaultShader);
  Shader* active = nullptr;
  GetActiveShader(&active);
  // B was active and is gone, so the first loaded shader becomes active.
  EXPECT_EQ(active, DefaultShader.next);
}

TEST_F(ColorTableTest, MergeChoices) {
  struct Case {
    int choice;  // answer to every question
    int result;  // 1 OK, 2 Cancel
    int expected_users;
    int expected_levels_of_x;  // which X survived: 3 present, 7 incoming
  } cases[] = {
      {kConflictSkipAll, 1, 3, 3},
      {kConflictReplaceAll, 1, 3, 7},
      {kConflictReplace, 1, 3, 7},
      {kConflictSkip, 1, 3, 3},
      {kConflictReplace, 2, 3, 3},  // Cancel means skip
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice * 10 + c.result);
    // Each case starts from a fresh X and Y, since the previous one changed the list.
    FreeShaderList(DefaultShader.next);
    DefaultShader.next = nullptr;
    ResetActiveShader();
    append(make_shader("X", 3, 2));
    append(make_shader("Y", 3, 2));
    Shader head{};
    Shader* x = make_shader("X", 7, 2);
    Shader* z = make_shader("Z", 1, 2);
    Shader* y = make_shader("Y", 7, 2);
    // Z sits between the two conflicting names and has no namesake, so it joins in every case.
    // That makes 3 users whatever the answers are.
    head.next = x;
    x->next = z;
    z->next = y;
    int status = 0;
    ASSERT_EQ(WriteColorTableFile(path.c_str(), &head, 1, &status), kStatusSuccess);
    FreeShaderList(x);
    auto& prompt = headless_name_conflict_prompt();
    prompt.answers.clear();
    // Two answers are queued, one for X and one for Y. An "all" choice uses just the first, and
    // the clear above drops the leftover before the next case.
    for (int i = 0; i < 2; ++i) prompt.answers.push_back({c.result, c.choice, ""});
    prompt.asked = 0;
    ASSERT_EQ(ReadColorTableFile(path.c_str(), &DefaultShader, 0, &status), kStatusSuccess);
    EXPECT_EQ(user_count(), c.expected_users);
    Shader* found = nullptr;
    FindShaderByName("X", &found);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->nlevels, c.expected_levels_of_x);
    const bool all = c.choice == kConflictSkipAll || c.choice == kConflictReplaceAll;
    EXPECT_EQ(prompt.asked, all ? 1 : 2);
  }
}

TEST_F(ColorTableTest, MergeRenameKeepsBoth) {
  append(make_shader("X", 3, 2));
  Shader head{};
  Shader* x = make_shader("X", 7, 2);
  head.next = x;
  int status = 0;
  ASSERT_EQ(WriteColorTableFile(path.c_str(), &head, 1, &status), kStatusSuccess);
  FreeShader(x);
  headless_name_conflict_prompt().answers.push_back({1, kConflictRename, "X2"});
  ASSERT_EQ(ReadColorTableFile(path.c_str(), &DefaultShader, 0, &status), kStatusSuccess);
  EXPECT_EQ(user_count(), 2);
  Shader* found = nullptr;
  // FindShaderByName returns the address it was given, so [0] reads found after the call has set
  // it.
  EXPECT_EQ(FindShaderByName("X2", &found)[0]->nlevels, 7);
}

TEST_F(ColorTableTest, WorkingCopyCommitAndBroadcast) {
  make_workspace();
  Dataset* ds = make_grid_dataset("d", make_grid(2, 2, 2), 1);
  Shader* a = make_shader("A", 3, 2);
  Shader* b = make_shader("B", 3, 2);
  append(a);
  append(b);
  DisplayRecord* d = nullptr;
  SetActiveShader(b);
  VMcreate_display(kDisplayBox, ds, &d, nullptr);
  VMadd_display(ds, d, nullptr);
  std::vector<std::string> told;
  // The observer captures told by reference, so it has to be removed before told goes out of
  // scope.
  const int token = quandor::hooks::add_shader_changed_observer(
      [&](const Shader* o, const Shader* n) { told.push_back(std::string(o->name) + ">" + (n ? n->name : "-")); });
  Shader* copy = nullptr;
  ASSERT_EQ(CopyShaderList(&DefaultShader, &copy), kStatusSuccess);
  Shader* ca = copy->next;
  Shader* cb = ca->next;
  // copy_of ties a working copy to its original, which is how the test knows ca stands for a.
  EXPECT_EQ(ca->copy_of, a);
  ca->lighting.ambient = 0.9f;
  ca->flags |= kShaderChanged;
  cb->flags |= kShaderDeleted;
  BroadcastShaderChanged(b, nullptr);
  // Running out of memory while preparing the commit changes nothing.
  for (long long n = 1;; ++n) {
    int r;
    bool fired;
    {
      // Makes the n-th allocation fail. n grows until a commit finishes without reaching the
      // failing one, so each allocation in it has been tried.
      fail::Armed plan(fail::Plan::alloc(n));
      r = CommitShaderList(copy, &DefaultShader);
      fired = plan.fired();
    }
    if (!fired) {
      EXPECT_EQ(r, kStatusSuccess);
      break;
    }
    // A plan can fire without the commit failing, if that allocation was not essential. The
    // originals must be untouched only when kStatusNoMemory is returned.
    if (r == kStatusNoMemory) {
      EXPECT_NE(a->lighting.ambient, 0.9f);
      EXPECT_FALSE(b->flags & kShaderDeleted);
      EXPECT_EQ(d->shader, b);
    }
  }
  EXPECT_EQ(a->lighting.ambient, 0.9f);
  EXPECT_TRUE(b->flags & kShaderDeleted);
  // Committing the deletion moves the display to the default shader, while b stays in the list
  // with its flag set until PurgeDeletedShaders removes it.
  EXPECT_EQ(d->shader, &DefaultShader);
  FreeShaderList(copy);
  PurgeDeletedShaders(&DefaultShader);
  EXPECT_EQ(user_count(), 1);
  quandor::hooks::remove_shader_changed_observer(token);
  // The one message is the explicit broadcast above; the commits add none.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "B>-");
  Shader* found = nullptr;
  EXPECT_EQ(*FindShaderByName(" ", &found), &DefaultShader);
}

TEST_F(ColorTableTest, CopyFailureMakesNoCopy) {
  append(make_shader("A", 3, 2));
  append(make_shader("B", 3, 2));
  for (long long n = 1;; ++n) {
    // A marker address that is never dereferenced. If it is still there after a failure, the copy
    // did not write to its output.
    Shader* copy = reinterpret_cast<Shader*>(0x1);
    int r;
    bool fired;
    {
      fail::Armed plan(fail::Plan::alloc(n));
      r = CopyShaderList(&DefaultShader, &copy);
      fired = plan.fired();
    }
    if (!fired) {
      EXPECT_EQ(r, kStatusSuccess);
      FreeShaderList(copy);
      break;
    }
    // When the failed allocation was absorbed, a real copy exists and must be freed.
    if (r == kStatusNoMemory) EXPECT_EQ(copy, reinterpret_cast<Shader*>(0x1));
    else FreeShaderList(copy);
  }
}

// Stands in for the file dialog: it returns preset answers and records what it was asked. Tests
// change the fields between commands.
class ScriptedChooser : public ColorTableFileChooser {
 public:
  std::string path;
  int replace = 1;
  bool ok = true;
  int asked = 0;
  // The existing-file question: answered by `go_on`, recorded.
  bool go_on = true;
  std::vector<std::pair<std::string, int>> confirmed;
  bool choose(bool, const std::string&, std::string& out, int& r) override {
    ++asked;
    out = path;
    r = replace;
    return ok;
  }
  bool confirm_existing(const std::string& p, int r) override {
    confirmed.emplace_back(p, r);
    return go_on;
  }
};

TEST_F(ColorTableTest, SaveAndLoadCommands) {
  ScriptedChooser chooser;
  chooser.path = path;
  InstallColorTableFileChooser(&chooser);
  auto& h = quandor::hooks::headless();
  // Nothing to save: message 28124, no dialog.
  EXPECT_EQ(OnSaveColorTable(), kStatusNoUserShader);
  EXPECT_EQ(chooser.asked, 0);
  EXPECT_EQ(h.boxes.size(), 1u);
  append(make_shader("A", 4, 2));
  EXPECT_EQ(OnSaveColorTable(), kStatusSuccess);
  // 6 + 1 + 36 * 4 + 136 = 287 bytes for one shader with a one-letter name and four levels.
  EXPECT_EQ(slurp(path).size(), 6u + 1 + 36 * 4 + 136);
  // Merge onto the existing file: the file's "B" joins, the list stays.
  {
    Shader head{};
    Shader* b = make_shader("B", 2, 2);
    head.next = b;
    int status = 0;
    ASSERT_EQ(WriteColorTableFile(path.c_str(), &head, 1, &status), kStatusSuccess);
    FreeShader(b);
  }
  chooser.replace = 0;
  EXPECT_EQ(OnSaveColorTable(), kStatusSuccess);
  // The file exists: the chooser was asked whether to merge into it.
  ASSERT_EQ(chooser.confirmed.size(), 1u);
  EXPECT_EQ(chooser.confirmed[0], std::make_pair(path, 0));
  EXPECT_EQ(user_count(), 1);
  Shader* head = nullptr;
  ASSERT_EQ(DuplicateShader(&head, nullptr), kStatusSuccess);
  int status = 0;
  ASSERT_EQ(ReadColorTableFile(path.c_str(), head, 1, &status), kStatusSuccess);
  ASSERT_NE(head->next, nullptr);
  ASSERT_NE(head->next->next, nullptr);
  // The list's shader comes first in the merged file, followed by the one already there.
  EXPECT_STREQ(head->next->name, "A");
  EXPECT_STREQ(head->next->next->name, "B");
  FreeShaderList(head);
  // Load with replace: the file's two shaders, the first active.
  chooser.replace = 1;
  EXPECT_EQ(OnLoadColorTable(), kStatusSuccess);
  EXPECT_EQ(user_count(), 2);
  Shader* active = nullptr;
  EXPECT_EQ(*GetActiveShader(&active), DefaultShader.next);
  // Cancel changes nothing.
  chooser.ok = false;
  EXPECT_EQ(OnLoadColorTable(), kStatusCancelled);
  EXPECT_EQ(OnSaveColorTable(), kStatusCancelled);
  // The chooser lives on this stack frame, so it must be uninstalled before the test returns.
  InstallColorTableFileChooser(nullptr);
}

// A save that cannot write names the file, and says what became of the
// target: unchanged where something was there, none made where nothing was.
TEST_F(ColorTableTest, AFailedSaveSaysWhatBecameOfTheTarget) {
  // The box texts compared below come from this resource file, so it has to be loaded before the
  // save.
  auto bundle = std::make_unique<quandor::res::Bundle>();
  std::string error;
  ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/dialogs_shaders.qrs",
                                              *bundle, error))
      << error;
  quandor::res::set_current(std::move(bundle));
  append(make_shader("A", 4, 2));
  const std::string missing = dir + "/no such folder/tables.ctr";
  const std::string folder = dir + "/a folder.ctr";
  // A directory at the target path makes the save fail even though something exists there, which
  // calls for the other ending.
  std::filesystem::create_directory(folder);
  for (const auto& [target, ending] : {std::pair{missing, "No file was made there."},
                                       std::pair{folder, "The file there is unchanged."}}) {
    SCOPED_TRACE(target);
    ScriptedChooser chooser;
    chooser.path = target;
    InstallColorTableFileChooser(&chooser);
    auto& h = quandor::hooks::headless();
    h.boxes.clear();
    EXPECT_NE(OnSaveColorTable(), kStatusSuccess);
    ASSERT_EQ(h.boxes.size(), 1u);
    EXPECT_EQ(h.boxes[0].text, "The colour tables could not be written to " + target + ". " + ending);
    InstallColorTableFileChooser(nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // Drops the bundle so that later tests do not run with these texts.
  quandor::res::set_current(nullptr);
}

}  // namespace
