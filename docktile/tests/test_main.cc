/*
 * GoogleTest owns the registered environment and deletes it, so main doesn't.
 */
#include <gtest/gtest.h>

#include "test_environment.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new TestEnvironment);
    return RUN_ALL_TESTS();
}
