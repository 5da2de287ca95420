#include "exchange/ascii_reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "exchange/points/number_text.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/volume_file.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/files.h"

namespace {

constexpr std::uint64_t kMaxCount = INT32_MAX;      // node counts and value counts
constexpr std::size_t kInitialReserve = 1u << 16;   // arrays grow with the values read

int keyword_index(int number) {
  for (int i = 0; i < kAsciiKeywordCount; ++i)
    if (kAsciiKeywords[i].number == number) return i;
  return -1;
}

// The keyword a token names (any case), or 0.
int keyword_of(const std::string& token) {
  for (const AsciiKeyword& k : kAsciiKeywords)
    if (quandor::sys::compare_nocase(token.c_str(), k.word) == 0) return k.number;
  return 0;
}

void message(AsciiReader* r, int code, const std::string& argument) {
  r->messages.push_back(code);
  ShowMessage(code, kShowMessageBox, 0, "%s", argument.c_str());
}

// A message of several arguments, formatted as ShowMessage formats them.
template <typename... Arguments>
void message_of(AsciiReader* r, int code, const char* format, Arguments... arguments) {
  r->messages.push_back(code);
  ShowMessage(code, kShowMessageBox, 0, format, arguments...);
}

void set_progress(AsciiReader* r, int percent) {
  percent = std::clamp(percent, 0, 100);
  if (percent == r->progress) return;
  r->progress = percent;
  quandor::hooks::ui().show_progress(percent);
}

void clear_progress(AsciiReader* r) {
  r->progress = -1;
  quandor::hooks::ui().clear_progress();
}

// "%d": the leading integer of a token, 0 when there is none. Values past
// the 32-bit range keep their low bits, as a narrowing store would.
long long leading_integer(const std::string& token) {
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(token.c_str(), &end, 10);
  if (end == token.c_str()) return 0;
  return v;
}

// "%lf" and "%f" in the C locale: the leading number of a token, 0 when
// there is none. A decimal comma of the user's locale never applies.
double leading_real(const std::string& token) {
  double v = 0;
  return quandor::exchange::scan_real(token.data(), token.data() + token.size(), v) ? v : 0.0;
}

float leading_float(const std::string& token) {
  float v = 0;
  return quandor::exchange::scan_real(token.data(), token.data() + token.size(), v) ? v : 0.0f;
}

std::string cut(const std::string& text, std::size_t length) { return text.substr(0, std::min(text.size(), length)); }

// Failure of the import with the status; used to leave the nested readers.
struct Failed {
  int status;
};

bool read_integer(AsciiReader* r, int keyword, long long& out) {
  std::string v;
  const bool ok = AsciiReadValue(r, keyword, v);
  out = ok ? leading_integer(v) : 0;
  return ok;
}

// A count from the file: lo..kMaxCount, else message kMsgExchangeBadValue with the token
// and failure.
std::uint64_t read_count(AsciiReader* r, int keyword, long long lo) {
  std::string v;
  if (!AsciiReadValue(r, keyword, v)) {
    // Missing (kMsgExchangeBadValue shown): reads as 0 where 0 is allowed.
    if (lo > 0 || std::feof(r->in)) throw Failed{kStatusBadArgument};
    return 0;
  }
  const long long n = leading_integer(v);
  if (n < lo || static_cast<unsigned long long>(n) > kMaxCount) {
    message(r, kMsgExchangeBadValue, v);
    throw Failed{kStatusBadArgument};
  }
  return static_cast<std::uint64_t>(n);
}

// A real of a value list; the end of the input fails the import. A float
// (as_float) must hold the number written: one beyond the float range,
// which would become an infinity, fails the import with its line (an
// infinity or NaN written by name is taken).
double read_real(AsciiReader* r, int keyword, bool as_float, std::string& token) {
  if (!AsciiReadValue(r, keyword, token)) {
    if (std::feof(r->in)) throw Failed{kStatusBadArgument};
    return 0.0;
  }
  if (!as_float) return leading_real(token);
  const float v = leading_float(token);
  if (!quandor::exchange::ValueFitsFloat(v, token.c_str())) {
    message_of(r, kMsgExchangeNumberBeyondFloat, "%s%s%d", token.c_str(), AsciiKeywordText(keyword).c_str(),
               r->token_line);
    throw Failed{kStatusBadArgument};
  }
  return v;
}

}  // namespace

// --- the memory sink ---------------------------------------------------------

int AsciiMemorySink::create_object(const std::string& name, const std::string& description, int type) {
  object = AsciiObject{};
  object.name = name;
  object.description = description;
  object.type = type;
  created = true;
  return kStatusSuccess;
}

