// Writers of the keyword text form of curves and surfaces, and the console
// wrappers that ask for a file name.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "splinekit.h"
#include "platform/sys/locale.h"

namespace {

// Writes the items of one record in the plain (annotated == false) or the
// annotated form.
class TextWriter {
 public:
  // The stream is borrowed: the writer never closes it, and whoever opened it must keep it open
  // for as long as the writer is used.
  TextWriter(FILE *fp, bool annotated) : fp_(fp), annotated_(annotated) {}

  // Any nonzero value is written as 1 or TRUE. Only the digits can be read back, because read_flag
  // converts the word with strtol, which finds no number in TRUE.
  const char *flag(TRVboolean value) const {
    if (annotated_) return value ? "TRUE" : "FALSE";
    return value ? "1" : "0";
  }

  // One labelled number: "%s %20.15le\n" with the label, or an empty label in
  // the plain form.
  void number(const char *word, long index, double value) {
    // In the plain form the label stays empty, so 0.5 is written as " 5.000000000000000e-01", with
    // the blank coming from the format.
    char label[48] = "";
    if (annotated_) std::snprintf(label, sizeof label, "%s[%ld]", word, index);
    std::fprintf(fp_, "%s %20.15le\n", label, value);
  }

  // A group of numbers (a pole, a boundary interval or point): empty line
  // before every group but the first; opened with its label and "(" and
  // closed with ")" (no line end) in the annotated form.
  void group(const char *word, long label_index, long position, const double *values, int count,
             double divisor = 1.0) {
    // The test uses the position within the run, not the label, because the points of one surface
    // boundary share a label. In the annotated form this line end also finishes the line left open
    // by the previous ")".
    if (position > 0) std::fputs("\n", fp_);
    if (annotated_) {
      char label[48];
      std::snprintf(label, sizeof label, "%s[%ld]", word, label_index);
      std::fprintf(fp_, "%s %s", label, "(");
    }
    // A stored coordinate of 6 with divisor 2 is written as 3; the default divisor leaves values
    // unchanged. Every number must end its line: the reader calls BSreadln after the last
    // unweighted pole, and without the break it would swallow the "rational" line that follows.
    for (int c = 0; c < count; ++c) std::fprintf(fp_, "%s %20.15le\n", "", values[c] / divisor);
    if (annotated_) std::fputs(")", fp_);
  }

  // Poles are three consecutive doubles each and go out as stored, which for a rational record
  // means already multiplied by their weights.
  void poles(const double *poles, int64_t n) {
    for (int64_t i = 0; i < n; ++i) group("pole", static_cast<long>(i), static_cast<long>(i), poles + 3 * i, 3);
  }
  // The reader drops these numbers, but the word "unweighted" tells it that the poles before them
  // already contain their weights. Without this block read_weights would multiply them a second
  // time in the plain form.
  void unweighted(const double *poles, const double *weights, int64_t n) {
    std::fputs("unweighted poles\n", fp_);
    for (int64_t i = 0; i < n; ++i)
      group("pole", static_cast<long>(i), static_cast<long>(i), poles + 3 * i, 3, weights[i]);
  }

  // The error indicator of a stream stays set once a write has failed, so one test at the end
  // covers all the unchecked fprintf and fputs calls before it.
  bool ok() { return std::ferror(fp_) == 0; }
  FILE *fp() { return fp_; }
  bool annotated() const { return annotated_; }

