/*
 * Exercises the registry through Key handles and checks the results through other handles, or
 * through the bytes of the store file itself. A handle stands for a path and not for a copy of the
 * data: its reads and writes go by what the file holds now, so changes by other handles, processes
 * or direct writes show up in it. The fixture points the root variable at an emptied folder for
 * each test, so a test starts without a store. Failures come back as status codes, while the typed
 * getters give an empty result.
 */
#include "platform/reg/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/reg/store.h"
#include "tests/platform/reg/reg_test_support.h"

namespace quandor::reg {
namespace {

// Both paths share the parent "02.00", so creating the two gives one key with two subkeys.
const std::string kPrefs = "Software\\Torvane\\Quandor\\02.00\\Preferences";
const std::string kLayout = "Software\\Torvane\\Quandor\\02.00\\Layout";

using RegistryTest = testing::RegistryTest;

// A file that cannot be opened reads as empty, the same as an empty file.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Rewrites the file in place, past the registry and its lock. The stream closes on return, so the
// bytes are there for the next read.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The 44-byte window placement record, fields 32-bit little-endian.
std::vector<uint8_t> placement(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Eleven fields of four bytes make 44, the number in the first one. A negative field goes
  // through uint32_t before the shift: -3000 is 0xFFFFF448 and is stored as 48 F4 FF FF.
  const int32_t fields[11] = {44, 0, 1, -1, -1, -1, -1, left, top, right, bottom};
  std::vector<uint8_t> out;
  for (int32_t f : fields)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(f) >> (8 * i)));
  return out;
}

TEST_F(RegistryTest, StoreFollowsTheRootVariable) {
  EXPECT_EQ(store_path(Hive::CurrentUser), root_ + "/registry.store");
  EXPECT_EQ(store_path(Hive::LocalMachine), root_ + "/machine/registry.store");
}

TEST_F(RegistryTest, DefaultFoldersWithoutTheRootVariable) {
  // Only XDG_CONFIG_HOME needs restoring by hand below; the fixture's TearDown puts the root
  // variable back.
  unsetenv("QUANDOR_REGISTRY_ROOT");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, because the pointer from getenv may no longer hold the old text after setenv.
  const std::string saved_xdg = xdg ? xdg : "";
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(store_path(Hive::CurrentUser), "/cfg/quandor/registry.store");
  unsetenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (home && *home) {
    EXPECT_EQ(store_path(Hive::CurrentUser), std::string(home) + "/.config/quandor/registry.store");
  }
  EXPECT_EQ(store_path(Hive::LocalMachine), "/etc/quandor/registry.store");
  // If the variable was not set before, the unsetenv above has already restored that state.
  if (xdg) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
}

TEST_F(RegistryTest, DwordRoundTrips) {
  Key key;
  ASSERT_EQ(Key::create(Hive::CurrentUser, kPrefs, key), kOk);
  // Zero and 0xFFFFFFFF are ordinary values; neither may be taken for a missing one.
  for (uint32_t v : {0u, 1u, 100u, 0x02FFFF00u, 0x50004F30u, 0xFFFFFFFFu}) {
    ASSERT_EQ(key.set_dword("Precision", v), kOk);
    EXPECT_EQ(key.get_dword("Precision"), v);
  }
  Value raw;
  ASSERT_EQ(key.set_dword("View Axis", 0x01020304u), kOk);
  ASSERT_EQ(key.query("View Axis", raw), kOk);
  EXPECT_EQ(raw.type, Type::Dword);
  EXPECT_EQ(raw.data, (std::vector<uint8_t>{4, 3, 2, 1}));
}

TEST_F(RegistryTest, StringRoundTrips) {
  Key key;
  ASSERT_EQ(Key::create(Hive::CurrentUser, kPrefs, key), kOk);
  // The last literal is split because a hex escape takes in all hex digits that follow: "\x9Fe"
  // would be read as one escape. The empty string is stored as a single NUL byte.
  for (const std::string& v : {std::string(), std::string("Main Frame"), std::string("C:\\quandor\\vusnap0.bmp"),
                              std::string("Gr\xC3\xBC\xC3\x9F" "e"), std::string(5000, 'x')}) {
    ASSERT_EQ(key.set_string("Name", v), kOk);
    EXPECT_EQ(key.get_string("Name"), v);
    Value raw;
    ASSERT_EQ(key.query("Name", raw), kOk);
    EXPECT_EQ(raw.type, Type::String);
    ASSERT_EQ(raw.data.size(), v.size() + 1);  // stored with its NUL
    EXPECT_EQ(raw.data.back(), 0);
  }
}

