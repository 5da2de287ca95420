// Recorded offset calls read from text files in this folder: comment lines
// (#), "tolerance T distance D code1 C1 code2 C2 right R", "order K poles N
// rational R closed C periodic P", "knots ...", one "pole x y z" a pole
// (multiplied by its weight when rational) and "weights ..." (or one
// "weight w" a pole) for a rational curve.
#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct OffsetRecord {
  double tol = 0.0;  // 0: the library's own
  double d = 0.0;
  int code1 = 0, code2 = 0, right = 0;
  int order = 0, n = 0, rational = 0, closed = 0, periodic = 0;
  std::vector<double> knots, poles, weights;  // poles as stored: times the weights
  // The side the offset lies on: 1 to the right of increasing parameter,
  // -1 to its left.
  double side() const { return (right ? 1.0 : -1.0) * (d < 0.0 ? -1.0 : 1.0); }
};

// One line of a record (comment lines and unknown words change nothing).
inline void read_offset_record_line(const std::string &line, OffsetRecord *c) {
  if (line.empty() || line[0] == '#') return;
  std::istringstream s(line);
  std::string word;
  s >> word;
  double v = 0.0;
  if (word == "tolerance") {
    s >> c->tol >> word >> c->d >> word >> c->code1 >> word >> c->code2 >> word >> c->right;
  } else if (word == "order") {
    s >> c->order >> word >> c->n >> word >> c->rational >> word >> c->closed >> word >> c->periodic;
  } else if (word == "knots") {
    while (s >> v) c->knots.push_back(v);
  } else if (word == "pole") {
    while (s >> v) c->poles.push_back(v);
  } else if (word == "weights" || word == "weight") {
    while (s >> v) c->weights.push_back(v);
  }
}

// Whether the counts of a record agree with its knots, poles and weights.
inline bool offset_record_complete(const OffsetRecord *c) {
  const std::size_t n = static_cast<std::size_t>(c->n);
  return c->order >= 2 && c->n >= c->order && c->poles.size() == 3 * n &&
         c->knots.size() == n + static_cast<std::size_t>(c->order) && (!c->rational || c->weights.size() == n);
}

// The record in `path`; false when the file cannot be read or its counts
// disagree with its knots, poles or weights.
inline bool read_offset_record(const std::string &path, OffsetRecord *c) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) read_offset_record_line(line, c);
  return offset_record_complete(c);
}

inline std::string offset_record_path(const std::string &name) {
  return std::string(QUANDOR_SOURCE_DIR) + "/tests/splinekit/offset/" + name;
}
