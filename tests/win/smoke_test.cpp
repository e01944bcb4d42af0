/*
 * Checks that a gtest program starts and reaches Win32.
 */
#include <gtest/gtest.h>
#include <windows.h>

// No user process has id 0.
TEST(Windows, Runs) { EXPECT_NE(0u, GetCurrentProcessId()); }