TEST_F(RegistryTest, BinaryRoundTrips) {
  Key key;
  ASSERT_EQ(Key::create(Hive::CurrentUser, kLayout, key), kOk);
  std::vector<uint8_t> every_byte(256);
  for (int i = 0; i < 256; ++i) every_byte[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  // The cases include a value with no bytes, and bytes such as 0x00 that would end a string.
  const std::vector<std::vector<uint8_t>> cases = {{}, {0x00, 0xFF, 0xFF, 0x02}, placement(10, 20, 640, 480),
                                                   placement(-3000, -20, -100, 5), every_byte};
  for (const auto& v : cases) {
    ASSERT_EQ(key.set_binary("197", v), kOk);
    EXPECT_EQ(key.get_binary("197"), v);
  }
}

TEST_F(RegistryTest, TypedGettersCheckTheType) {
  Key key;
  ASSERT_EQ(Key::create(Hive::CurrentUser, kPrefs, key), kOk);
  // "S" and "B" both hold exactly four bytes, the size of a DWORD, so only the stored type can
  // make get_dword refuse them.
  ASSERT_EQ(key.set_string("S", "abc"), kOk);  // 4 bytes with the NUL
  ASSERT_EQ(key.set_binary("B", {1, 2, 3, 4}), kOk);
  ASSERT_EQ(key.set_binary("Long", {1, 2, 3, 4, 5}), kOk);
  EXPECT_FALSE(key.get_dword("S").has_value());
  EXPECT_FALSE(key.get_dword("B").has_value());
  EXPECT_FALSE(key.get_string("B").has_value());
  EXPECT_FALSE(key.get_dword("Missing").has_value());
  // The binary view gives any value's bytes.
  EXPECT_EQ(key.get_binary("S"), (std::vector<uint8_t>{'a', 'b', 'c', 0}));
  Value v;
  v.type = Type::Dword;
  v.data = {1, 2};  // odd-sized DWORDs can be stored, but do not read as DWORDs
  ASSERT_EQ(key.set("Odd", v), kOk);
  EXPECT_FALSE(key.get_dword("Odd").has_value());
  // Unlike the odd length, an unknown type is refused when the value is set.
  v.type = static_cast<Type>(7);
  EXPECT_EQ(key.set("Bad", v), kInvalid);
}

TEST_F(RegistryTest, CreateMakesParentsAndOpenFindsThem) {
  Key key;
  // Opening does not create: a missing key is reported, and the create below still has its parents
  // to make.
  EXPECT_EQ(Key::open(Hive::CurrentUser, kPrefs, key), kNotFound);
  ASSERT_EQ(Key::create(Hive::CurrentUser, kPrefs, key), kOk);
  EXPECT_EQ(key.path(), kPrefs);
  // The empty path is the root of the hive and can be opened too.
  for (const std::string& p : {std::string("Software"), std::string("Software\\Torvane"),
                              std::string("Software\\Torvane\\Quandor\\02.00"), kPrefs, std::string()}) {
    Key k;
    EXPECT_EQ(Key::open(Hive::CurrentUser, p, k), kOk) << p;
  }
  // Creating again opens it.
  Key again;
  ASSERT_EQ(Key::create(Hive::CurrentUser, kPrefs, again), kOk);
  ASSERT_EQ(Key::create(Hive::CurrentUser, kLayout, again), kOk);
  Key parent;
  ASSERT_EQ(Key::open(Hive::CurrentUser, "Software\\Torvane\\Quandor\\02.00", parent), kOk);
  std::vector<std::string> names;
  ASSERT_EQ(parent.subkey_names(names), kOk);
  // Preferences was created first but is listed second: subkeys come sorted by name, while values
  // keep their order of creation.
  EXPECT_EQ(names, (std::vector<std::string>{"Layout", "Preferences"}));
}

TEST_F(RegistryTest, NamesMatchWithoutRegardToCase) {
  Key key;
  ASSERT_EQ(Key::create(Hive::CurrentUser, kPrefs, key), kOk);
  Key other;
  ASSERT_EQ(Key::open(Hive::CurrentUser, "SOFTWARE\\torvane\\QUANDOR\\02.00\\preferences", other), kOk);
  EXPECT_EQ(other.path(), kPrefs);  // the case it was created with
  ASSERT_EQ(key.set_dword("Backing Store", 1), kOk);
  // Both handles reach the same value. It is overwritten under the name it was first given, so one
  // entry remains in the list below.
  ASSERT_EQ(other.set_dword("BACKING STORE", 0), kOk);
  EXPECT_EQ(key.get_dword("backing store"), 0u);
  std::vector<std::string> names;
  ASSERT_EQ(key.value_names(names), kOk);
  EXPECT_EQ(names, std::vector<std::string>{"Backing Store"});
  Key dup;
  // Parents that exist keep the case they were created with; only the new last part is taken as
  // typed.
  ASSERT_EQ(Key::create(Hive::CurrentUser, "software\\TORVANE\\Quandor\\02.00\\Toolbars", dup), kOk);
  EXPECT_EQ(dup.path(), "Software\\Torvane\\Quandor\\02.00\\Toolbars");
}

TEST_F(RegistryTest, ValueNamesInOrderOfCreation) {
  Key key;
  ASSERT_EQ(Key::create(Hive::CurrentUser, kPrefs, key), kOk);
  // The empty name is valid and takes its place in the order like the others.
  const std::vector<std::string> order = {"View Axis", "Cueing Back Scale", "Cueing Front Scale", "Graphics Caching",
                                          ""};
  for (const auto& n : order) ASSERT_EQ(key.set_dword(n, 1), kOk);
  ASSERT_EQ(key.set_dword("View Axis", 0), kOk);  // overwriting keeps the place
  std::vector<std::string> names;
  ASSERT_EQ(key.value_names(names), kOk);
  EXPECT_EQ(names, order);
  ASSERT_EQ(key.remove_value("cueing back scale"), kOk);
  // The first removal matched in another case, so the value is already gone here.
  EXPECT_EQ(key.remove_value("Cueing Back Scale"), kNotFound);
  ASSERT_EQ(key.value_names(names), kOk);
  EXPECT_EQ(names, (std::vector<std::string>{"View Axis", "Cueing Front Scale", "Graphics Caching", ""}));
  Value v;
  EXPECT_EQ(key.query("Cueing Back Scale", v), kNotFound);
}

TEST_F(RegistryTest, RemoveDeletesTheWholeSubtree) {
  Key key;
  ASSERT_EQ(Key::create(Hive::CurrentUser, kPrefs, key), kOk);
  ASSERT_EQ(key.set_dword("Precision", 6), kOk);
  Key layout;
  ASSERT_EQ(Key::create(Hive::CurrentUser, kLayout, layout), kOk);
  Key sibling;
  // "Quandor2" begins with the text of the removed path but is not below it. A removal that
  // compared plain prefixes would take it along.
  ASSERT_EQ(Key::create(Hive::CurrentUser, "Software\\Torvane\\Quandor2", sibling), kOk);
  ASSERT_EQ(Key::remove(Hive::CurrentUser, "Software\\Torvane\\Quandor"), kOk);
  Key probe;
  EXPECT_EQ(Key::open(Hive::CurrentUser, kPrefs, probe), kNotFound);
  EXPECT_EQ(Key::open(Hive::CurrentUser, kLayout, probe), kNotFound);
  EXPECT_EQ(Key::open(Hive::CurrentUser, "Software\\Torvane\\Quandor", probe), kNotFound);
  EXPECT_EQ(Key::open(Hive::CurrentUser, "Software\\Torvane\\Quandor2", probe), kOk);
  EXPECT_EQ(Key::remove(Hive::CurrentUser, "Software\\Torvane\\Quandor"), kNotFound);
  // A handle on a deleted key does not bring it back.
  EXPECT_EQ(key.set_dword("Precision", 3), kNotFound);
  EXPECT_FALSE(key.get_dword("Precision").has_value());
  std::vector<std::string> names;
  EXPECT_EQ(key.value_names(names), kNotFound);
  // The root is a valid path, so the answer is kAccessDenied and not kInvalid.
  EXPECT_EQ(Key::remove(Hive::CurrentUser, ""), kAccessDenied);
}

TEST_F(RegistryTest, BadPathsAndNamesAreRefused) {
  Key key;
  // Separators at the start, at the end or doubled would leave an empty part. The length 3 in the
  // last entry is needed, since the string would otherwise stop at the NUL and become a plain "A".
  for (const std::string& p : {std::string("\\Software"), std::string("Software\\"), std::string("A\\\\B"),
                              std::string("\\"), std::string(256, 'k'), std::string("A\0B", 3)}) {
    EXPECT_EQ(Key::create(Hive::CurrentUser, p, key), kInvalid) << p;
    EXPECT_EQ(Key::open(Hive::CurrentUser, p, key), kInvalid) << p;
    EXPECT_EQ(Key::remove(Hive::CurrentUser, p), kInvalid) << p;
  }
  // 255 characters is the longest part accepted, and 256 was refused above. For value names the
  // limit lies between 16383 and 16384.
  ASSERT_EQ(Key::create(Hive::CurrentUser, std::string(255, 'k'), key), kOk);
  EXPECT_EQ(key.set_dword(std::string("a\0b", 3), 1), kInvalid);
  EXPECT_EQ(key.set_dword(std::string(16384, 'n'), 1), kInvalid);
  EXPECT_EQ(key.set_dword(std::string(16383, 'n'), 1), kOk);
}

TEST_F(RegistryTest, HivesAreSeparate) {
  Key user, machine;
  ASSERT_EQ(Key::create(Hive::CurrentUser, kPrefs, user), kOk);
  ASSERT_EQ(user.set_dword("Lighting", 1), kOk);
  // The key exists for the user only, so the machine hive must not find it. Afterwards the same
  // value holds 1 in one hive and 0 in the other.
  EXPECT_EQ(Key::open(Hive::LocalMachine, kPrefs, machine), kNotFound);
  ASSERT_EQ(Key::create(Hive::LocalMachine, kPrefs, machine), kOk);
  EXPECT_FALSE(machine.get_dword("Lighting").has_value());
  ASSERT_EQ(machine.set_dword("Lighting", 0), kOk);
  EXPECT_EQ(user.get_dword("Lighting"), 1u);
  EXPECT_EQ(machine.get_dword("Lighting"), 0u);
}

TEST_F(RegistryTest, EveryChangeIsInTheStoreFile) {
  Key key;
  ASSERT_EQ(Key::create(Hive::CurrentUser, kPrefs, key), kOk);
  ASSERT_EQ(key.set_binary("Background Color", {0, 0, 0, 2}), kOk);
  // Read while the key is still open: a change has to be in the file by the time the setter
  // returns, without a flush or close.
  const std::vector<uint8_t> bytes = read_file(store_path(Hive::CurrentUser));
  Store store;
  ASSERT_EQ(parse_store(bytes.data(), bytes.size(), store), kOk);
  const StoreKey* k = store.find(kPrefs);
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(k->values.size(), 1u);
  EXPECT_EQ(k->values[0].name, "Background Color");
  EXPECT_EQ(k->values[0].data, (std::vector<uint8_t>{0, 0, 0, 2}));
  // No temporary file is left behind.
  const std::filesystem::path folder = std::filesystem::path(store_path(Hive::CurrentUser)).parent_path();
  for (const auto& e : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  // The user's store is the user's alone.
  struct stat st {};
  ASSERT_EQ(::stat(store_path(Hive::CurrentUser).c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A damaged store is reported and never replaced: neither reads nor writes
// touch it.
TEST_F(RegistryTest, DamagedStoreIsReportedAndKept) {
  Key key;
  ASSERT_EQ(Key::create(Hive::CurrentUser, kPrefs, key), kOk);
  ASSERT_EQ(key.set_dword("Precision", 6), kOk);
  ASSERT_EQ(key.set_string("Title", "Main Frame"), kOk);
  const std::string path = store_path(Hive::CurrentUser);
  const std::vector<uint8_t> good = read_file(path);
  // The offsets below rely on this size. Half of more than 40 bytes lies past the 16-byte header,
  // and size - 8 lies before the four checksum bytes at the end.
  ASSERT_GT(good.size(), 40u);

  struct Damage {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  auto truncated = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)); };
  auto flipped = [&](size_t at) {
    std::vector<uint8_t> b = good;
    // Flipping a bit changes the byte whatever it held, so the image surely differs from the good
    // one.
    b[at] ^= 0x01;
    return b;
  };
  std::vector<uint8_t> extended = good;
  extended.push_back(0);
  const std::vector<Damage> damages = {
      {"empty file", {}},
      {"one byte", truncated(1)},
      {"header only", truncated(16)},
      {"cut in the payload", truncated(good.size() / 2)},
      {"checksum cut", truncated(good.size() - 1)},
      {"checksum missing", truncated(good.size() - 4)},
      {"one byte more", extended},
      {"magic", flipped(0)},
      {"version", flipped(4)},
      {"length", flipped(8)},
      {"length high byte", flipped(15)},
      {"payload byte", flipped(good.size() - 8)},
      {"checksum byte", flipped(good.size() - 1)},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // The outer handle was made while the store was good, so the checks below cover handles from
    // before the damage as well as new ones.
    write_file(path, d.bytes);
    Key k;
    Value v;
    std::vector<std::string> names;
    EXPECT_EQ(Key::open(Hive::CurrentUser, kPrefs, k), kCorrupt);
    EXPECT_EQ(key.query("Precision", v), kCorrupt);
    // The getter can only say that there is no value; query tells the reason.
    EXPECT_FALSE(key.get_dword("Precision").has_value());
    EXPECT_EQ(key.value_names(names), kCorrupt);
    EXPECT_EQ(key.set_dword("Precision", 3), kCorrupt);
    EXPECT_EQ(key.remove_value("Precision"), kCorrupt);
    EXPECT_EQ(Key::create(Hive::CurrentUser, kLayout, k), kCorrupt);
    EXPECT_EQ(Key::remove(Hive::CurrentUser, kPrefs), kCorrupt);
    // Compared after the writes too: a setter that began afresh with an empty store would destroy
    // what could still be recovered.
    EXPECT_EQ(read_file(path), d.bytes);
  }
  // Once the good store is back, everything is there.
  write_file(path, good);
  // The old handle works again without being reopened, so the damage left no mark in it.
  EXPECT_EQ(key.get_dword("Precision"), 6u);
  EXPECT_EQ(key.get_string("Title"), "Main Frame");
}

// Two processes change different values of one key at the same time; each
// change re-reads the store under the lock, so none is lost.
TEST_F(RegistryTest, ConcurrentProcessesLoseNoValue) {
  constexpr int kPerProcess = 60;
  Key key;
  ASSERT_EQ(Key::create(Hive::CurrentUser, kLayout, key), kOk);
  // Failures are counted and returned, because a GoogleTest failure recorded in a child process
  // would not reach the parent.
  auto hammer = [&](int who) {
    int failures = 0;
    for (int i = 0; i < kPerProcess; ++i) {
      // The process number is part of the name, so the two never write the same value: process 2
      // at step 7 stores 2007 in "d2-7".
      const std::string n = std::to_string(who) + "-" + std::to_string(i);
      if (key.set_dword("d" + n, static_cast<uint32_t>(who * 1000 + i)) != kOk) ++failures;
      Key sub;
      if (Key::create(Hive::CurrentUser, kLayout + "\\k" + n, sub) != kOk) ++failures;
      if (sub.set_binary("p", placement(who, i, 0, 0)) != kOk) ++failures;
    }
    return failures;
  };
  pid_t children[2];
  for (int who = 0; who < 2; ++who) {
    children[who] = fork();
    ASSERT_GE(children[who], 0);
    // _exit ends the child here. A normal return would go on running tests in it, and exit would
    // flush output buffers copied from the parent.
    if (children[who] == 0) _exit(hammer(who + 1) == 0 ? 0 : 1);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  std::vector<std::string> names, subkeys;
  ASSERT_EQ(key.value_names(names), kOk);
  ASSERT_EQ(key.subkey_names(subkeys), kOk);
  // 60 from each process make 120. A change written over an older copy of the store would show as
  // a smaller count.
  EXPECT_EQ(names.size(), 2u * kPerProcess);
  EXPECT_EQ(subkeys.size(), 2u * kPerProcess);
  for (int who = 1; who <= 2; ++who) {
    for (int i = 0; i < kPerProcess; ++i) {
      const std::string n = std::to_string(who) + "-" + std::to_string(i);
      EXPECT_EQ(key.get_dword("d" + n), static_cast<uint32_t>(who * 1000 + i)) << n;
      Key sub;
      ASSERT_EQ(Key::open(Hive::CurrentUser, kLayout + "\\k" + n, sub), kOk) << n;
      EXPECT_EQ(sub.get_binary("p"), placement(who, i, 0, 0)) << n;
    }
  }
}

}  // namespace
}  // namespace quandor::reg

namespace quandor::reg {
namespace {

// A store image with `count` DWORD values "Value <i>" = i under kPrefs.
std::vector<uint8_t> large_store(int count, uint32_t offset = 0) {
  Store store;
  std::string prefix;
  std::vector<std::string> parts;
  // Adds a key for each prefix, "Software", then "Software\Torvane" and so on, so that kPrefs has
  // all its parents in the image.
  EXPECT_EQ(split_key_path(kPrefs, parts), kOk);
  for (const std::string& part : parts) {
    prefix = prefix.empty() ? part : prefix + "\\" + part;
    // The map is keyed by the folded name, while the entry keeps the spelling.
    store.keys.emplace(fold_name(prefix), StoreKey{prefix, {}});
  }
  StoreKey* key = store.find(kPrefs);
  for (int i = 0; i < count; ++i) {
    const uint32_t v = static_cast<uint32_t>(i) + offset;
    // Only the two low bytes are filled, so i + offset must stay below 65536; the largest used
    // here is 21999. The offset changes the data but not the size of the image.
    key->values.push_back(StoreValue{"Value " + std::to_string(i), Type::Dword,
                                     {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), 0, 0}});
  }
  return serialize_store(store);
}

// Reads parse the store once per change of its file, whoever changed it,
// and find every value by name.
TEST_F(RegistryTest, ReadsParseTheStoreOncePerChangeOfItsFile) {
  Key key;
  ASSERT_EQ(Key::create(Hive::CurrentUser, kPrefs, key), kOk);
  const std::string path = store_path(Hive::CurrentUser);
  write_file(path, large_store(2000));

  // The counter runs on through the process, so only the difference counts.
  const uint64_t before = store_parse_count();
  // Steps of seven give 286 lookups, in another case than the stored names. With the miss and the
  // listing after them, they must share one parse.
  for (int i = 0; i < 2000; i += 7) {
    SCOPED_TRACE(i);
    EXPECT_EQ(key.get_dword("VALUE " + std::to_string(i)), static_cast<uint32_t>(i));
  }
  // The names end at 1999. A miss must not cause another parse either.
  EXPECT_FALSE(key.get_dword("Value 2000").has_value());
  std::vector<std::string> names;
  ASSERT_EQ(key.value_names(names), kOk);
  EXPECT_EQ(names.size(), 2000u);
  EXPECT_EQ(store_parse_count() - before, 1u);

  // A change through the registry is seen by the next read.
  ASSERT_EQ(key.set_dword("Value 5", 555), kOk);
  EXPECT_EQ(key.get_dword("value 5"), 555u);
  EXPECT_EQ(key.get_dword("value 6"), 6u);

  // So is a store put down by another process (a new file renamed over it).
  const std::string other = path + ".other";
  write_file(other, large_store(2000, 10000));
  ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
  // Value 5 holds 5 + 10000 in the new store. An answer of 555 would come from the parsed copy of
  // the old file.
  EXPECT_EQ(key.get_dword("Value 5"), 10005u);

  // And a file rewritten in place with the same size.
  write_file(path, large_store(2000, 20000));
  // Same path and same size as before, so a change cannot be recognised by the size alone.
  EXPECT_EQ(key.get_dword("Value 5"), 20005u);

  // A damaged file is reported, not answered from the last good store.
  std::vector<uint8_t> bytes = read_file(path);
  // One bit changes and the size stays the same.
  bytes[bytes.size() / 2] ^= 0x10;
  write_file(path, bytes);
  Value v;
  EXPECT_EQ(key.query("Value 5", v), kCorrupt);
  // A removed file is an empty registry.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  EXPECT_EQ(key.query("Value 5", v), kNotFound);
}

// Duplicate value names are refused in large keys too, without regard to case.
TEST_F(RegistryTest, LargeKeyWithDuplicateNamesIsCorrupt) {
  Store store;
  // A new Store already holds the root key under the empty path.
  StoreKey* root = store.find("");
  for (int i = 0; i < 2000; ++i) root->values.push_back(StoreValue{"Name " + std::to_string(i), Type::Binary, {}});
  std::vector<uint8_t> good = serialize_store(store);
  Store parsed;
  // Shows first that 2000 values are accepted, so the refusal below is not about their number.
  EXPECT_EQ(parse_store(good.data(), good.size(), parsed), kOk);
  // Differs only in case from "Name 1234", added by the loop. serialize_store writes the pair
  // without complaint; it is parse_store that refuses it.
  root->values.push_back(StoreValue{"NAME 1234", Type::Binary, {}});
  std::vector<uint8_t> bad = serialize_store(store);
  EXPECT_EQ(parse_store(bad.data(), bad.size(), parsed), kCorrupt);
}

}  // namespace
}  // namespace quandor::reg