int AsciiMemorySink::write_geometry(const AsciiObject& g) {
  if (!created) return kStatusBadArgument;
  std::copy(g.dims, g.dims + 3, object.dims);
  std::copy(g.methods, g.methods + 3, object.methods);
  std::copy(g.box, g.box + 6, object.box);
  std::copy(g.transform, g.transform + 16, object.transform);
  std::copy(g.origin, g.origin + 3, object.origin);
  std::copy(g.shift, g.shift + 3, object.shift);
  std::copy(g.counts, g.counts + 3, object.counts);
  for (int a = 0; a < 3; ++a) object.coords[a] = g.coords[a];
  geometry_written = true;
  return kStatusSuccess;
}

int AsciiMemorySink::write_attribute(const AsciiAttribute& a) {
  if (!geometry_written || AsciiNumberTypeSize(a.number_type) == 0) return kStatusBadArgument;
  object.attributes.push_back(a);
  return kStatusSuccess;
}

// --- tokens, keywords and values ----------------------------------------------

bool AsciiNextToken(AsciiReader* r, std::string& token) {
  token.clear();
  r->token_quoted = false;
  std::FILE* in = r->in;
  int c;
  // Skip separators and comment lines.
  for (;;) {
    c = std::getc(in);
    if (c == EOF) return false;
    if (c == '\n') ++r->line;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '#') {
      while ((c = std::getc(in)) != EOF && c != '\n') {
      }
      if (c == EOF) return false;
      ++r->line;
      continue;
    }
    break;
  }
  r->token_line = r->line;
  bool quoted = false;
  bool held = false;  // a parenthesis kept only while nothing follows it
  auto store = [&](int ch) {
    if (held) {
      token.clear();
      held = false;
    }
    if (token.size() < static_cast<std::size_t>(kAsciiTokenSize)) token += static_cast<char>(ch);
  };
  if (c == '"') {
    quoted = true;
    r->token_quoted = true;
  } else if (c == '(' || c == ')') {
    token += static_cast<char>(c);
    held = true;
  } else {
    store(c);
  }
  for (;;) {
    c = std::getc(in);
    if (c == EOF) break;
    if (c == '\n') ++r->line;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!quoted) break;
      store(' ');
      continue;
    }
    if (c == '"') break;
    if (c == '#' && !quoted) {
      while ((c = std::getc(in)) != EOF && c != '\n') {
      }
      if (c == '\n') ++r->line;
      break;
    }
    if ((c == '(' || c == ')') && !quoted) continue;
    store(c);
  }
  return true;
}

int AsciiReadKeyword(AsciiReader* r, int number) {
  std::string token;
  if (!AsciiNextToken(r, token)) return 0;
  const int found = keyword_of(token);
  if (number != 0) return found == number ? number : 0;
  if (found == 0) {
    message(r, 28460, token);
    return 0;
  }
  const int index = keyword_index(found);
  if (r->seen[index]) {
    message(r, 28461, token);
    return 0;
  }
  r->seen[index] = 1;
  return found;
}

bool AsciiReadValue(AsciiReader* r, int keyword, std::string& value, bool text) {
  if (!AsciiNextToken(r, value)) {
    message(r, kMsgExchangeBadValue, "");
    value.clear();
    return false;
  }
  if (!r->token_quoted && keyword_of(value) != 0) {
    message(r, kMsgExchangeBadValue, value);
    value.clear();
    return false;
  }
  if (!text && keyword != kAsciiKwBoundingVol && keyword != kAsciiKwTransform) AsciiWordsToNumber(value);
  return true;
}

void AsciiWordsToNumber(std::string& token) {
  const std::string text = "+" + token + "+ ";
  long long sum = 0;
  for (const AsciiValueWord& w : kAsciiValueWords) {
    const std::string word = std::string("+") + w.word + "+";
    if (text.find(word) != std::string::npos) sum += w.code;
  }
  if (sum != 0) token = std::to_string(sum);
}

// --- sections --------------------------------------------------------------------

