// Tracked memory: the heap and temporary allocation paths, and at debug level
// 20 the guarded, listed blocks with their checks.
//
// Block layout at level 20 (n = requested size, the caller gets base + 16):
//   bytes 0-3 n (int32), 4-7 unused, 8-15 header guard ('b' heap, 'd' temporary),
//   16 .. 16+n-1 data (filled with 0xFF on allocation), then 8 trailer bytes
//   ('e' heap, 'f' temporary).
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sys/fail_inject.h"
#include "splinekit.h"

extern "C" {
// At 20 the pointers handed out lie 16 bytes inside their malloc block; at other values they are
// malloc's own. A block must therefore be released or resized under the same setting it was
// allocated with.
int32_t BSdbglev = 0;
// Sticky flags: this one is set when tracked_alloc gets a size of 0 or less, the next when
// tracked_free gets null, at whatever debug level. BSmemclean reads them without resetting them.
TRVboolean BSalloczero = 0;
TRVboolean BSfreezero = 0;
// Holds data addresses, not block bases, and is filled only at level 20. number counts the entries
// in use, nbmax the entries there is room for.
BSlsalloc BSlist_al = {0, 0, nullptr};
unsigned char *BSlmemptr = nullptr;
TRVlong BSlmemnumb = 0;
}

namespace {

constexpr int kTracking = 20;
// A multiple of 16, so the data keeps whatever alignment up to 16 bytes malloc gave the base.
constexpr std::size_t kHead = 16;
constexpr std::size_t kGuard = 8;
constexpr std::size_t kExtra = kHead + kGuard;
constexpr int kListStep = 5000;

// Guard letters of one allocation path. The two paths share no letter, so a block released through
// the wrong one can be told from a damaged one.
struct Path {
  char head;
  char tail;
};
constexpr Path kHeap{'b', 'e'};
constexpr Path kTemp{'d', 'f'};

unsigned char *base_of(void *ptr) { return static_cast<unsigned char *>(ptr) - kHead; }

int32_t stored_size(const unsigned char *base) {
  int32_t n;
  std::memcpy(&n, base, sizeof n);
  return n;
}

bool all_of(const unsigned char *p, char c) {
  for (std::size_t i = 0; i < kGuard; ++i)
    if (p[i] != static_cast<unsigned char>(c)) return false;
  return true;
}

void write_guards(unsigned char *base, int32_t n, Path path) {
  std::memcpy(base, &n, sizeof n);
  std::memset(base + 8, path.head, kGuard);
  // The trailer follows the last data byte without padding, so an overrun of a single byte already
  // shows. For n = 5 it covers base + 21 to base + 28.
  std::memset(base + kHead + static_cast<std::size_t>(n), path.tail, kGuard);
}

void print_pointer(const void *ptr) {
  std::printf(" *** pointer in question is: 0x%.8" PRIxPTR "\n",
              static_cast<uintptr_t>(reinterpret_cast<std::uintptr_t>(ptr)));
}

// Never returns, so code after check_release runs only for a block whose guards are sound.
[[noreturn]] void fatal() {
  std::fflush(stdout);
  std::exit(11);
}

// Appends a data address to the list, creating or enlarging it in steps of
// 5000 entries. False when the list cannot grow (nothing is written then).
bool list_append(void *ptr) {
  // The list starts as {0, 0, nullptr}, so the first call finds 0 >= 0 and realloc on null acts as
  // malloc for 5000 entries. Entry 5001 raises the room to 10000.
  BSlsalloc &l = BSlist_al;
  if (l.number >= l.nbmax) {
    if (l.nbmax > INT32_MAX - kListStep) return false;
    const int32_t cap = l.nbmax + kListStep;
    void **grown = static_cast<void **>(std::realloc(l.list, sizeof(void *) * static_cast<std::size_t>(cap)));
    if (grown == nullptr) return false;
    // Stored only after the null test: when realloc fails, the old array is still valid and stays
    // in use.
    l.list = grown;
    l.nbmax = cap;
  }
  l.list[l.number++] = ptr;
  return true;
}

// Removes a data address, searching from the newest entry. False when absent.
bool list_remove(void *ptr) {
  BSlsalloc &l = BSlist_al;
  for (int32_t i = l.number - 1; i >= 0; --i) {
    if (l.list[i] == ptr) {
      // Closes the gap and keeps the order of allocation. With 5 entries and a match at i = 3, one
      // pointer moves; a match on the newest entry moves none.
      std::memmove(l.list + i, l.list + i + 1, sizeof(void *) * static_cast<std::size_t>(l.number - 1 - i));
      --l.number;
      return true;
    }
  }
  return false;
}

// Common allocation for both paths. At level 20 a request for 100 bytes takes 124 from malloc and
// returns base + 16; at other levels it is a plain malloc with no guards and no list entry.
void *tracked_alloc(int n, Path path) {
  if (n <= 0) {
    BSalloczero = 1;
    return nullptr;
  }
  // Asked before the level is looked at, so a simulated failure reaches tracked and untracked
  // requests alike. Sizes of 0 or less have already returned.
  if (quandor::sys::fail::alloc_fails()) return nullptr;
  if (BSdbglev != kTracking) return std::malloc(static_cast<std::size_t>(n));
  auto *base = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(n) + kExtra));
  if (base == nullptr) return nullptr;
  std::memset(base + kHead, 0xFF, static_cast<std::size_t>(n));
  write_guards(base, n, path);
  void *data = base + kHead;
  // An unlisted block would later be refused as an invalid pointer on release, so it is freed here
  // and the caller sees an ordinary allocation failure.
  if (!list_append(data)) {
    std::free(base);
    return nullptr;
  }
  return data;
}

