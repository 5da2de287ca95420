// Variogram models (evaluation, notation, validation), the experimental
// semivariogram and its weighted least-squares fit (variogram.h).
#include "gridding/interp/variogram.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "gridding/interp/parallel.h"

namespace geostat {

namespace {

// Turns samples into binned half mean squared differences, and fits to them a model that is a
// nugget plus a sum of anisotropic structures. ComputeExperimentalVariogram yields the lags,
// InitialModel guesses a start from them, and FitVariogram refines that start by damped least
// squares, judging each trial through a fresh PreparedModel. PreparedModel evaluates a model
// without checking it, so callers pass one that ValidateModel accepts; ParseModel and FitVariogram
// run that check themselves. Failures come back as status codes, with text in `reason` when the
// caller supplies it.
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

const char* const kTypeNames[3] = {"sph", "exp", "gau"};

// The unit function of a structure at scaled distance h (> 0).
inline double unit_semivariance(StructureType type, double h) {
  switch (type) {
    case StructureType::kSpherical:
      // Only the spherical shape reaches its sill, at h = 1, and stays there. For h = 0.5 it gives
      // 0.5 * (1.5 - 0.125) = 0.6875.
      return h < 1.0 ? h * (1.5 - 0.5 * h * h) : 1.0;
    case StructureType::kExponential:
      // The range is the scale of the decay here, not the distance at which the sill is reached: h
      // = 1 gives about 0.632 and h = 3 about 0.950. The Gaussian below reads its range in the
      // same way.
      return 1.0 - std::exp(-h);
    case StructureType::kGaussian:
      return 1.0 - std::exp(-h * h);
  }
  return 1.0;
}

// GSLIB's rotation (setrot) of azimuth, dip and rake in degrees: row 0 is
// the major axis, row 1 the minor, row 2 the vertical one, each a unit
// vector in x (east), y (north), z (up). The azimuth turns clockwise from
// north, a positive dip lifts the major axis above the horizontal, and the
// rake turns the minor and vertical axes about the major one.
void rotation(double azimuth, double dip, double rake, double r[3][3]) {
  // Converts a clockwise angle from north into a counter-clockwise one from east: azimuth 90 gives
  // alpha = 0, so with dip 0 the major axis is (1, 0, 0).
  const double alpha = (90.0 - azimuth) * kDegree;
  // The sign change makes r[0][2] = -sin(beta) equal to sin(dip), so row 0 is the same vector that
  // DirectionVector gives for this azimuth and dip.
  const double beta = -dip * kDegree;
  const double theta = rake * kDegree;
  const double sina = std::sin(alpha), cosa = std::cos(alpha);
  const double sinb = std::sin(beta), cosb = std::cos(beta);
  const double sint = std::sin(theta), cost = std::cos(theta);
  r[0][0] = cosb * cosa;
  r[0][1] = cosb * sina;
  r[0][2] = -sinb;
  r[1][0] = -cost * sina + sint * sinb * cosa;
  r[1][1] = cost * cosa + sint * sinb * sina;
  r[1][2] = sint * cosb;
  r[2][0] = sint * sina + cost * sinb * cosa;
  r[2][1] = -sint * cosa + cost * sinb * sina;
  r[2][2] = cost * cosb;
}

// Length of the separation after projection on the three rows of m. The rows carry the scaling:
// divided by the ranges they give a distance in units of range, as unit_semivariance expects.
inline double norm3(const double m[3][3], double dx, double dy, double dz) {
  const double u = m[0][0] * dx + m[0][1] * dy + m[0][2] * dz;
  const double v = m[1][0] * dx + m[1][1] * dy + m[1][2] * dz;
  const double w = m[2][0] * dx + m[2][1] * dy + m[2][2] * dz;
  return std::sqrt(u * u + v * v + w * w);
}

std::string ordinal_axis(int axis) { return axis == 0 ? "major" : axis == 1 ? "minor" : "vertical"; }

}  // namespace

const char* StructureTypeName(StructureType type) {
  const int t = static_cast<int>(type);
  // A type outside the enumeration prints as "?" instead of indexing past the table; ParseModel
  // does not read that back.
  return t >= 0 && t < 3 ? kTypeNames[t] : "?";
}

double VariogramModel::total_sill() const {
  double s = nugget;
  // The second bound keeps the loop inside the array when count is too large, since the sum can be
  // asked of a model that was not validated.
  for (int i = 0; i < count && i < kMaxStructures; ++i) s += structures[i].sill;
  return s;
}

// Stops at the first fault and names it. The order matters: count is checked before it bounds the
// loop over structures, and each number is tested for being finite before its sign is judged or
// printed.
int ValidateModel(const VariogramModel& m, std::string* reason) {
  auto refuse = [&](const std::string& text) {
    if (reason) *reason = text;
    return status::kBadModel;
  };
  if (reason) reason->clear();
  if (m.count < 0 || m.count > kMaxStructures)
    return refuse("A model has at most " + std::to_string(kMaxStructures) + " structures besides the nugget.");
  if (!std::isfinite(m.nugget)) return refuse("The nugget is not a finite number.");
  if (m.nugget < 0.0) return refuse("The nugget is negative (" + FormatNumber(m.nugget) + ").");
  for (int i = 0; i < m.count; ++i) {
    const VariogramStructure& s = m.structures[i];
    const std::string which = "Structure " + std::to_string(i + 1);
    const int t = static_cast<int>(s.type);
    if (t < 0 || t > 2) return refuse(which + " has an unknown type: sph, exp or gau are known.");
    const double ranges[3] = {s.range_major, s.range_minor, s.range_vertical};
    const double angles[3] = {s.azimuth, s.dip, s.rake};
    if (!std::isfinite(s.sill)) return refuse(which + " has a sill that is not a finite number.");
    if (s.sill < 0.0) return refuse(which + " has a negative sill (" + FormatNumber(s.sill) + ").");
    for (int a = 0; a < 3; ++a) {
      if (!std::isfinite(ranges[a]))
        return refuse(which + " has a range along its " + ordinal_axis(a) + " axis that is not a finite number.");
      // PreparedModel divides by all three ranges, so zero has to be refused even for an axis
      // along which the data do not extend.
      if (ranges[a] <= 0.0)
        return refuse(which + " has a range of " + FormatNumber(ranges[a]) + " along its " + ordinal_axis(a) +
                      " axis: a range must be above 0.");
      if (!std::isfinite(angles[a]))
        return refuse(which + " has an angle that is not a finite number.");
    }
  }
  // Zero sills are allowed one by one, so a pure nugget or a structure of sill 0 passes; only a
  // model whose parts are all 0 is refused.
  if (!(m.total_sill() > 0.0)) return refuse("The model has no positive sill: its nugget and sills are all 0.");
  return status::kSuccess;
}

std::string FormatNumber(double value) {
  // Also catches negative zero, which to_chars would write as "-0".
  if (value == 0.0) return "0";
  char buf[64];
  // Writes the shortest text that reads back as the same double, whatever the locale; that is what
  // lets FormatModel's output pass through ParseModel without loss. Large round values may take an
  // exponent, as 1e+05 for 100000. The longest such text is well below 64 characters.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// A nugget of 0.5 and a spherical structure of sill 2, ranges 100, 50 and 10 and azimuth 30 give
// "0.5; sph 2 100 50 10 30 0 0". The field order must stay that of the `fields` table in
// ParseModel.
std::string FormatModel(const VariogramModel& m) {
  std::string out = FormatNumber(m.nugget);
  for (int i = 0; i < m.count && i < kMaxStructures; ++i) {
    const VariogramStructure& s = m.structures[i];
    out += "; ";
    out += StructureTypeName(s.type);
    for (double v : {s.sill, s.range_major, s.range_minor, s.range_vertical, s.azimuth, s.dip, s.rake})
      out += " " + FormatNumber(v);
  }
  return out;
}

// Reads left to right with one cursor, `pos`, into a local model, so *out is written only when
// both the syntax and ValidateModel have passed. Unreadable text returns kModelText; readable text
// with unacceptable values returns ValidateModel's status.
int ParseModel(const std::string& text, VariogramModel* out, std::string* reason) {
  if (reason) reason->clear();
  VariogramModel m;
  std::size_t pos = 0;
  const std::size_t n = text.size();
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  auto skip = [&] {
    while (pos < n && is_space(text[pos])) ++pos;
  };
  // The word at pos (up to a space or ';').
  auto word_at = [&](std::size_t at) {
    std::size_t e = at;
    while (e < n && !is_space(text[e]) && text[e] != ';') ++e;
    return text.substr(at, e - at);
  };
  // Reports the position counted from 1. The quoted part is the word found there, or the single
  // character when the word is empty because a ';' stands there.
  auto fail = [&](std::size_t at, const std::string& expected) {
    if (reason) {
      const std::string w = at < n ? word_at(at) : std::string();
      *reason = "The model text cannot be read at character " + std::to_string(at + 1) +
                (at >= n ? " (its end)" : w.empty() ? std::string(" (\"") + text[at] + "\")" : " (\"" + w + "\")") +
                ": " + expected + ". A model reads NUGGET; TYPE SILL RANGE_MAJOR RANGE_MINOR RANGE_VERTICAL AZIMUTH "
                "DIP RAKE[; TYPE ...], TYPE sph, exp or gau.";
    }
    return status::kModelText;
  };
  auto number = [&](double* v, const std::string& what) -> bool {
    skip();
    const std::size_t at = pos;
    const std::string w = at < n ? word_at(at) : std::string();
    const char* first = text.data() + at;
    const char* begin = first;
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    if (!w.empty() && w[0] == '+') ++begin;
    double value = 0.0;
    const auto r = std::from_chars(begin, first + w.size(), value);
    // The whole word has to be consumed, so "12m" is refused instead of being read as 12. The
    // finite test is needed because from_chars accepts "inf" and "nan".
    if (w.empty() || r.ec != std::errc() || r.ptr != first + w.size() || !std::isfinite(value)) {
      fail(at, "expected a number for " + what);
      return false;
    }
    *v = value;
    pos = at + w.size();
    return true;
  };
  if (!number(&m.nugget, "the nugget")) return status::kModelText;
  skip();
  while (pos < n) {
    if (text[pos] != ';') return fail(pos, "expected \";\" before the next structure");
    ++pos;
    skip();
    const std::size_t at = pos;
    std::string type = word_at(at);
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Must come before the reference to structures[m.count] below, which would otherwise lie past
    // the end of the array. A semicolon at the end of the text gets here with an empty word and is
    // refused, by this limit or as a missing type.
    if (m.count >= kMaxStructures)
      return fail(at, "a model has at most " + std::to_string(kMaxStructures) + " structures besides the nugget");
    VariogramStructure& s = m.structures[m.count];
    if (type == "sph") s.type = StructureType::kSpherical;
    else if (type == "exp") s.type = StructureType::kExponential;
    else if (type == "gau") s.type = StructureType::kGaussian;
    else return fail(at, "expected a structure type (sph, exp or gau)");
    pos = at + type.size();
    const std::string which = " of structure " + std::to_string(m.count + 1);
    double* fields[7] = {&s.sill, &s.range_major, &s.range_minor, &s.range_vertical, &s.azimuth, &s.dip, &s.rake};
    const char* names[7] = {"the sill", "the major range", "the minor range", "the vertical range",
                            "the azimuth", "the dip", "the rake"};
    for (int k = 0; k < 7; ++k)
      if (!number(fields[k], names[k] + which)) return status::kModelText;
    // Counted only after all seven numbers are in, so m.count is the index of the structure being
    // read throughout the loop.
    ++m.count;
    skip();
  }
  const int st = ValidateModel(m, reason);
  if (st != status::kSuccess) return st;
  *out = m;
  return status::kSuccess;
}

// PreparedModel -------------------------------------------------------------------

PreparedModel::PreparedModel(const VariogramModel& model) : model_(model) {
  sill_ = model.total_sill();
  for (int i = 0; i < model.count; ++i) {
    const VariogramStructure& s = model.structures[i];
    double r[3][3];
    rotation(s.azimuth, s.dip, s.rake, r);
    const double inv[3] = {1.0 / s.range_major, 1.0 / s.range_minor, 1.0 / s.range_vertical};
    // Each row is an axis divided by its own range. With a major range of 100, a separation of 50
    // along the major axis becomes a scaled distance of 0.5.
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) rot_[i][a][b] = r[a][b] * inv[a];
    if (i == 0) {
      // The search metric follows the first structure alone and keeps the major axis in true
      // length. With ranges 100 and 50, a separation of 30 along the minor axis counts as 30 * 100
      // / 50 = 60.
      const double scale[3] = {1.0, s.range_major / s.range_minor, s.range_major / s.range_vertical};
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) search_[a][b] = r[a][b] * scale[a];
    }
  }
  // Without structures there is no anisotropy to follow. Only the diagonal is set, so the distance
  // is the plain one provided the other entries are already 0.
  if (model.count == 0)
    for (int a = 0; a < 3; ++a) search_[a][a] = 1.0;
}

