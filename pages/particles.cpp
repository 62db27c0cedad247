// Particles page: a fountain simulated in fixed slices against the high-resolution
// counter, seen through a slowly swaying view in perspective, one pixel per particle.
#include "pages/particles.h"
#include "pages/pages.h"

#include "os/clock.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

static int64_t (*particlesCounter)() = os_perf_counter;

void particlesSetCounter(int64_t (*counter)()) { particlesCounter = counter ? counter : os_perf_counter; }

static TPARTICLE* particles = nullptr;
static int MAX_PARTICLES = 3000;
static float BIRTH_INTERVAL = 12.0f / 3000;
static float MIN_DELTA_T = BIRTH_INTERVAL * 0.5f;
static float min_age = 0;
static const float PARTICLE_LIFETIME = 12.0f;  // seconds; particleStep ages 1/12 a second
static int64_t t0_64 = 0, t_64 = 0, freq = 1;
static float Resolution = 1e-9f;
static float t_old = 0, dt = 0;
static float ypos = 0, zpos = 0;
static int destx = 80, desty = 29;

void particlesCleanup() {
    free(particles);
    particles = nullptr;
}

int particlesSetup(int max, TFRAME* canvas) {
    particlesCleanup();
    MAX_PARTICLES = max > 0 ? (max < PARTICLES_MAX ? max : PARTICLES_MAX) : 3000;
    BIRTH_INTERVAL = 12.0f / MAX_PARTICLES;
    MIN_DELTA_T = BIRTH_INTERVAL * 0.5f;
    min_age = 0;
    t_old = dt = 0;
    particles = (TPARTICLE*)calloc((size_t)MAX_PARTICLES, sizeof(TPARTICLE));
    if (canvas) {
        destx = canvas->width / 2;
        desty = canvas->height / 2 + 8;
    }
    t0_64 = particlesCounter();
    freq = os_perf_frequency();
    if (freq <= 0) freq = 1;
    Resolution = (float)(1.0 / (double)freq);
    return particles != nullptr;
}

int particlesInit(TTWA* ttwa, TFRAME* canvas) { return particlesSetup(ttwa ? ttwa->tparticles : 0, canvas); }

// Time runs from 0 again; the first frame after has dt <= 0 and only draws.
void particlesRestartClock() { t0_64 = particlesCounter(); }

TPARTICLE* particlesArray() { return particles; }
int particlesMax() { return particles ? MAX_PARTICLES : 0; }

// One step of a live particle; inline in the frame loop, which takes it for every live
// particle in every slice (tens of thousands of times a frame).
static inline void step(TPARTICLE* p, float s) {
    p->life -= s * 0.0833333f;
    if (p->life <= 0) {
        p->active = 0;
        return;
    }
    float x = p->x + p->vx * s, y = p->y + p->vy * s;
    float vz = p->vz - 9.8f * s;
    float z = p->z + vz * s;
    // Falling onto the fountain's top or else the floor bounces it back. The compiler still
    // jumps here; a bit-mask select of both outcomes measured much slower (it lengthens the
    // chain from one slice's z to the next).
    bool top = (vz < 0) & (x * x + y * y < 3.8025f) & (z < 3.35f);
    bool floor = (vz < 0) & !top & (z < 0.35f);
    float plane = top ? 3.35f : 0.35f;
    bool bounce = top | floor;
    p->x = x;
    p->y = y;
    p->z = bounce ? plane + 0.75f * (plane - z) : z;
    p->vz = bounce ? -0.75f * vz : vz;
}

void particleStep(TPARTICLE* p, float s) { step(p, s); }

void particleBirth(TPARTICLE* p, float tb) {
    p->x = 0;
    p->y = 0;
    p->z = 3;
    p->vz = 0.7f + (rand() & 4095) * 0.3f / 4096;
    float angle = (rand() & 4095) * 2.0f * (float)M_PI / 4096;
    p->vx = 0.4f * cosf(angle);
    p->vy = 0.4f * sinf(angle);
    float k = (float)(sin(0.5 * tb) + sin(1.31 * tb));
    float speed = (0.1f * k + 0.8f) * 8;
    p->vx *= speed;
    p->vy *= speed;
    p->vz *= speed;
    p->life = 1.0f;
    p->active = 1;
}

// The view's rotation, its sines and cosines worked out once per frame.
struct TVIEW {
    float ca, sa, cb, sb, cg, sg;
};

static TVIEW viewOf(float alpha, float beta, float gamma) {
    return {cosf(alpha), sinf(alpha), cosf(beta), sinf(beta), cosf(gamma), sinf(gamma)};
}

// Rotates a particle by the view and projects it; 0 at depth 0, where nothing is drawn.
static int project(const TVIEW& v, const TPARTICLE* p, int dxs, int dys, int* sx, int* sy) {
    float y1 = p->y * v.ca - p->z * v.sa;
    float z1 = p->y * v.sa + p->z * v.ca;
    float x2 = p->x * v.cb + z1 * v.sb;
    float z2 = z1 * v.cb - p->x * v.sb;
    float x3 = x2 * v.cg - y1 * v.sg;
    float y3 = x2 * v.sg + y1 * v.cg;
    float d = z2 + 20;
    if (d == 0) return 0;
    *sx = (int)(dxs + x3 * 100 / d);
    *sy = (int)(dys - y3 * 100 / d);
    return 1;
}