// Guard test of a block about to be released or resized through `own`;
// prints the diagnosis and ends the process when the block is not sound.
void check_release(void *ptr, Path own, Path other, const char *const messages[4]) {
  unsigned char *base = base_of(ptr);
  const bool head_own = all_of(base + 8, own.head);
  const bool head_other = all_of(base + 8, other.head);
  const int32_t n = stored_size(base);
  // A damaged size cannot locate the trailer; count it as a damaged trailer.
  const bool size_ok = n >= 0;
  // Stays null for a negative size; the size_ok tests below short-circuit, so all_of never reads
  // through it.
  const unsigned char *tail = size_ok ? base + kHead + static_cast<std::size_t>(n) : nullptr;
  const bool tail_own = size_ok && all_of(tail, own.tail);
  const bool tail_other = size_ok && all_of(tail, other.tail);
  if (head_own && tail_own) return;
  // Wrong path is tested first, and needs both foreign guards intact. Released as heap, 'd' with
  // 'f' gives message 0, 'd' with 'e' message 1, 'b' with 'f' message 2, and damage at both ends
  // message 3.
  if (head_other && tail_other)
    std::fputs(messages[0], stdout);
  else if (!head_own && tail_own)
    std::fputs(messages[1], stdout);
  else if (head_own && !tail_own)
    std::fputs(messages[2], stdout);
  else
    std::fputs(messages[3], stdout);
  print_pointer(ptr);
  fatal();
}

const char *const kHeapMessages[4] = {
    " *** attempt to deallocate stackallocated memory ***\n",
    " *** memory scratch before allocated memory ***\n",
    " *** memory scratch after allocated memory ***\n",
    " *** memory scratch before and after allocated memory ***\n"};
const char *const kTempMessages[4] = {
    " *** attempt to stackdeallocate allocated memory ***\n",
    " *** memory scratch before stackallocated memory ***\n",
    " *** memory scratch after stackallocated memory ***\n",
    " *** memory scratch before and after stackallocated memory ***\n"};

// Null only sets a flag and is otherwise harmless. At level 20 the guards must belong to the
// caller's own path, or the process ends with status 11.
void tracked_free(void *ptr, Path own, Path other, const char *const messages[4]) {
  if (ptr == nullptr) {
    BSfreezero = 1;
    return;
  }
  if (BSdbglev != kTracking) {
    std::free(ptr);
    return;
  }
  check_release(ptr, own, other, messages);
  std::free(base_of(ptr));
  if (!list_remove(ptr)) {
    std::fputs(" *** attempt to deallocate an invalid pointer ***\n", stdout);
    fatal();
  }
}

// Writes whole groups of four bytes; p needs room for 4 * groups. BSchklmem compares against the
// same four values, so the two must change together.
void fill_marker(unsigned char *p, std::size_t groups) {
  static constexpr unsigned char kMarker[4] = {0xFF, 0xFF, 0xFF, 0x7F};
  for (std::size_t g = 0; g < groups; ++g) std::memcpy(p + 4 * g, kMarker, 4);
}

}  // namespace

