// The decode stage: an entry's sound read in order from its start or from a sought frame,
// decoded from a file with libsndfile or generated for the demo's entries.
#pragma once
#include <cstdint>
#include <string>

#include "host/playlist.h"

constexpr int HOST_WINDOW = 1152;  // samples per channel handed to the analysis

struct TSOURCE;

// Opens the entry's sound at its first frame; null (and *error) when a decodable file no
// longer opens.
TSOURCE* host_sourceOpen(const THOSTENTRY& entry, std::string* error);
void host_sourceClose(TSOURCE* src);

// Frames per second of the sound, and its length in frames.
int host_sourceRate(const TSOURCE* src);
int64_t host_sourceFrames(const TSOURCE* src);

// Moves the read position to `frame` (clamped to the sound). False when the file refuses.
bool host_sourceSeek(TSOURCE* src, int64_t frame);

// Reads up to `frames` frames from the read position, channel 0 into `left` and channel 1
// into `right` (-1..1; a mono sound gives both alike). Returns the frames read: fewer at
// the end of the sound, 0 past it or on a read error.
int host_sourceRead(TSOURCE* src, float* left, float* right, int frames);

// Generated sound alone: `count` samples per channel from sample index `first`. Any
// stretch can be made without the ones before it, so a seek costs nothing.
void host_generate(const THOSTENTRY& entry, int64_t first, int count, float* ch0, float* ch1);