double PreparedModel::semivariance(double dx, double dy, double dz) const {
  // The model jumps at the origin: exactly 0 there, but at least the nugget at any other
  // separation. Without this case a sample compared with itself would get the nugget.
  if (dx == 0.0 && dy == 0.0 && dz == 0.0) return 0.0;
  double g = model_.nugget;
  for (int i = 0; i < model_.count; ++i)
    g += model_.structures[i].sill * unit_semivariance(model_.structures[i].type, norm3(rot_[i], dx, dy, dz));
  return g;
}

// Equals total sill minus semivariance. With nugget 1 and a spherical sill of 4 at half its range,
// the semivariance is 1 + 4 * 0.6875 = 3.75 and the covariance 4 * 0.3125 = 1.25, together 5. The
// nugget enters only at zero separation, through sill_.
double PreparedModel::covariance(double dx, double dy, double dz) const {
  if (dx == 0.0 && dy == 0.0 && dz == 0.0) return sill_;
  double c = 0.0;
  for (int i = 0; i < model_.count; ++i)
    c += model_.structures[i].sill * (1.0 - unit_semivariance(model_.structures[i].type, norm3(rot_[i], dx, dy, dz)));
  return c;
}

double PreparedModel::semivariance(const double a[3], const double b[3]) const {
  return semivariance(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}
double PreparedModel::covariance(const double a[3], const double b[3]) const {
  return covariance(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}
double PreparedModel::anisotropic_distance(double dx, double dy, double dz) const {
  return norm3(search_, dx, dy, dz);
}

void DirectionVector(double azimuth, double dip, double out[3]) {
  const double a = azimuth * kDegree, d = dip * kDegree;
  out[0] = std::sin(a) * std::cos(d);
  out[1] = std::cos(a) * std::cos(d);
  out[2] = std::sin(d);
}

// The experimental semivariogram ---------------------------------------------------

int ComputeExperimentalVariogram(const SampleView& s, const ExperimentalSettings& settings, ExperimentalVariogram* out,
                                 std::string* reason, int threads, const std::atomic<int>* abort) {
  if (reason) reason->clear();
  auto refuse = [&](int st, const std::string& text) {
    if (reason) *reason = text;
    return st;
  };
  *out = ExperimentalVariogram{};
  // *out has already been emptied, so a refused call leaves no lags of an earlier result behind.
  if (s.count < 2) return refuse(status::kNoSamples, "A variogram needs at least two samples.");
  if (!(settings.lag_width > 0.0) || !std::isfinite(settings.lag_width))
    return refuse(status::kBadVariogramSettings, "The lag width must be above 0.");
  if (settings.lag_count < 1 || settings.lag_count > 100000)
    return refuse(status::kBadVariogramSettings, "The lag count must be from 1 to 100000.");
  if (settings.direction_count < 0 || settings.direction_count > 3)
    return refuse(status::kBadVariogramSettings, "A variogram has at most three directions.");
  for (int i = 0; i < s.count; ++i)
    if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i]) || !std::isfinite(s.z[i]) || !std::isfinite(s.v[i]))
      return refuse(status::kNonFiniteSample,
                    "Sample " + std::to_string(i + 1) + " has a coordinate or a value that is not a finite number.");
  const int dirs = std::max(1, settings.direction_count);
  struct Dir {
    double u[3];
    double cos_tol;
    double band;
    bool all;
  };
  std::vector<Dir> d(static_cast<std::size_t>(dirs));
  for (int k = 0; k < dirs; ++k) {
    // With a direction count of 0 this default direction is used as it is, and the result still
    // has one entry in `directions` and one in `lags`.
    VariogramDirection vd;
    if (settings.direction_count > 0) vd = settings.directions[k];
    if (!std::isfinite(vd.azimuth) || !std::isfinite(vd.dip) || !std::isfinite(vd.tolerance) ||
        !std::isfinite(vd.bandwidth) || vd.tolerance < 0.0)
      return refuse(status::kBadVariogramSettings,
                    "Direction " + std::to_string(k + 1) + " needs finite angles and a tolerance of 0 or more.");
    out->directions.push_back(vd);
    DirectionVector(vd.azimuth, vd.dip, d[k].u);
    // Marks a direction that takes every pair, so the inner loop can skip its geometry. A
    // tolerance of 90 with a positive bandwidth is not such a case: the angle test then passes
    // everything through cos_tol = -1, but the band still applies.
    d[k].all = vd.tolerance >= 90.0 && vd.bandwidth <= 0.0;
    d[k].cos_tol = vd.tolerance >= 90.0 ? -1.0 : std::cos(vd.tolerance * kDegree);
    d[k].band = vd.bandwidth > 0.0 ? vd.bandwidth : -1.0;
  }
  const int lags = settings.lag_count;
  const double width = settings.lag_width;
  const double cutoff = width * lags;
  // Rows in fixed blocks, each block summing its own pairs; the blocks are
  // added in order, so the sums do not depend on the thread count.
  const int n = s.count;
  // The block size depends on n alone, never on the thread count, and there are at most 256
  // blocks, which bounds the memory for partial sums. For n = 1000 it is 16 rows and 63 blocks;
  // for n = 10000, 40 rows and 250 blocks.
  const int block_rows = std::max(16, (n + 255) / 256);
  const int blocks = (n + block_rows - 1) / block_rows;
  const std::size_t per_block = static_cast<std::size_t>(dirs) * lags;
  std::vector<double> sum_d, sum_g;
  std::vector<std::int64_t> count;
  try {
    sum_d.assign(per_block * blocks, 0.0);
    sum_g.assign(per_block * blocks, 0.0);
    count.assign(per_block * blocks, 0);
  } catch (const std::bad_alloc&) {
    return refuse(status::kNoMemory, "");
  }
  std::atomic<bool> stopped{false};
  gridding_detail::parallel_for(gridding_detail::resolve_threads(threads), blocks, 1, [&](std::int64_t b) {
    // An abort is noticed between blocks: those already running finish, the rest return at once,
    // and the partial sums are dropped after the loop.
    if (stopped.load(std::memory_order_relaxed)) return;
    if (abort && abort->load()) {
      stopped = true;
      return;
    }
    // Each block writes only to its own slice of the three arrays, so no lock or atomic is needed
    // for the sums.
    double* bd = sum_d.data() + per_block * b;
    double* bg = sum_g.data() + per_block * b;
    std::int64_t* bc = count.data() + per_block * b;
    const int first = static_cast<int>(b) * block_rows, last = std::min(n, first + block_rows);
    // Starting j at i + 1 visits each unordered pair once, in the block that owns the lower index.
    for (int i = first; i < last; ++i)
      for (int j = i + 1; j < n; ++j) {
        const double dx = s.x[j] - s.x[i], dy = s.y[j] - s.y[i], dz = s.z[j] - s.z[i];
        const double h2 = dx * dx + dy * dy + dz * dz;
        const double h = std::sqrt(h2);
        // Tested before the division is turned into an int, since a far pair with a small width
        // could exceed the range of int.
        if (h > cutoff) continue;
        int lag = static_cast<int>(h / width);
        // Lags are half open. With width 10 and 5 lags, h = 50 passes the cutoff test but falls
        // into lag 5, which does not exist.
        if (lag >= lags) continue;
        const double diff = s.v[j] - s.v[i];
        for (int k = 0; k < dirs; ++k) {
          const Dir& dk = d[static_cast<std::size_t>(k)];
          // Samples at the same place have no direction between them, so such a pair counts in lag
          // 0 of every direction.
          if (!dk.all && h > 0.0) {
            const double along = dx * dk.u[0] + dy * dk.u[1] + dz * dk.u[2];
            // The absolute value makes a direction and its opposite the same, as the sign of the
            // separation depends only on sample order. With a tolerance of 60 degrees and h = 10,
            // the part along the direction must be at least 5.
            if (std::fabs(along) < dk.cos_tol * h) continue;
            if (dk.band > 0.0) {
              // Squared distance from the direction's axis, by Pythagoras. Rounding can make it
              // slightly negative for a pair on the axis, hence the floor at 0.
              const double off2 = std::max(0.0, h2 - along * along);
              if (off2 > dk.band * dk.band) continue;
            }
          }
          const std::size_t at = static_cast<std::size_t>(k) * lags + lag;
          bd[at] += h;
          bg[at] += diff * diff;
          ++bc[at];
        }
      }
  });
  if (stopped.load()) return status::kAborted;
  out->lags.assign(static_cast<std::size_t>(dirs), std::vector<Lag>(static_cast<std::size_t>(lags)));
  std::int64_t total = 0;
  for (int k = 0; k < dirs; ++k)
    for (int l = 0; l < lags; ++l) {
      const std::size_t at = static_cast<std::size_t>(k) * lags + l;
      double sd = 0.0, sg = 0.0;
      std::int64_t c = 0;
      // Adding in block order is what fixes the rounding of the sums; adding blocks as they finish
      // would make the last digits vary from run to run.
      for (int b = 0; b < blocks; ++b) {
        sd += sum_d[per_block * b + at];
        sg += sum_g[per_block * b + at];
        c += count[per_block * b + at];
      }
      Lag& lag = out->lags[static_cast<std::size_t>(k)][static_cast<std::size_t>(l)];
      lag.pairs = c;
      if (c > 0) {
        lag.distance = sd / static_cast<double>(c);
        // Half the mean squared difference: two pairs with differences 2 and 4 give (4 + 16) / (2
        // * 2) = 5. A lag without pairs is skipped, so readers must test `pairs` first.
        lag.gamma = sg / (2.0 * static_cast<double>(c));
      }
      total += c;
    }
  if (total == 0)
    return refuse(status::kNoPairs, "No pair of samples lies within the lags (lag width " + FormatNumber(width) +
                                        ", " + std::to_string(lags) + " lags) and directions.");
  return status::kSuccess;
}