extern "C" {

void *BSdbgalloc(int n) { return tracked_alloc(n, kHeap); }
void *BSdbgsalloc(int n) { return tracked_alloc(n, kTemp); }
void BSdbgfree(void *ptr) { tracked_free(ptr, kHeap, kTemp, kHeapMessages); }
void BSdbgsfree(void *ptr) { tracked_free(ptr, kTemp, kHeap, kTempMessages); }

// Resizes heap blocks only: at level 20 a block from BSdbgsalloc ends the process in
// check_release. A null ptr makes a new block, and a size of 0 does not set BSalloczero.
void *BSdbgralloc(void *ptr, int n) {
  if (n < 0) {
    std::fputs("Warning: there has been an attempt to allocate negative bytes of memory.\n\n", stdout);
    return nullptr;
  }
  if (quandor::sys::fail::alloc_fails()) return nullptr;
  if (BSdbglev != kTracking) return std::realloc(ptr, static_cast<std::size_t>(n));
  if (ptr != nullptr) check_release(ptr, kHeap, kTemp, kHeapMessages);
  // The whole block is at least the 24 guard bytes, so a size of 0 keeps a
  // live (empty) block with sound guards instead of releasing it.
  unsigned char *old_base = ptr ? base_of(ptr) : nullptr;
  auto *base = static_cast<unsigned char *>(std::realloc(old_base, static_cast<std::size_t>(n) + kExtra));
  // When realloc fails, the old block is untouched, still listed and still the caller's to free.
  if (base == nullptr) return nullptr;
  // Rewrites size and trailer for the new length. Growing from 8 to 20 bytes leaves the old
  // trailer as data bytes 8 to 15, and the added bytes are not filled with 0xFF.
  write_guards(base, n, kHeap);
  void *data = base + kHead;
  // A block resized in place keeps its list entry; only a moved or new one needs the list changed.
  if (data != ptr) {
    if (ptr != nullptr && !list_remove(ptr)) {
      std::fputs(" *** attempt to deallocate an invalid pointer ***\n", stdout);
      fatal();
    }
    if (!list_append(data)) {
      // The list cannot grow: give the block up rather than track it wrongly.
      std::free(base);
      return nullptr;
    }
  }
  return data;
}

// Reports on one block and returns, whatever it finds. Unlike check_release it accepts both paths,
// taking the expected trailer letter from the first header guard byte.
void BSchkmem1(void *ptr) {
  if (ptr == nullptr) {
    std::fputs(" *** input pointer is NULL ***\n", stdout);
    return;
  }
  if (BSdbglev != kTracking) {
    std::fputs(" *** BSdbglev is NOT 20 ***\n", stdout);
    return;
  }
  unsigned char *base = base_of(ptr);
  const unsigned char kind = base[8];
  if ((kind != 'b' && kind != 'd') || !all_of(base + 8, static_cast<char>(kind))) {
    std::fputs(" *** memory scratch before allocated memory ***\n", stdout);
    return;
  }
  const int32_t n = stored_size(base);
  const char tail = kind == 'b' ? 'e' : 'f';
  if (n < 0 || !all_of(base + kHead + static_cast<std::size_t>(n), tail)) {
    std::fputs(" *** memory scratch after allocated memory ***\n", stdout);
    return;
  }
  std::fputs(kind == 'b' ? " *** allocated memory not scratched ***\n"
                         : " *** stackallocated memory not scratched ***\n",
             stdout);
}

// Walks the list from the oldest block and stops at the first damaged one, so later blocks stay
// unchecked. An empty list also ends with the message that nothing was scratched.
void BSchkmemo(void) {
  if (BSdbglev != kTracking) {
    std::fputs(" *** BSdbglev is NOT 20 ***\n", stdout);
    return;
  }
  if (BSlist_al.number > 0)
    std::printf(" *** checking %d pointer(s) of allocated memory ...\n", static_cast<int>(BSlist_al.number));
  else
    std::fputs(" *** NO memory currently allocated\n", stdout);
  for (int32_t i = 0; i < BSlist_al.number; ++i) {
    void *ptr = BSlist_al.list[i];
    unsigned char *base = base_of(ptr);
    const unsigned char kind = base[8];
    if ((kind != 'b' && kind != 'd') || !all_of(base + 8, static_cast<char>(kind))) {
      std::fputs(" *** memory scratch BEFORE allocated memory ***\n", stdout);
      print_pointer(ptr);
      return;
    }
    const int32_t n = stored_size(base);
    if (n < 0 || !all_of(base + kHead + static_cast<std::size_t>(n), kind == 'b' ? 'e' : 'f')) {
      std::fputs(" *** memory scratch AFTER allocated memory: ***\n", stdout);
      print_pointer(ptr);
      return;
    }
  }
  std::fputs(" *** NO allocated memory scratched ***\n", stdout);
}

// Each condition has its own decimal digit: 101 means a request for no bytes and unfreed blocks,
// but no null release. Unfreed blocks can only be counted if they were allocated at level 20.
int BSmemclean(void) {
  int code = 0;
  if (BSalloczero) {
    std::fputs("Warning: there has been an attempt to allocate 0 bytes of memory.\n\n", stdout);
    code += 1;
  }
  if (BSfreezero) {
    std::fputs("Warning: there has been an attempt to free a NULL pointer.\n\n", stdout);
    code += 10;
  }
  if (BSlist_al.number > 0) {
    std::printf("Warning: there are %d unfreed pointers.\n\n", static_cast<int>(BSlist_al.number));
    code += 100;
  }
  return code;
}

void BSpoisonmem(int n) {
  if (n < 1) {
    std::fputs("n is a negative number.", stdout);
    return;
  }
  if (n % 4 != 0) {
    std::fputs("*** The number of allocated bytes must be divisible by 4.\n", stdout);
    return;
  }
  auto *p = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(n)));
  if (p == nullptr) {
    std::fputs("*** insufficient memory\n", stdout);
    return;
  }
  fill_marker(p, static_cast<std::size_t>(n) / 4);
  std::printf("Poisoning is completed. Address = 0x%.8" PRIxPTR "\n", reinterpret_cast<std::uintptr_t>(p));
  std::free(p);
}

