// The tolerance table and the small start-up entry points.
#include "splinekit.h"

extern "C" {

// Defaults: what BSchgdeppar gives for 1e-6, plus the underived entries.
double BSparameters[BS_NUM_PARAMETERS] = {
    5e-7,   1e-6,  1e-12, 5e-7, 5e-7,  2.5e-13, 1e-9, 1e-6, 1e-6, 0.001,
    0.001,  0.01,  1e-6,  1e-7, 0.25,  0.001,   1e-14, 0.41421356237309503, 1e-6};

int32_t BSiparameters[3] = {100, 8, 1};

// The index is checked but the value is stored as given. A bad index leaves the table unchanged.
TRVboolean BSchangepar(BSrc *rc, int name, double value) {
  if (name < 0 || name >= BS_NUM_PARAMETERS) {
    if (rc) *rc = BSBADTOLINDEX;
    return FALSE;
  }
  BSparameters[name] = value;
  if (rc) *rc = 0;
  return TRUE;
}

// Rederives the entries that depend on the base tolerance; 9, 10, 11, 14, 15 and 17 keep their
// values. For newtol = 1e-6, entry 5 becomes 1e-12 / 4 = 2.5e-13 and entry 6 becomes 1e-9.
void BSchgdeppar(double newtol, BSrc *rc) {
  BSrc local = 0;
  if (rc == nullptr) rc = &local;
  *rc = 0;
  const double t = newtol;
  const struct {
    int index;
    double value;
  } steps[] = {{0, t / 2},  {3, t / 2},         {4, t / 2},          {8, t},   {13, t / 10},
               {2, t * t},  {5, t * t / 4},     {6, t / 1000},       {1, t},   {7, t},
               {12, t},     {16, t * t / 100},  {18, t}};
  for (const auto &step : steps)
    if (!BSchangepar(rc, step.index, step.value)) return;
}

// These five do nothing, so the tolerance table needs no call to them before use.
void BSinit(void) {}
void BSglobals(void) {}
void BScnptab(void) {}
void BSlgdcantab(void) {}
void BSrootdatas(void) {}

void BSinit20(void) { BSdbglev = 0; }

}  // extern "C"
