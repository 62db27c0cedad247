// Particles: one particle's flight with both bounces, births against the counter, a full
// array, the depth-0 projection, and "t" restarting the fountain.
#include "pages/pages.h"
#include "pages/particles.h"
#include "visual_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "os/clock.h"

namespace {

int64_t gCounter;
int64_t fakeCounter() { return gCounter; }
const int64_t kSecond = os_perf_frequency();

struct ParticlesTest : ::testing::Test {
    void SetUp() override {
        gCounter = 1000;
        particlesSetCounter(fakeCounter);
    }
    void TearDown() override {
        particlesCleanup();
        particlesSetCounter(os_perf_counter);
    }
    int active() {
        int n = 0;
        for (int i = 0; i < particlesMax(); i++) n += particlesArray()[i].active;
        return n;
    }
    // Runs frames every 10 ms for the given time.
    void run(TFRAME* f, double seconds) {
        for (int i = 0; i < (int)std::lround(seconds * 100); i++) {
            gCounter += kSecond / 100;
            particlesFrame(f);
        }
    }
};

TEST_F(ParticlesTest, FlightBouncesOnTheFountainThenOnTheFloor) {
    TPARTICLE p = {0, 0, 3, 0.8f, 0, 2.0f, 1.0f, 1};
    int topBounces = 0, floorBounces = 0;
    float lowest = 10;
    for (int i = 0; i < 11000 && p.active; i++) {
        float vzBefore = p.vz;
        particleStep(&p, 0.001f);
        float r = std::sqrt(p.x * p.x + p.y * p.y);
        if (vzBefore < 0 && p.vz > 0) {
            if (r < 1.95f) {
                EXPECT_GE(p.z, 3.35f);
                EXPECT_EQ(floorBounces, 0);  // no floor bounce before the fountain's edge
                topBounces++;
            } else {
                EXPECT_GE(p.z, 0.35f);
                floorBounces++;
            }
        }
        lowest = std::min(lowest, p.z);
    }
    EXPECT_GE(topBounces, 1);
    EXPECT_GE(floorBounces, 1);
    EXPECT_GT(lowest, 0.25f);  // it never sinks through the floor
    EXPECT_EQ(p.active, 1);  // 11 s: still alive
    for (int i = 0; i < 1100 && p.active; i++) particleStep(&p, 0.001f);
    EXPECT_EQ(p.active, 0);  // dead after 12 s
}

TEST_F(ParticlesTest, BirthHasTheFountainsStart) {
    TPARTICLE p = {};
    particleBirth(&p, 0);
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_EQ(p.active, 1);
    EXPECT_EQ(p.life, 1.0f);
    float horizontal = std::sqrt(p.vx * p.vx + p.vy * p.vy);
    EXPECT_NEAR(horizontal, 0.4f * 6.4f, 1e-3);  // speed 0.8 x 8 at tb = 0
    EXPECT_GE(p.vz, 0.7f * 6.4f);
    EXPECT_LT(p.vz, 1.0f * 6.4f);
}

TEST_F(ParticlesTest, SixHundredParticlesAreBornEveryTwentyMilliseconds) {
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    ASSERT_EQ(particlesSetup(600, f), 1);
    EXPECT_EQ(particlesMax(), 600);
    run(f, 1.0);
    EXPECT_NEAR(active(), 50, 1);
    run(f, 1.0);
    EXPECT_NEAR(active(), 100, 1);
    lDeleteFrame(f);
}

TEST_F(ParticlesTest, NoBirthsBeyondTheArray) {
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    ASSERT_EQ(particlesSetup(10, f), 1);  // a birth every 1.2 s, each living just over 12 s
    int most = 0;
    for (int i = 0; i < 3000; i++) {  // 30 s: the births after the first 12 s find no room
        run(f, 0.01);
        ASSERT_LE(active(), 10);
        most = std::max(most, active());
    }
    EXPECT_EQ(most, 10);
    gCounter += 20 * kSecond;  // one long gap, simulated in slices
    particlesFrame(f);
    EXPECT_LE(active(), 10);
    EXPECT_GE(active(), 9);
    ASSERT_EQ(particlesSetup(0, f), 1);
    EXPECT_EQ(particlesMax(), 3000);
    lDeleteFrame(f);
}

TEST_F(ParticlesTest, GapOfAFullDayReturnsWithTheFountainInFullFlow) {
    // The page away for twenty hours with its clock running: the first frame back must not
    // try to simulate all of it (a float countdown that large never reaches 0).
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    ASSERT_EQ(particlesSetup(3000, f), 1);
    run(f, 0.1);
    gCounter += 20LL * 3600 * kSecond;
    particlesFrame(f);
    EXPECT_GE(active(), 2900);  // twelve seconds of births, each living twelve seconds
    EXPECT_LE(active(), 3000);
    lDeleteFrame(f);
}

TEST_F(ParticlesTest, DepthZeroIsNotDrawn) {
    int x = -1, y = -1;
    TPARTICLE atEye = {0, 0, -20, 0, 0, 0, 1, 1};
    EXPECT_EQ(particleProject(&atEye, 0, 0, 0, 80, 29, &x, &y), 0);
    TPARTICLE near = {1, 0, -19, 0, 0, 0, 1, 1};
    ASSERT_EQ(particleProject(&near, 0, 0, 0, 80, 29, &x, &y), 1);
    EXPECT_EQ(x, 180);
    EXPECT_EQ(y, 29);
}

TEST_F(ParticlesTest, FountainDrawsAndTRestartsIt) {
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    ASSERT_EQ(particlesSetup(3000, f), 1);
    run(f, 2.0);
    std::string s = frameText(f);
    EXPECT_GT(std::count(s.begin(), s.end(), '#'), 50);
    auto ttwa = std::make_unique<TTWA>();
    EXPECT_EQ(displayInput_Particles(ttwa.get(), 't'), 0);
    EXPECT_EQ(active(), 0);
    gCounter += kSecond / 1000;  // the first frame after a restart only draws
    particlesFrame(f);
    EXPECT_EQ(frameText(f).find('#'), std::string::npos);
    run(f, 0.5);
    EXPECT_GT(active(), 0);
    lDeleteFrame(f);
}

}  // namespace