 private:
  FILE *fp_;
  bool annotated_;
  // Numbers are written with a decimal point while the writer lives.
  quandor::sys::CNumbersScope c_numbers_;
};

// Checks everything the curve writer is going to index, before any output is made. The knot count
// must be order plus poles, so order 4 with 7 poles needs 11 knots. Weights are required only when
// the rational flag is set.
bool curve_acceptedBSwrbscvwhx(const TRVbsp_curve *c) {
  if (c == nullptr) return false;
  if (c->order < 2 || c->order > c->num_poles || c->num_poles > 1000000) return false;
  if (c->rational && c->weights == nullptr) return false;
  if (c->poles == nullptr || c->knots == nullptr) return false;
  if (int64_t{c->order} + c->num_poles != c->num_knots) return false;
  if (c->num_boundaries < 0 || c->num_boundaries > 10000) return false;
  if (c->num_boundaries > 0 && c->bdrys == nullptr) return false;
  return true;
}

bool surface_acceptedBSwrbssfwhx(const TRVbsp_surface *s) {
  if (s == nullptr) return false;
  if (s->u_order < 2 || s->v_order < 2) return false;
  if (s->u_order > s->u_num_poles || s->v_order > s->v_num_poles) return false;
  // The tests above leave both counts at 2 or more, so two negative counts cannot pass as a
  // positive product. The product is formed in 64 bits: 100000 by 100000 gives 10000000000 and is
  // refused instead of wrapping.
  if (int64_t{s->u_num_poles} * s->v_num_poles > 100000000) return false;
  if (s->rational && s->weights == nullptr) return false;
  if (s->poles == nullptr || s->u_knots == nullptr || s->v_knots == nullptr) return false;
  if (int64_t{s->u_order} + s->u_num_poles != s->u_num_knots) return false;
  if (int64_t{s->v_order} + s->v_num_poles != s->v_num_knots) return false;
  if (s->num_boundaries < 0 || s->num_boundaries > 10000) return false;
  if (s->num_boundaries > 0 && s->bdrys == nullptr) return false;
  // Runs only after the count and the array have been checked. A boundary without points may have
  // a null point array.
  for (int i = 0; i < s->num_boundaries; ++i)
    if (s->bdrys[i].num_points < 0 || (s->bdrys[i].num_points > 0 && s->bdrys[i].points == nullptr)) return false;
  return true;
}

// Passing a null pointer to %s is undefined, so a missing name prints as an empty one.
const char *safe_name(const char *name) { return name ? name : ""; }

// Asks for a file name on standard input (one word, at most 19 characters).
bool ask_file_name(char (&name)[20]) {
  std::fputs("file name?\n", stdout);
  // The prompt has no other guarantee of being visible before scanf blocks.
  std::fflush(stdout);
  // The buffer is larger than the name so that an overlong word is noticed: 25 characters are
  // refused below, not cut to 19 and opened as a different file.
  char word[64];
  if (std::scanf("%63s", word) != 1) return false;
  if (std::strlen(word) > 19) return false;
  std::memcpy(name, word, std::strlen(word) + 1);
  return true;
}

// Returns nothing to the caller; every failure is reported through BSdbgrc under the name of the
// calling routine.
template <class Record, class Writer>
void print_to_named_file(const Record *record, Writer write, const char *routine) {
  char name[20];
  if (!ask_file_name(name)) {
    BSdbgrc(BSNOSOLUTION, routine);
    return;
  }
  FILE *fp = std::fopen(name, "w");
  if (fp == nullptr) {
    // The file cannot be made: report it and go on (the process carries on).
    BSdbgrc(BSNOSOLUTION, routine);
    return;
  }
  // Option 0 selects the plain form, the one BSreadcv and BSreadsf can parse. A record that fails
  // the acceptance test also gives FALSE here.
  const bool written = write(fp, "", record, 0) != 0;
  // Buffered output may reach the disk only on closing, so a full disk can show up here first. The
  // file is closed whether or not the write succeeded.
  const bool closed = std::fclose(fp) == 0;
  if (!written || !closed) {
    std::remove(name);  // leave no half-written file behind
    BSdbgrc(BSNOSOLUTION, routine);
  }
}

}  // namespace