namespace {

// --- nodes that floats cannot tell apart ---------------------------------------
//
// A volume keeps its coordinates in floats. Far from the origin (nodes
// 100 ft apart at 1e12 ft, where a float's step is 65536 ft), or spaced
// more finely than a float's step, neighbouring nodes that the file sets
// apart would become one point; such a lattice is refused with the reason.
// Nodes the file itself puts on one point are the file's and stay.

using quandor::exchange::real_text;

// The coordinate lists of a lattice: the values as written and as kept,
// and per axis how far one step of i, j and k moves in its list.
struct LatticeLists {
  const double* written[3];
  const float* kept[3];
  std::uint64_t step[3][3];   // [axis][index]: i (slow), j, k (fast)
  std::uint64_t extent[3];    // nodes along i, j, k
};

// Two neighbouring nodes: `at` and `at` + one step along the index, on the
// axis whose written coordinates differ there.
struct Neighbours {
  int axis;
  std::uint64_t at, next;
};

// Looks for neighbouring nodes along `index` that differ in the written
// coordinates of one of `axes` (bits 1 << axis) while their kept
// coordinates on all of them are equal. Only the indices that the axes'
// lists follow are walked, so the work is that of the lists' joint extent.
bool find_merged_neighbours(const LatticeLists& l, unsigned axes, int index, Neighbours* found) {
  std::uint64_t walk[3];
  for (int t = 0; t < 3; ++t) {
    bool followed = false;
    for (int a = 0; a < 3; ++a)
      if ((axes & (1u << a)) && l.step[a][t] != 0) followed = true;
    walk[t] = followed ? l.extent[t] : 1;
  }
  walk[index] = l.extent[index] - 1;
  for (std::uint64_t i = 0; i < walk[0]; ++i)
    for (std::uint64_t j = 0; j < walk[1]; ++j)
      for (std::uint64_t k = 0; k < walk[2]; ++k) {
        Neighbours apart{-1, 0, 0};
        bool same = true;
        for (int a = 0; a < 3 && same; ++a) {
          if (!(axes & (1u << a))) continue;
          const std::uint64_t at = i * l.step[a][0] + j * l.step[a][1] + k * l.step[a][2];
          const std::uint64_t next = at + l.step[a][index];
          same = l.kept[a][at] == l.kept[a][next];
          if (same && apart.axis < 0 && l.written[a][at] != l.written[a][next]) apart = {a, at, next};
        }
        if (same && apart.axis >= 0) {
          *found = apart;
          return true;
        }
      }
  return false;
}

// The check of a volume's lattice before its geometry is written: true
// (after the message) when two neighbouring nodes merge. A geometry that
// describes no lattice (counts that disagree with the dimensions and
// methods) is left to the sink.
bool lattice_nodes_merge(AsciiReader* r) {
  const AsciiObject& g = r->geometry;
  std::int32_t lengths[3];
  if (g.type != kVflVolume || VMcheck_grid_geometry(g.dims, g.methods, g.counts, lengths, nullptr) != kStatusSuccess)
    return false;
  static const char* const kAxes[3] = {"x", "y", "z"};
  if (g.counts[0] == 0) {
    // Evenly spaced axes from the bounding volume: x along k, y along j,
    // z along i, each computed as the grid computes it.
    for (int a = 0; a < 3; ++a) {
      const std::uint64_t n = static_cast<std::uint64_t>(lengths[a]);
      const double low = r->written_box[2 * a], high = r->written_box[2 * a + 1];
      const double step = n > 1 ? (high - low) / static_cast<double>(n - 1) : 0.0;
      // One node, nodes the file puts on one point, or a box without a
      // finite extent: nothing the file sets apart.
      if (!(std::isfinite(step) && step != 0.0)) continue;
      DeltaAxisWalk walk(g.box[2 * a], g.box[2 * a + 1], n);
      float kept = walk.next();
      for (std::uint64_t m = 1; m < n; ++m) {
        const float next = walk.next();
        const double before = low + step * static_cast<double>(m - 1), after = low + step * static_cast<double>(m);
        if (next == kept && after != before) {
          message_of(r, kMsgExchangeBoxNodesMerge, "%s%s%s%llu%s%s", kAxes[a], real_text(low).c_str(),
                     real_text(high).c_str(), static_cast<unsigned long long>(n), real_text(before).c_str(),
                     real_text(after).c_str());
          return true;
        }
        kept = next;
      }
    }
    return false;
  }
  // Coordinate lists: along each index, the axes whose lists it moves in.
  // One axis alone decides; with several, nodes merge only where all of
  // them do, which is looked for only where one of them alone would merge.
  LatticeLists l{};
  StructuredGrid shape{};
  for (int a = 0; a < 3; ++a) shape.dims[a] = g.dims[a];
  for (int a = 0; a < 3; ++a) {
    VMset_coord_index_method(&shape, a, static_cast<int>(g.methods[a]));
    for (int t = 0; t < 3; ++t) l.step[a][t] = static_cast<std::uint64_t>(shape.strides[a][t]) / sizeof(float);
    l.written[a] = r->written_coords[a].data();
    l.kept[a] = g.coords[a].data();
    l.extent[a] = g.dims[2 - a];
  }
  for (int index = 0; index < 3; ++index) {
    if (l.extent[index] < 2) continue;
    unsigned axes = 0;
    for (int a = 0; a < 3; ++a)
      if (l.step[a][index] != 0) axes |= 1u << a;
    bool alone = false;
    Neighbours found{};
    for (int a = 0; a < 3 && !alone; ++a)
      if (axes & (1u << a)) alone = find_merged_neighbours(l, 1u << a, index, &found);
    if (!alone || (axes != (1u << found.axis) && !find_merged_neighbours(l, axes, index, &found))) continue;
    const int a = found.axis;
    message_of(r, kMsgExchangeListNodesMerge, "%s%s%s%llu%llu%d", real_text(l.written[a][found.at]).c_str(),
               real_text(l.written[a][found.next]).c_str(), AsciiKeywordText(kAsciiKwPointsX + a).c_str(),
               static_cast<unsigned long long>(found.at + 1), static_cast<unsigned long long>(found.next + 1),
               r->list_lines[a]);
    return true;
  }
  return false;
}

// Where the grid stands: a grid whose written coordinates lie far from the
// storage origin keeps them relative to the low corner of its coordinates
// (the lists', else the bounding volume's), with the transform that
// places it as the file's places the written coordinates; a transform that
// takes the grid far out keeps what its floats cannot hold of its
// translation in the grid's shift (model/placement.h), so that the grid
// lands where the file puts it as exactly as the same places given as
// coordinates. False (after the message) when the places the transform
// gives lie beyond the reach of a dataset's place.
bool place_geometry(AsciiReader* r) {
  AsciiObject& g = r->geometry;
  double low[3], high[3];
  for (int a = 0; a < 3; ++a) {
    low[a] = r->written_box[2 * a];
    high[a] = r->written_box[2 * a + 1];
    bool any = false;
    for (const double v : r->written_coords[a]) {
      if (!std::isfinite(v)) continue;
      if (!any || v < low[a]) low[a] = v;
      if (!any || v > high[a]) high[a] = v;
      any = true;
    }
    if (!(low[a] <= high[a])) std::swap(low[a], high[a]);
  }
  for (int a = 0; a < 3; ++a)
    if (!std::isfinite(low[a]) || !std::isfinite(high[a])) return true;  // nothing to place by
  std::string why;
  const double storage_origin[3] = {0, 0, 0};
  if (VMplace_check_placed_reach(storage_origin, r->written_transform, low, high, &why) != kStatusSuccess) {
    r->messages.push_back(kStatusBeyondReach);
    quandor::hooks::ui().message_box(why, quandor::status::kMessageBoxCaption, quandor::hooks::kMbOk);
    return false;
  }
  double origin[3];
  const bool far_coordinates = VMplace_origin_for(low, high, origin);
  const double* t = r->written_transform;
  const double size = VMplace_size(low, high);
  const bool far_transform =
      std::max({std::fabs(t[3]), std::fabs(t[7]), std::fabs(t[11])}) > kNearReach * size;
  if (!far_coordinates && !far_transform) return true;
  for (int a = 0; a < 3 && far_coordinates; ++a) {
    g.origin[a] = origin[a];
    for (std::size_t i = 0; i < g.coords[a].size() && i < r->written_coords[a].size(); ++i)
      g.coords[a][i] = static_cast<float>(r->written_coords[a][i] - origin[a]);
    g.box[2 * a] = static_cast<float>(r->written_box[2 * a] - origin[a]);
    g.box[2 * a + 1] = static_cast<float>(r->written_box[2 * a + 1] - origin[a]);
  }
  // The transform relative to the origin, its translation split between
  // the floats and the shift.
  double M[16];
  VMplace_relative_matrix(origin, r->written_transform, M);
  VMsplit_matrix(M, g.transform, g.shift);
  return true;
}

int read_dataset(AsciiReader* r) {
  r->geometry = AsciiObject{};
  r->node_count = 1000;
  r->box_read = false;
  for (int a = 0; a < 3; ++a) {
    r->value_counts[keyword_index(kAsciiKwPointsX + a)] = 0;
    r->written_coords[a].clear();
    r->list_lines[a] = 0;
  }
  std::copy(r->geometry.box, r->geometry.box + 6, r->written_box);
  std::copy(r->geometry.transform, r->geometry.transform + 16, r->written_transform);
  bool listed[3] = {false, false, false};

  if (AsciiReadKeyword(r, kAsciiKwDataset) != kAsciiKwDataset) {
    message(r, 28464, "dataset");
    return kStatusBadArgument;
  }
  std::string name, description, type;
  AsciiReadValue(r, kAsciiKwDataset, name, true);
  AsciiReadValue(r, kAsciiKwDataset, description, true);
  AsciiReadValue(r, kAsciiKwDataset, type);
  name = cut(name, kAsciiDatasetNameLength);
  if (name.empty()) name = "none";
  description = cut(description, kAsciiDescriptionLength);
  AsciiObject& g = r->geometry;
  g.name = name;
  g.description = description;
  g.type = static_cast<int>(leading_integer(type));
  int rc = r->sink->create_object(name, description, g.type);
  if (rc != kStatusSuccess) {
    message(r, kMsgExchangeReadFailed, "");
    return rc;
  }

  for (;;) {
    const int kw = AsciiReadKeyword(r, 0);
    if (kw == kAsciiKwAttribute) break;
    switch (kw) {
      case kAsciiKwDimensions: {
        std::uint64_t nodes = 1;
        for (int a = 0; a < 3; ++a) {
          const std::uint64_t d = read_count(r, kw, 1);
          g.dims[a] = static_cast<std::uint32_t>(d);
          nodes *= d;  // at most (2^31)^3: no overflow in 64 bits only while checked
          if (nodes > kMaxCount) {
            message(r, kMsgExchangeBadValue, std::to_string(d));
            return kStatusBadArgument;
          }
        }
        r->node_count = nodes;
        break;
      }
      case kAsciiKwIndexMethod:
        for (int a = 0; a < 3; ++a) {
          long long m = 0;
          read_integer(r, kw, m);
          g.methods[a] = static_cast<std::uint32_t>(m);
        }
        break;
      case kAsciiKwBoundingVol: {
        std::string t;
        for (int i = 0; i < 6; ++i) {
          g.box[i] = static_cast<float>(read_real(r, kw, true, t));
          r->written_box[i] = leading_real(t);
        }
        r->box_read = true;
        break;
      }
      case kAsciiKwTransform: {
        std::string t;
        for (int i = 0; i < 16; ++i) {
          g.transform[i] = static_cast<float>(read_real(r, kw, true, t));
          r->written_transform[i] = leading_real(t);
        }
        break;
      }
      case kAsciiKwNumDpoints:
        for (int a = 0; a < 3; ++a) {
          const std::uint64_t n = read_count(r, kw, 0);
          g.counts[a] = static_cast<std::int32_t>(n);
          r->value_counts[keyword_index(kAsciiKwPointsX + a)] = static_cast<int>(n);
          g.coords[a].clear();
          g.coords[a].reserve(std::min<std::size_t>(n, kInitialReserve));
          r->written_coords[a].clear();
          r->written_coords[a].reserve(std::min<std::size_t>(n, kInitialReserve));
        }
        set_progress(r, r->progress + 10);
        break;
      case kAsciiKwPointsX:
      case kAsciiKwPointsY:
      case kAsciiKwPointsZ: {
        const int a = kw - kAsciiKwPointsX;
        const std::uint64_t n = static_cast<std::uint64_t>(r->value_counts[keyword_index(kw)]);
        const int start = std::max(r->progress, 0);
        std::vector<float>& list = g.coords[a];
        std::vector<double>& written = r->written_coords[a];
        list.clear();
        written.clear();
        r->list_lines[a] = r->token_line;
        float lo = 0, hi = 0;
        double written_lo = 0, written_hi = 0;
        std::string t;
        for (std::uint64_t i = 0; i < n; ++i) {
          const float v = static_cast<float>(read_real(r, kw, true, t));
          list.push_back(v);
          written.push_back(leading_real(t));
          if (i == 0 || v < lo) lo = v;
          if (i == 0 || v > hi) hi = v;
          if (i == 0 || written.back() < written_lo) written_lo = written.back();
          if (i == 0 || written.back() > written_hi) written_hi = written.back();
          set_progress(r, start + static_cast<int>(30 * (i + 1) / n));
        }
        if (n > 0 && !r->box_read) {
          g.box[2 * a] = lo;
          g.box[2 * a + 1] = hi;
          r->written_box[2 * a] = written_lo;
          r->written_box[2 * a + 1] = written_hi;
        }
        listed[a] = true;
        break;
      }
      case 0:
        return kStatusBadArgument;
      default:
        message(r, 28460, "");
        return kStatusBadArgument;
    }
  }

  // A declared coordinate list that never came: the geometry is incomplete.
  for (int a = 0; a < 3; ++a) {
    if (g.counts[a] > 0 && !listed[a]) {
      message(r, 28464, AsciiKeywordText(kAsciiKwPointsX + a));
      return kStatusBadArgument;
    }
  }
  if (!place_geometry(r)) return kStatusBadArgument;
  if (lattice_nodes_merge(r)) return kStatusBadArgument;
  for (std::vector<double>& written : r->written_coords) std::vector<double>().swap(written);
  rc = r->sink->write_geometry(g);
  if (rc != kStatusSuccess) {
    message(r, kMsgExchangeReadFailed, "");
    return rc;
  }
  set_progress(r, r->progress + 10);
  return kStatusSuccess;
}

// Stores one data value token by type; returns it as a double for the range.
double store_value(unsigned char* p, int type, const std::string& token) {
  switch (type) {
    case kNumberInt8: {
      const auto v = static_cast<std::int8_t>(static_cast<int>(leading_integer(token)));
      std::memcpy(p, &v, 1);
      return v;
    }
    case kNumberUInt8: {
      const auto v = static_cast<std::uint8_t>(static_cast<int>(leading_integer(token)));
      std::memcpy(p, &v, 1);
      return v;
    }
    case kNumberInt16: {
      const auto v = static_cast<std::int16_t>(static_cast<int>(leading_integer(token)));
      std::memcpy(p, &v, 2);
      return v;
    }
    case kNumberUInt16: {
      const auto v = static_cast<std::uint16_t>(static_cast<int>(leading_integer(token)));
      std::memcpy(p, &v, 2);
      return v;
    }
    case kNumberInt32: {
      const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(leading_integer(token)));
      std::memcpy(p, &v, 4);
      return v;
    }
    case kNumberUInt32: {
      char* end = nullptr;
      unsigned long long u = std::strtoull(token.c_str(), &end, 10);
      if (end == token.c_str()) u = 0;
      const auto v = static_cast<std::uint32_t>(u);
      std::memcpy(p, &v, 4);
      return v;
    }
    case kNumberFloat32: {
      const float v = leading_float(token);
      std::memcpy(p, &v, 4);
      return v;
    }
    case kNumberFloat64: {
      const double v = leading_real(token);
      std::memcpy(p, &v, 8);
      return v;
    }
    default:
      return 0.0;
  }
}