int particleProject(const TPARTICLE* p, float alpha, float beta, float gamma, int dxs, int dys, int* sx, int* sy) {
    return project(viewOf(alpha, beta, gamma), p, dxs, dys, sx, sy);
}

// The frame's simulation: slices of at most MIN_DELTA_T, each stepping every live particle
// and then giving birth in the lowest free records. A particle's steps depend on nothing but
// itself, so each is taken through all the frame's slices at once (its record read and
// written once, not once a slice); the births come after, slice by slice, into the records
// free at that slice, exactly as a slice-by-slice pass over the array would give them.
static std::vector<float> sliceLength;
static std::vector<std::pair<int, float>> births;  // slice, age at the end of that slice
static std::vector<int> freeAtStart;  // records without a particle as the frame began
using TSLOTQUEUE = std::priority_queue<std::pair<int, int>, std::vector<std::pair<int, int>>, std::greater<>>;

// Steps `p` through slices from..end; returns the slice it died in, or -1.
static int flight(TPARTICLE* p, int from) {
    TPARTICLE q = *p;
    const int end = (int)sliceLength.size();
    int died = -1;
    for (int k = from; k < end; k++) {
        step(&q, sliceLength[(size_t)k]);
        if (!q.active) {
            died = k;
            break;
        }
    }
    *p = q;
    return died;
}

static void simulate(float t) {
    // A particle lives twelve seconds, so a longer gap (the page away for a while with its
    // clock running) leaves the same scene as twelve seconds of it; simulating all of it
    // would hold the program for minutes, and past about 18 hours the float countdown would
    // never reach 0.
    float remaining = dt < PARTICLE_LIFETIME ? dt : PARTICLE_LIFETIME;
    sliceLength.clear();
    births.clear();
    while (remaining > 0) {
        float s = remaining < MIN_DELTA_T ? remaining : MIN_DELTA_T;
        min_age += s;
        while (min_age >= BIRTH_INTERVAL) {
            min_age -= BIRTH_INTERVAL;
            births.emplace_back((int)sliceLength.size(), min_age);
        }
        sliceLength.push_back(s);
        remaining -= s;
    }
    // Records free from the start, in order, and those that come free, by the slice they
    // died in; a birth takes the lowest of them.
    freeAtStart.clear();
    TSLOTQUEUE dead;
    for (int i = 0; i < MAX_PARTICLES; i++) {
        TPARTICLE* p = &particles[i];
        if (!p->active) {
            freeAtStart.push_back(i);
            continue;
        }
        int died = flight(p, 0);
        if (died >= 0) dead.emplace(died, i);
    }
    size_t next = 0;
    std::priority_queue<int, std::vector<int>, std::greater<>> freed;  // the lowest first
    for (const auto& [slice, age] : births) {
        while (!dead.empty() && dead.top().first <= slice) {
            freed.push(dead.top().second);
            dead.pop();
        }
        bool fromStart = next < freeAtStart.size() && (freed.empty() || freeAtStart[next] < freed.top());
        if (!fromStart && freed.empty()) continue;  // no room: the birth is lost
        int i = fromStart ? freeAtStart[next] : freed.top();
        TPARTICLE* p = &particles[i];
        particleBirth(p, t + age);
        step(p, age);
        if (!p->active) continue;  // its record stays the lowest free one
        if (fromStart)
            next++;
        else
            freed.pop();
        int died = flight(p, slice + 1);
        if (died >= 0) dead.emplace(died, i);
    }
}

void particlesFrame(TFRAME* canvas) {
    if (!particles || !canvas) return;
    t_64 = particlesCounter();
    float t = (float)(t_64 - t0_64) * Resolution;
    dt = t - t_old;
    t_old = t;
    float a = t * 10 * (float)M_PI / 180;
    ypos = -15 * cosf(a) + 2 * cosf(0.0506145f * t);
    zpos = 4 + 2 * cosf(0.0855211f * t);
    lClearFrame(canvas);
    if (dt > 0) simulate(t);
    // The view's three angles, once per frame.
    const TVIEW view = viewOf(-1.850049f, ypos * (float)M_PI / 90, zpos * (float)M_PI / 90);
    for (int i = 0; i < MAX_PARTICLES; i++) {
        int x, y;
        if (particles[i].active && project(view, &particles[i], destx, desty, &x, &y)) lSetPixel(canvas, x, y, 1);
    }
}

void renderParticles(TTWA*, TFRAME* canvas) { particlesFrame(canvas); }

int displayInput_Particles(TTWA* ttwa, int key) {
    if (key != 't') return handleCommonKeys(ttwa, key);
    if (!particles) return 0;
    for (int i = 0; i < MAX_PARTICLES; i++) particles[i].active = 0;
    particlesRestartClock();
    return 0;
}
