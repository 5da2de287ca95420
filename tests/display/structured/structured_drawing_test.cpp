#include <gtest/gtest.h>
#include "capture_fixture.h"
TEST(Placeholder, Builds) {}
