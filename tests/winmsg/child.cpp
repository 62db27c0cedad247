// The test program doubles as its own child process: a role on the command line runs it.
#include <gtest/gtest.h>

#include "tests/support/child.h"

int main(int argc, char** argv) {
    int r = child_dispatch(argc, argv);
    if (r >= 0) return r;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
