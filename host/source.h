// The decode stage: the audio window of an entry at a playback position, decoded from a
// file with libsndfile or generated for entries that are not files.
#pragma once
#include <cstdint>
#include <string>

#include "host/playlist.h"

constexpr int HOST_WINDOW = 1152;  // samples per channel handed to the analysis

struct TSOURCE;

// Opens the entry's sound; null (and *error) when a decodable file no longer opens.
TSOURCE* host_sourceOpen(const THOSTENTRY& entry, std::string* error);
void host_sourceClose(TSOURCE* src);

// Fills the HOST_WINDOW samples per channel (-1..1) that end at positionMs. Before the
// start, past the end or for silence: zeros. A mono entry fills both channels alike.
void host_sourceRead(TSOURCE* src, int positionMs, float out[2][HOST_WINDOW]);

// Generated sound alone: `count` samples per channel from sample index `first`.
void host_generate(const THOSTENTRY& entry, int64_t first, int count, float* ch0, float* ch1);