// Takes the nugget from the first lag with pairs and the sill from the pair-weighted mean of the
// outer half of the lags. With 2 in the first lag, a far mean of 10 and a largest distance of 90,
// it gives nugget 2, sill 8 and range 60. Without any pairs it gives nugget 0, sill 1 and range 1.
VariogramModel InitialModel(const ExperimentalVariogram& v) {
  double first = -1.0, far_sum = 0.0, far_weight = 0.0, last_distance = 0.0;
  for (const auto& lags : v.lags) {
    const int n = static_cast<int>(lags.size());
    for (int l = 0; l < n; ++l) {
      const Lag& lag = lags[static_cast<std::size_t>(l)];
      if (lag.pairs == 0) continue;
      if (first < 0.0) first = lag.gamma;
      last_distance = std::max(last_distance, lag.distance);
      if (l >= n / 2) {
        far_sum += lag.gamma * static_cast<double>(lag.pairs);
        far_weight += static_cast<double>(lag.pairs);
      }
    }
  }
  VariogramModel m;
  const double sill = far_weight > 0.0 ? far_sum / far_weight : std::max(first, 1.0);
  m.nugget = std::clamp(first, 0.0, sill);
  m.count = 1;
  VariogramStructure& s = m.structures[0];
  s.type = StructureType::kSpherical;
  // Keeps the structure at half the far level or more, so the fit does not start from a flat model
  // when the first lag is already high. With first 9 and far mean 10, the nugget is 9 and the sill
  // 5.
  s.sill = std::max(sill - m.nugget, sill * 0.5);
  // Reached when the far mean is 0, as for samples of equal value; it keeps the model valid as a
  // start.
  if (!(s.sill > 0.0)) s.sill = 1.0;
  const double range = last_distance > 0.0 ? last_distance * 2.0 / 3.0 : 1.0;
  s.range_major = s.range_minor = s.range_vertical = range;
  return m;
}

