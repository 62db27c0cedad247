// Particles page internals, for the tests and the benchmark.
#pragma once
#include <cstdint>

#include "orvix/orvix.h"

// The most particles the page takes: one pixel each, so more than the G15's 160 x 43
// pixels cannot show more, and the work of a second grows with the square of the count
// (the slices shrink as the births come faster). Larger counts are cut to this.
enum { PARTICLES_MAX = 160 * 43 };

// One particle: position (the fountain's axis is x = y = 0, the floor z = 0), velocity
// per second, life 1.0 at birth falling by 1/12 per second, and whether it lives.
struct TPARTICLE {
    float x, y, z;
    float vx, vy, vz;
    float life;
    int active;
};

// Sets the counter the page reads (os_perf_counter when null, the default); its
// frequency is read at set-up from os_perf_frequency. For tests and benchmarks.
void particlesSetCounter(int64_t (*counter)());
// Sets the page up for max particles (3000 when 0) on canvas; 1 on success.
int particlesSetup(int max, TFRAME* canvas);
// One frame of the fountain into canvas.
void particlesFrame(TFRAME* canvas);
// Advances one live particle by s seconds, with its bounces on the fountain and the floor.
void particleStep(TPARTICLE* p, float s);
// A particle born at time tb in the free record p.
void particleBirth(TPARTICLE* p, float tb);
// Projects p with the view angles; 1 with the screen position, 0 at depth 0.
int particleProject(const TPARTICLE* p, float alpha, float beta, float gamma, int destx, int desty, int* sx, int* sy);
// The particle array (null when set-up failed) and its size.
TPARTICLE* particlesArray();
int particlesMax();
