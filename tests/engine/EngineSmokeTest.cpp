/*
 * Passes whenever the test binary compiles, links against GoogleTest and starts.
 */
#include <gtest/gtest.h>

TEST(EnginePlaceholder, Builds) { SUCCEED(); }