int read_attribute(AsciiReader* r, bool* more) {
  *more = false;
  AsciiAttribute a;
  std::string name, description;
  AsciiReadValue(r, kAsciiKwAttribute, name, true);
  AsciiReadValue(r, kAsciiKwAttribute, description, true);

  for (;;) {
    const int kw = AsciiReadKeyword(r, 0);
    if (kw == kAsciiKwData) break;
    switch (kw) {
      case kAsciiKwOrder: {
        const std::uint64_t order = read_count(r, kw, 1);
        a.order = static_cast<int>(order);
        if (order > 1) a.flags |= 2;
        break;
      }
      case kAsciiKwDataType: {
        long long t = 0;
        read_integer(r, kw, t);
        a.number_type = static_cast<int>(t);
        break;
      }
      case kAsciiKwMultiplier:
      case kAsciiKwVoidValue: {
        std::string t;
        const double v = read_real(r, kw, false, t);
        (kw == kAsciiKwMultiplier ? a.multiplier : a.void_value) = v;
        break;
      }
      case kAsciiKwUnits: {
        std::string units;
        AsciiReadValue(r, kw, units, true);
        a.units = cut(units, kAsciiUnitsLength);
        break;
      }
      case kAsciiKwFieldFlags: {
        long long f = 0;
        read_integer(r, kw, f);
        a.flags = static_cast<int>(f);
        break;
      }
      case 0:
        message(r, 28464, "data");
        return kStatusBadArgument;
      default:
        message(r, 28460, "");
        return kStatusBadArgument;
    }
  }

  set_progress(r, std::max(r->progress, 0) + 5);
  const int size = AsciiNumberTypeSize(a.number_type);
  const std::uint64_t total = static_cast<std::uint64_t>(a.order) * r->node_count;
  if (total > kMaxCount) {
    message(r, kMsgExchangeNoMemory, "");
    return kStatusBadArgument;
  }
  double lo = 0.0, hi = 0.0;
  bool any_finite = false;
  name = cut(name, kAsciiAttributeNameLength);
  if (name.empty()) name = "none";
  if (size > 0) {
    try {
      a.values.reserve(std::min<std::size_t>(total * size, kInitialReserve));
      std::string token;
      const int start = r->progress;
      const bool doubles = a.number_type == kNumberFloat64;
      for (std::uint64_t i = 0; i < total; ++i) {
        if (!AsciiNextToken(r, token)) {
          // The end of the file in the middle of the values: a cut-off file.
          message(r, kMsgExchangeBadValue, "");
          return kStatusBadArgument;
        }
        const std::size_t at = a.values.size();
        a.values.resize(at + static_cast<std::size_t>(size));
        const double v = store_value(&a.values[at], a.number_type, token);
        // A float or double must hold the number written: one beyond its
        // range would become an infinity (integers are narrowed as stored).
        if (doubles ? !quandor::exchange::ValueFitsDouble(v, token.c_str())
                    : !quandor::exchange::ValueFitsFloat(v, token.c_str())) {
          message_of(r, kMsgExchangeValueBeyondType, "%s%s%d%s%s", token.c_str(), name.c_str(), r->token_line,
                     AsciiValueText(kAsciiKwDataType, a.number_type).c_str(), doubles ? "1.8e308" : "3.4e38");
          return kStatusBadArgument;
        }
        // The range leaves out values that are not finite numbers, as the
        // model's range does (none finite: 0 to 0).
        if (std::isfinite(v)) {
          if (!any_finite || v < lo) lo = v;
          if (!any_finite || v > hi) hi = v;
          any_finite = true;
        }
        set_progress(r, start + static_cast<int>(85 * (i + 1) / total));
      }
    } catch (const std::bad_alloc&) {
      message(r, kMsgExchangeNoMemory, "");
      return kStatusBadArgument;
    }
  }

  a.name = name;
  a.description = cut(description, kAsciiDescriptionLength);
  a.low = lo;
  a.high = hi;
  a.count = static_cast<int>(r->node_count);
  const int rc = r->sink->write_attribute(a);
  if (rc != kStatusSuccess) {
    message(r, kMsgExchangeReadFailed, "");
    return rc;
  }
  set_progress(r, 100);
  *more = AsciiReadKeyword(r, kAsciiKwAttribute) == kAsciiKwAttribute;
  return kStatusSuccess;
}

}  // namespace

