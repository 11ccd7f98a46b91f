/*
 * Runs the built program with no arguments and expects exit status 0.
 */
#include <gtest/gtest.h>

#include "tests/test_util.h"

TEST(SmokeTest, ProgramRuns) {
  ProgramResult r = runProgram(VANDRY_BINARY, {});
  EXPECT_EQ(r.status, 0);
}
