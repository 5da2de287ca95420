// Console dialogue that changes tolerances (standard input and output).
#include <cstdio>

#include "splinekit.h"

namespace {

// Reads one answer line; only its first character counts. Consumes the whole
// line, however long, so that the next question reads the next line.
int answerBSchangetol() {
  int first = std::getchar();
  if (first == EOF || first == '\n') return first;
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') {
  }
  return first;
}

bool yesBSchangetol() {
  const int c = answerBSchangetol();
  return c == 'y' || c == 'Y';
}

// Reads a number and the rest of its line (so the number's line end is not
// taken as the answer to the next question). False when no number was given.
bool numberBSchangetol(double *value) {
  const bool ok = std::scanf("%lf", value) == 1;
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') {
  }
  return ok;
}

}  // namespace

extern "C" void BSchangetol(void) {
  std::fputs("\n ==============================\n", stdout);
  std::fputs("\n Modify tolerances (y/[n]) : ", stdout);
  std::fflush(stdout);
  const int first = answerBSchangetol();
  if (first == EOF || first == '\n' || first == 'n' || first == 'N') {
    std::fputs("\n No tolerances were modified.\n", stdout);
    std::fputs("\n ==============================\n\n", stdout);
    return;
  }
  bool basis = false, dist = false, chrdht = false, offset = false;
  BSrc rc = 0;
  double value = 0.0;

  std::fputs("\n Modify basis_tol (y/[n])  : ", stdout);
  std::fflush(stdout);
  if (yesBSchangetol()) {
    std::fputs(" Key in new basis_tol    : ", stdout);
    std::fflush(stdout);
    if (numberBSchangetol(&value)) {
      BSchgdeppar(value, &rc);
      if (rc != 0) {
        std::fputs("\n *** error in BSchgdeppar ***\n", stdout);
        return;
      }
      basis = true;
    }
  }
  struct Single {
    const char *question;
    const char *prompt;
    int index;
    bool *changed;
  };
  const Single singles[] = {
      {"\n Modify dist_tol (y/[n])   : ", " Key in new dist_tol     : ", BSTOLDIST, &dist},
      {"\n Modify chrdht_tol (y/[n]) : ", " Key in new chrdht_tol   : ", BSTOLCHRDHT, &chrdht},
      {"\n Modify offset_tol (y/[n]) : ", " Key in new offset_tol   : ", BSTOLOFFSET, &offset}};
  for (const Single &s : singles) {
    std::fputs(s.question, stdout);
    std::fflush(stdout);
    if (!yesBSchangetol()) continue;
    std::fputs(s.prompt, stdout);
    std::fflush(stdout);
    if (!numberBSchangetol(&value)) continue;
    bool ok = BSchangepar(&rc, s.index, value) != 0;
    if (ok && s.index == BSTOLDIST) ok = BSchangepar(&rc, BSTOLSQDIST, value * value) != 0;
    if (!ok) {
      std::fputs("\n *** error in BSchangepar ***\n", stdout);
      return;
    }
    *s.changed = true;
  }

  std::fputs("\n ==============================\n", stdout);
  const bool any = basis || dist || chrdht || offset;
  std::fputs(any ? "\n Modified tolerances are:\n" : "\n No tolerances were modified.\n", stdout);
  if (basis) std::printf("    New basis_tol    = %lf\n", BSparameters[BSTOLBASIS]);
  if (dist) {
    std::printf("    New dist_tol     = %lf\n", BSparameters[BSTOLDIST]);
    std::printf("    New dist_sqtol   = %lf\n", BSparameters[BSTOLSQDIST]);
  }
  if (chrdht) std::printf("    New chrdht_tol   = %lf\n", BSparameters[BSTOLCHRDHT]);
  if (offset) std::printf("    New offset_tol   = %lf\n", BSparameters[BSTOLOFFSET]);
  std::fputs("\n ==============================\n\n", stdout);
}