int AsciiReadDataset(AsciiReader* r) {
  try {
    return read_dataset(r);
  } catch (const Failed& f) {
    return f.status;
  } catch (const std::bad_alloc&) {
    message(r, kMsgExchangeNoMemory, "");
    return kStatusNoMemory;
  }
}

int AsciiReadAttribute(AsciiReader* r, bool* more) {
  *more = false;
  try {
    return read_attribute(r, more);
  } catch (const Failed& f) {
    return f.status;
  } catch (const std::bad_alloc&) {
    message(r, kMsgExchangeNoMemory, "");
    return kStatusBadArgument;
  }
}

int AsciiParse(std::FILE* in, AsciiImportSink& sink, std::vector<int>* messages) {
  auto reader = std::make_unique<AsciiReader>();
  AsciiReader* r = reader.get();
  r->in = in;
  r->sink = &sink;
  int status = kStatusSuccess;
  try {
    ShowStatus(28559, kShowStatusBar);
    set_progress(r, 0);
    if (AsciiReadKeyword(r, kAsciiKwHeader) != kAsciiKwHeader) {
      message(r, 28462, "");
      status = kStatusBadArgument;
    } else {
      set_progress(r, 50);
      if (AsciiReadKeyword(r, kAsciiKwVersion) != kAsciiKwVersion) {
        message(r, 28463, "");
        status = kStatusBadArgument;
      } else {
        set_progress(r, 100);
        std::string version;
        AsciiReadValue(r, kAsciiKwVersion, version);
      }
    }
    if (status == kStatusSuccess) {
      clear_progress(r);
      ShowStatus(28560, kShowStatusBar);
      status = AsciiReadDataset(r);
    }
    if (status == kStatusSuccess) {
      clear_progress(r);
      ShowStatus(28561, kShowStatusBar);
      static const int kAttributeKeywords[] = {kAsciiKwAttribute,  kAsciiKwOrder,     kAsciiKwDataType,
                                               kAsciiKwData,       kAsciiKwMultiplier, kAsciiKwVoidValue,
                                               kAsciiKwFieldFlags, kAsciiKwUnits};
      r->seen[keyword_index(kAsciiKwAttribute)] = 0;
      bool more = true;
      while (more && status == kStatusSuccess) {
        status = AsciiReadAttribute(r, &more);
        for (int kw : kAttributeKeywords) r->seen[keyword_index(kw)] = 0;
        set_progress(r, 0);
        clear_progress(r);
      }
    }
  } catch (const Failed& f) {
    status = f.status;
  } catch (const std::bad_alloc&) {
    message(r, kMsgExchangeNoMemory, "");
    status = kStatusNoMemory;
  }
  clear_progress(r);
  if (messages) *messages = std::move(r->messages);
  return status;
}

