/* Links both product libraries, so that ldd shows where they resolve. */
#include <stdio.h>

#include "bsrecords.h"
#include "rastkit.h"

int main(void) {
  BSrc rc = 0;
  printf("%d %d\n", rkl_debug, (int)BSfreecv(&rc, NULL));
  return 0;
}
