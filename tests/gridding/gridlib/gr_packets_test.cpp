#include "tests/gridding/gridlib/gr_test_util.h"