int AsciiParseBuffer(const void* data, std::size_t size, AsciiImportSink& sink, std::vector<int>* messages) {
  // fmemopen refuses an empty buffer: an empty text has no header.
  static const char kEmpty[1] = {' '};
  std::FILE* in = size ? quandor::sys::open_memory_stream(data, size) : quandor::sys::open_memory_stream(kEmpty, 1);
  if (!in) return kStatusNoMemory;
  const int status = AsciiParse(in, sink, messages);
  std::fclose(in);
  return status;
}

// --- the volume-file sink and the import -----------------------------------------

namespace {

class VolumeFileSink : public AsciiImportSink {
 public:
  explicit VolumeFileSink(VflFile* file) : file_(file) {}
  int create_object(const std::string& name, const std::string& description, int type) override {
    std::uint32_t status = 0;
    if (VFLcreate_object(file_, name.c_str(), description.c_str(), type, &status) != 0) return fail(status);
    type_ = type;
    return kStatusSuccess;
  }
  int write_geometry(const AsciiObject& g) override {
    // A volume's grid gets the same check the volume-file loader makes, so
    // that no file is written that the loader would refuse.
    if (type_ == kVflVolume) {
      const int code = VMcheck_grid_geometry(g.dims, g.methods, g.counts, nullptr, nullptr);
      if (code != kStatusSuccess) return code;
    }
    std::uint32_t status = 0;
    const float* arrays[3];
    for (int a = 0; a < 3; ++a) arrays[a] = g.counts[a] > 0 ? g.coords[a].data() : nullptr;
    // A grid with an origin: the format's matrix places it for readers that
    // know no origin, and the origin goes beside it.
    bool placed = false;
    for (int a = 0; a < 3; ++a) placed = placed || g.origin[a] != 0 || g.shift[a] != 0;
    double matrix[16];
    float transform[16];
    VMjoin_matrix(g.transform, g.shift, matrix);
    VMplace_file_transform(g.origin, matrix, transform);
    if (VFLwrite_grid_geometry(file_, g.dims, g.methods, g.box, placed ? transform : g.transform, g.counts, arrays[0],
                               arrays[1], arrays[2], &status) != 0 ||
        (placed && VFLwrite_grid_origin(file_, g.origin, matrix, &status) != 0))
      return fail(status);
    return kStatusSuccess;
  }
  int write_attribute(const AsciiAttribute& a) override {
    std::uint32_t status = 0;
    if (VFLwrite_attribute(file_, a.name.c_str(), a.description.c_str(), a.low, a.high, a.void_value, a.multiplier,
                           a.units.c_str(), a.flags, a.count, a.order, a.number_type,
                           a.values.empty() ? nullptr : a.values.data(), &status) != 0)
      return fail(status);
    return kStatusSuccess;
  }