extern "C" {

// Returns FALSE without writing anything when the curve is not accepted. The order of the items is
// fixed by read_curve, which expects each keyword in turn, so a change here needs the same change
// there.
TRVboolean BSwrbscvwhx(FILE *parfp, const char *name, const TRVbsp_curve *curve, TRVshort option,
                       TRVshort /*hex*/) {
  if (!curve_acceptedBSwrbscvwhx(curve)) return FALSE;
  TextWriter w(parfp ? parfp : stderr, option != 0);
  FILE *fp = w.fp();
  const int64_t n = curve->num_poles;
  if (w.annotated()) std::fprintf(fp, "\n\n\"%s\":\n", safe_name(name));
  std::fputs("BScurve\n", fp);
  std::fprintf(fp, "order %d\n", curve->order);
  std::fprintf(fp, "periodic %s\n", w.flag(curve->periodic));
  std::fprintf(fp, "non_uniform %s\n", w.flag(curve->non_uniform));
  std::fprintf(fp, "num_poles %ld\n", static_cast<long>(curve->num_poles));
  w.poles(curve->poles, n);
  // Must come between the poles and the "rational" line, the only place where read_rational_part
  // looks for it.
  if (curve->rational) w.unweighted(curve->poles, curve->weights, n);
  std::fprintf(fp, "rational %s\n", w.flag(curve->rational));
  if (curve->rational)
    for (int64_t i = 0; i < n; ++i) w.number("weight", static_cast<long>(i), curve->weights[i]);
  std::fprintf(fp, "num_knots %ld\n", static_cast<long>(curve->num_knots));
  for (int64_t i = 0; i < curve->num_knots; ++i) w.number("knot", static_cast<long>(i), curve->knots[i]);
  std::fprintf(fp, "planar %s\n", w.flag(curve->planar));
  std::fprintf(fp, "phy_closed %s\n", w.flag(curve->phy_closed));
  std::fprintf(fp, "num_boundaries %d\n", curve->num_boundaries);
  for (int i = 0; i < curve->num_boundaries; ++i) w.group("boundary", i, i, curve->bdrys + 2 * i, 2);
  if (w.annotated()) std::fprintf(fp, "\n\nEnd of curve \"%s\"\n", safe_name(name));
  return w.ok() ? TRUE : FALSE;
}

// Follows the sequence of read_surface in the same way, with all u knots before the v knots. A
// null stream sends the text to stderr.
TRVboolean BSwrbssfwhx(FILE *parfp, const char *name, const TRVbsp_surface *surf, TRVshort option,
                       TRVshort /*hex*/) {
  if (!surface_acceptedBSwrbssfwhx(surf)) return FALSE;
  TextWriter w(parfp ? parfp : stderr, option != 0);
  FILE *fp = w.fp();
  const int64_t n = int64_t{surf->u_num_poles} * surf->v_num_poles;
  if (w.annotated()) std::fprintf(fp, "\n\n\"%s\":\n", safe_name(name));
  std::fputs("BSsurface\n", fp);
  std::fprintf(fp, "u_order %d\nv_order %d\n", surf->u_order, surf->v_order);
  std::fprintf(fp, "u_periodic %s\n", w.flag(surf->u_periodic));
  std::fprintf(fp, "v_periodic %s\n", w.flag(surf->v_periodic));
  std::fprintf(fp, "u_non_uniform %s\n", w.flag(surf->u_non_uniform));
  std::fprintf(fp, "v_non_uniform %s\n", w.flag(surf->v_non_uniform));
  std::fprintf(fp, "u_num_poles %ld\n", static_cast<long>(surf->u_num_poles));
  std::fprintf(fp, "v_num_poles %ld\n", static_cast<long>(surf->v_num_poles));
  w.poles(surf->poles, n);
  if (surf->rational) w.unweighted(surf->poles, surf->weights, n);
  std::fprintf(fp, "rational %s\n", w.flag(surf->rational));
  if (surf->rational)
    for (int64_t i = 0; i < n; ++i) w.number("weight", static_cast<long>(i), surf->weights[i]);
  std::fprintf(fp, "u_num_knots %ld\n", static_cast<long>(surf->u_num_knots));
  for (int64_t i = 0; i < surf->u_num_knots; ++i) w.number("knot", static_cast<long>(i), surf->u_knots[i]);
  std::fprintf(fp, "v_num_knots %ld\n", static_cast<long>(surf->v_num_knots));
  for (int64_t i = 0; i < surf->v_num_knots; ++i) w.number("knot", static_cast<long>(i), surf->v_knots[i]);
  std::fprintf(fp, "planar %s\n", w.flag(surf->planar));
  std::fprintf(fp, "u_phy_closed %s\n", w.flag(surf->u_phy_closed));
  std::fprintf(fp, "v_phy_closed %s\n", w.flag(surf->v_phy_closed));
  std::fprintf(fp, "pos_orient %s\n", w.flag(surf->pos_orient));
  std::fprintf(fp, "on_off %s\n", w.flag(surf->on_off));
  std::fprintf(fp, "num_boundaries %d\n", surf->num_boundaries);
  for (int b = 0; b < surf->num_boundaries; ++b) {
    const TRVbsp_bdry_pts &bd = surf->bdrys[b];
    // The reader requires this index to equal its own running count from 0.
    std::fprintf(fp, "boundary %d num_points %d\n", b, static_cast<int>(bd.num_points));
    // The position restarts at 0 for each boundary, while the label repeats the boundary index for
    // all of its points.
    for (TRVlong p = 0; p < bd.num_points; ++p) w.group("boundary", b, p, bd.points + 2 * p, 2);
  }
  if (w.annotated()) std::fprintf(fp, "\n\nEnd of surface \"%s\"\n", safe_name(name));
  return w.ok() ? TRUE : FALSE;
}

TRVboolean BSprintbspc(FILE *parfp, const char *name, const TRVbsp_curve *curve, TRVshort option) {
  return BSwrbscvwhx(parfp, name, curve, option, 0);
}

TRVboolean BSprintbsps(FILE *parfp, const char *name, const TRVbsp_surface *surface, TRVshort option) {
  return BSwrbssfwhx(parfp, name, surface, option, 0);
}

// BSprintbspc has the four-argument shape that print_to_named_file calls.
void BSprtbspcv(const TRVbsp_curve *cv) { print_to_named_file(cv, BSprintbspc, "BSprtbspcv"); }

void BSprtbspsf(const TRVbsp_surface *sf) { print_to_named_file(sf, BSprintbsps, "BSprtbspsf"); }

// Writes the bytes in memory order and returns the characters of the byte words alone, without
// indentation or line end: bytes 5 and 255 give " 0x5 0xff" and the result 9. Size 0 writes
// nothing and returns 0.
int BSwritehex(FILE *fp, const void *ptr, unsigned size) {
  const auto *bytes = static_cast<const unsigned char *>(ptr);
  int total = 0;
  for (unsigned i = 0; i < size; ++i) {
    // Puts a 12-column gap before each group of eight bytes, the size of one double in BSreadhexd.
    // The groups stay on one line.
    if (i % 8 == 0) std::fprintf(fp, "%*c", 12, ' ');
    const int written = std::fprintf(fp, " 0x%x", bytes[i]);
    if (written > 0) total += written;
  }
  if (size > 0) std::fputs("\n", fp);
  return total;
}

}  // extern "C"