// The fit ----------------------------------------------------------------------------

namespace {

struct FitPoint {
  double d[3];  // separation vector
  double gamma;
  double weight;
};

std::vector<FitPoint> fit_points(const ExperimentalVariogram& v) {
  std::vector<FitPoint> pts;
  for (std::size_t k = 0; k < v.lags.size(); ++k) {
    double u[3];
    // An omnidirectional variogram is evaluated along azimuth 0, dip 0.
    const VariogramDirection dir = k < v.directions.size() ? v.directions[k] : VariogramDirection{};
    if (dir.tolerance >= 90.0 && dir.bandwidth <= 0.0) DirectionVector(0.0, 0.0, u);
    else DirectionVector(dir.azimuth, dir.dip, u);
    for (const Lag& lag : v.lags[k]) {
      // A lag at distance 0 is left out because the weight below divides by the squared distance.
      if (lag.pairs == 0 || !(lag.distance > 0.0)) continue;
      FitPoint p;
      for (int a = 0; a < 3; ++a) p.d[a] = u[a] * lag.distance;
      p.gamma = lag.gamma;
      // Favours lags with many pairs and short distances: 100 pairs at distance 10 weigh 1, the
      // same 100 at distance 20 weigh 0.25.
      p.weight = static_cast<double>(lag.pairs) / (lag.distance * lag.distance);
      pts.push_back(p);
    }
  }
  return pts;
}

double sse(const std::vector<FitPoint>& pts, const VariogramModel& m) {
  const PreparedModel pm(m);
  double s = 0.0;
  for (const FitPoint& p : pts) {
    const double r = p.gamma - pm.semivariance(p.d[0], p.d[1], p.d[2]);
    s += p.weight * r * r;
  }
  return s;
}

// The free parameters of a model, as a vector, and back.
struct Parameters {
  // The three vectors run in parallel, one entry per free parameter. The pointers belong to the
  // one model handed to parameters_of, so a copy of that model needs its own Parameters.
  std::vector<double*> slots;  // into a model
  std::vector<int> kind;       // 0 nugget/sill (>= 0), 1 major range, 2 minor or vertical range
  std::vector<int> structure;
};

// The order is fixed by the freedom flags alone, so a vector x taken from one model fits the slots
// of any other with the same structures and flags.
Parameters parameters_of(VariogramModel& m, const FitFreedom& f) {
  Parameters p;
  if (f.nugget) p.slots.push_back(&m.nugget), p.kind.push_back(0), p.structure.push_back(-1);
  for (int i = 0; i < m.count; ++i) {
    VariogramStructure& s = m.structures[i];
    if (f.sill[i]) p.slots.push_back(&s.sill), p.kind.push_back(0), p.structure.push_back(i);
    if (f.range_major[i]) p.slots.push_back(&s.range_major), p.kind.push_back(1), p.structure.push_back(i);
    if (f.range_minor[i]) p.slots.push_back(&s.range_minor), p.kind.push_back(2), p.structure.push_back(i);
    if (f.range_vertical[i]) p.slots.push_back(&s.range_vertical), p.kind.push_back(2), p.structure.push_back(i);
  }
  return p;
}

// Writes x into the model, minor and vertical ranges that are not free
// following the major range in their ratios to it.
void apply(VariogramModel& m, const VariogramModel& start, const FitFreedom& f, const Parameters& p,
           const std::vector<double>& x) {
  for (std::size_t k = 0; k < x.size(); ++k) *p.slots[k] = x[k];
  for (int i = 0; i < m.count; ++i) {
    VariogramStructure& s = m.structures[i];
    const VariogramStructure& s0 = start.structures[i];
    // With start ranges 100 and 50 and a trial major range of 80, the tied minor range becomes 40.
    // It has to follow the loop that writes x, as it reads the new major range.
    if (!f.range_minor[i]) s.range_minor = s.range_major * (s0.range_minor / s0.range_major);
    if (!f.range_vertical[i]) s.range_vertical = s.range_major * (s0.range_vertical / s0.range_major);
  }
}

// Solves the n x n system with `a` stored row by row; both arguments are copies, so the caller's
// matrix survives. Returns false when a column has no usable pivot, whether zero or not a number,
// and leaves *x alone then.
bool solve_small(std::vector<double> a, std::vector<double> b, int n, std::vector<double>* x) {
  // Gaussian elimination with partial pivoting.
  for (int c = 0; c < n; ++c) {
    int piv = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r * n + c]) > std::fabs(a[piv * n + c])) piv = r;
    if (!(std::fabs(a[piv * n + c]) > 0.0)) return false;
    if (piv != c) {
      for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[piv * n + k]);
      std::swap(b[c], b[piv]);
    }
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
      b[r] -= f * b[c];
    }
  }
  x->assign(n, 0.0);
  for (int r = n - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= a[r * n + k] * (*x)[k];
    (*x)[r] = s / a[r * n + r];
  }
  return true;
}

}  // namespace