void BSpoisonstk(int n) {
  constexpr int kStack = 100000;
  if (n > kStack) {
    std::fputs("*** stack is too small\n", stdout);
    return;
  }
  unsigned char area[kStack];
  // Rounds down instead of refusing: n = 10 fills 2 groups, 8 bytes. Zero or a negative n fills
  // nothing but still prints the address.
  const std::size_t groups = n > 0 ? static_cast<std::size_t>(n) / 4 : 0;
  fill_marker(area, groups);
  std::printf("Poisoning is completed. address = 0x%.8" PRIxPTR "\n", reinterpret_cast<std::uintptr_t>(area));
}

// Keeps one marked block for BSchklmem to inspect later; while BSlmemptr is set, further calls are
// refused.
void BSlockmem(int n) {
  if (BSlmemptr != nullptr) {
    std::fputs("*** Memory has already been allocated and locked.\n", stdout);
    return;
  }
  if (n < 1) {
    std::fputs("n is a negative number.", stdout);
    return;
  }
  if (n % 4 != 0) {
    std::fputs("*** The number of allocated bytes must be divisible by 4.\n", stdout);
    return;
  }
  auto *p = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(n)));
  if (p == nullptr) {
    std::fputs("*** insufficient memory\n", stdout);
    return;
  }
  fill_marker(p, static_cast<std::size_t>(n) / 4);
  BSlmemptr = p;
  // Counted in bytes; BSchklmem divides by 4 to get the groups, which is exact because n has
  // passed the divisibility test.
  BSlmemnumb = n;
  std::printf("Poisoning is complete. Address = 0x%.8" PRIxPTR "\n", reinterpret_cast<std::uintptr_t>(p));
}

// Prints only when a group differs from the marker, and stops there. Silence means the block is
// intact or that none is locked.
void BSchklmem(void) {
  if (BSlmemptr == nullptr) return;
  for (TRVlong g = 0; g < BSlmemnumb / 4; ++g) {
    const unsigned char *p = BSlmemptr + 4 * g;
    if (p[0] != 0xFF || p[1] != 0xFF || p[2] != 0xFF || p[3] != 0x7F) {
      std::fputs("The locked memory has been corrupted.\n", stdout);
      return;
    }
  }
}

}  // extern "C"