 private:
  static int fail(std::uint32_t status) {
    // The layer's word is returned as the import's status; it is never
    // kStatusSuccess, and a word with bit 0 set still counts as a failure here.
    const int s = static_cast<int>(status);
    return s == kStatusSuccess || (status & 1u) ? kStatusBadArgument : s;
  }
  VflFile* file_;
  int type_ = kVflVolume;
};

}  // namespace

int AsciiImport(const char* ascii_path, const char* volume_path, int* status) {
  auto done = [status](int s) {
    if (status) *status = s;
    return s;
  };
  std::FILE* in = std::fopen(ascii_path ? ascii_path : "", "r");
  if (!in) {
    ShowMessage(kMsgExchangeNotOpened, kShowMessageBox, 0, "%s", ascii_path ? ascii_path : "");
    return done(kStatusBadArgument);
  }
  VflFile* file = nullptr;
  std::uint32_t vfl_status = 0;
  if (VFLopen(volume_path, kVflCreate, &file, &vfl_status) != 0 || !file) {
    std::fclose(in);
    ShowMessage(kMsgExchangeNotWritten, kShowMessageBox, 0, "%s", volume_path ? volume_path : "");
    return done(static_cast<int>(vfl_status) == kStatusSuccess ? kStatusBadArgument : static_cast<int>(vfl_status));
  }
  VolumeFileSink sink(file);
  int result = AsciiParse(in, sink);
  VFLclose(file, &vfl_status);
  std::fclose(in);
  if (result == kStatusSuccess && !vfl_ok(vfl_status)) result = static_cast<int>(vfl_status);
  if (result != kStatusSuccess) std::remove(volume_path);
  return done(result);
}