double WeightedSse(const ExperimentalVariogram& variogram, const VariogramModel& model) {
  return sse(fit_points(variogram), model);
}

// A Levenberg-Marquardt fit with lower bounds. Refusals before the iteration leave *out untouched;
// after it *out is always filled, even when the final model is not valid. Success does not imply
// convergence, so callers have to read `converged` too.
int FitVariogram(const ExperimentalVariogram& variogram, const VariogramModel& start, const FitFreedom& freedom,
                 FitResult* out, std::string* reason) {
  if (reason) reason->clear();
  const int valid = ValidateModel(start, reason);
  if (valid != status::kSuccess) return valid;
  const std::vector<FitPoint> pts = fit_points(variogram);
  VariogramModel m = start;
  Parameters p = parameters_of(m, freedom);
  const int np = static_cast<int>(p.slots.size());
  // At least one point is asked for even when nothing is free; the call then only evaluates the
  // start and reports it as converged.
  if (static_cast<int>(pts.size()) < std::max(np, 1)) {
    if (reason)
      *reason = "The fit of " + std::to_string(np) + " parameters needs at least as many lags with pairs; there are " +
                std::to_string(pts.size()) + ".";
    return status::kFitFailed;
  }
  double max_distance = 0.0;
  for (const FitPoint& q : pts) max_distance = std::max(max_distance, std::sqrt(q.d[0] * q.d[0] + q.d[1] * q.d[1] + q.d[2] * q.d[2]));
  std::vector<double> x(static_cast<std::size_t>(np));
  for (int k = 0; k < np; ++k) x[k] = *p.slots[k];
  // Ranges need a positive lower bound as they are divisors; it is tied to the size of the data
  // and stays above 0 even when that is tiny.
  const double range_floor = max_distance * 1e-9 + 1e-300;
  auto clamp_x = [&](std::vector<double>& y) {
    for (int k = 0; k < np; ++k) y[k] = p.kind[k] == 0 ? std::max(y[k], 0.0) : std::max(y[k], range_floor);
  };
  // Builds each trial from `start` with slots of its own, so the ratios of tied ranges do not
  // drift over the iterations and m is never changed.
  auto model_of = [&](const std::vector<double>& y) {
    VariogramModel t = start;
    Parameters tp = parameters_of(t, freedom);
    apply(t, start, freedom, tp, y);
    return t;
  };
  auto residuals = [&](const std::vector<double>& y, std::vector<double>& r) {
    const PreparedModel pm(model_of(y));
    r.resize(pts.size());
    // The root of the weight makes the plain sum of squares equal to the weighted sum that
    // WeightedSse returns.
    for (std::size_t i = 0; i < pts.size(); ++i)
      r[i] = std::sqrt(pts[i].weight) * (pts[i].gamma - pm.semivariance(pts[i].d[0], pts[i].d[1], pts[i].d[2]));
  };
  std::vector<double> r, r_try, jac(pts.size() * static_cast<std::size_t>(np));
  residuals(x, r);
  auto sum_sq = [](const std::vector<double>& v) {
    double s = 0.0;
    for (double e : v) s += e * e;
    return s;
  };
  double current = sum_sq(r);
  double lambda = 1e-3;
  int it = 0;
  bool converged = np == 0;
  for (; it < 500 && np > 0; ++it) {
    // Jacobian of the weighted residuals by central differences.
    for (int k = 0; k < np; ++k) {
      const double h = std::max(std::fabs(x[k]) * 1e-6, p.kind[k] == 0 ? 1e-12 * std::max(1.0, current) : range_floor);
      std::vector<double> xp = x, xm = x;
      xp[k] += h;
      xm[k] -= h;
      double step = 2.0 * h;
      // At a bound the backward point would leave the allowed region, so the difference becomes
      // one-sided: a sill of 0 is compared with 0 + h only, and divided by h instead of 2h.
      if (xm[k] < (p.kind[k] == 0 ? 0.0 : range_floor)) {
        xm[k] = x[k];
        step = h;
      }
      std::vector<double> rp, rm;
      residuals(xp, rp);
      residuals(xm, rm);
      for (std::size_t i = 0; i < pts.size(); ++i) jac[i * np + k] = (rp[i] - rm[i]) / step;
    }
    // The normal equations, built once per iteration; raising lambda in the tries below reuses
    // them without another Jacobian.
    std::vector<double> jtj(static_cast<std::size_t>(np * np), 0.0), jtr(static_cast<std::size_t>(np), 0.0);
    for (std::size_t i = 0; i < pts.size(); ++i)
      for (int a = 0; a < np; ++a) {
        jtr[a] += jac[i * np + a] * r[i];
        for (int b = 0; b < np; ++b) jtj[a * np + b] += jac[i * np + a] * jac[i * np + b];
      }
    bool improved = false;
    for (int tries = 0; tries < 40; ++tries) {
      // Projected step: a parameter at its bound that the step would push
      // past it stays there, and the step is solved again without it.
      std::vector<bool> held(static_cast<std::size_t>(np), false);
      std::vector<double> y;
      bool solved = true;
      // Each pass that clips holds at least one more parameter, so np + 1 passes are enough to
      // settle which stay free.
      for (int pass = 0; pass <= np; ++pass) {
        std::vector<int> free_index;
        for (int k = 0; k < np; ++k)
          if (!held[static_cast<std::size_t>(k)]) free_index.push_back(k);
        const int nf = static_cast<int>(free_index.size());
        std::vector<double> a(static_cast<std::size_t>(nf * nf)), g(static_cast<std::size_t>(nf));
        for (int i = 0; i < nf; ++i) {
          g[i] = jtr[free_index[i]];
          for (int j = 0; j < nf; ++j) a[i * nf + j] = jtj[free_index[i] * np + free_index[j]];
          // Damping in proportion to the diagonal makes the step insensitive to the units of sills
          // and ranges. The floor keeps the entry above 0 for a parameter that has no effect on
          // the residuals.
          a[i * nf + i] += lambda * std::max(jtj[free_index[i] * np + free_index[i]], 1e-300);
        }
        std::vector<double> delta;
        if (nf > 0 && !solve_small(a, g, nf, &delta)) {
          solved = false;
          break;
        }
        y = x;
        bool clipped = false;
        // Subtracted because delta solves the system for +J^T r, the uphill direction of the sum.
        for (int i = 0; i < nf; ++i) y[free_index[i]] -= delta[i];
        for (int i = 0; i < nf; ++i) {
          const int k = free_index[i];
          const double bound = p.kind[k] == 0 ? 0.0 : range_floor;
          // Only a parameter already at its bound is held. One that starts above it and overshoots
          // is cut back by clamp_x instead, and can be held in a later iteration.
          if (y[k] < bound && x[k] <= bound * (1 + 1e-12)) {
            held[static_cast<std::size_t>(k)] = true;
            clipped = true;
          }
        }
        if (!clipped) break;
      }
      if (!solved) {
        lambda *= 10.0;
        continue;
      }
      clamp_x(y);
      residuals(y, r_try);
      const double trial = sum_sq(r_try);
      // A sum that is not a number fails this comparison too, so such a step is rejected and the
      // damping raised.
      if (trial < current) {
        const double gain = current - trial;
        x = y;
        r = r_try;
        const double before = current;
        current = trial;
        // Accepted steps move towards Gauss-Newton, rejected ones towards short, cautious steps:
        // from 0.001, two rejections give 0.1 and an acceptance then 0.03.
        lambda = std::max(lambda * 0.3, 1e-12);
        improved = true;
        if (gain <= 1e-13 * before) converged = true;
        break;
      }
      lambda *= 10.0;
    }
    if (!improved) {
      converged = true;  // no step lowers the sum: a minimum within the bounds
      break;
    }
    if (converged) break;
  }
  out->model = model_of(x);
  out->weighted_sse = current;
  out->iterations = it;
  out->converged = converged;
  // The bounds allow every sill and the nugget to reach 0 together, which ValidateModel refuses,
  // so the end point is checked again.
  const int st = ValidateModel(out->model, reason);
  if (st != status::kSuccess) {
    if (reason) *reason = "The fit ends at a model that is not valid: " + *reason;
    return status::kFitFailed;
  }
  return status::kSuccess;
}

}  // namespace geostat
