// Golden compositions: a slide and a rotation half-way through, kept as text so a change in
// the picture shows as a readable diff. AMPDECK_UPDATE_GOLDEN=1 rewrites them.
#include "compose_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/keys.h"

TEST_F(Compose, GoldenMidSlideLeft) {
    ttwa->pageSwapEffect = SWAP_SLIDELEFT;
    pageNext(ttwa);
    for (int n = 0; n < 2 * 60 - 1; ++n) pass();  // 60 pixels in
    ASSERT_EQ(ttwa->slideOffset, 60);
    expectGoldenFile(std::string(AMPDECK_TEST_DIR) + "/golden/" + "slide_left_60.txt", frameText(composition));
}

TEST_F(Compose, GoldenMidRotation) {
    ttwa->pageSwapEffect = SWAP_ROTATE1;
    ttwa->swapStep = 2.0f;
    pageNext(ttwa);
    for (int n = 0; n < 15; ++n) pass();  // the old page at 30 degrees
    ASSERT_FLOAT_EQ(ttwa->swapAngle, 30.0f);
    ASSERT_EQ(g_rec.pushed.back(), composition);
    expectGoldenFile(std::string(AMPDECK_TEST_DIR) + "/golden/" + "rotate1_30.txt", frameText(composition));
}
