// The stand-in player's playlist: entries, M3U reading and writing, the demo list.
#pragma once
#include <string>
#include <vector>

// How an entry that is not a decodable file sounds.
enum TSOUNDKIND { SOUND_TONE, SOUND_CHORD, SOUND_NOISE, SOUND_SILENCE, SOUND_ARPEGGIO };

struct THOSTENTRY {
    std::string path;       // as the playlist names it (resolved when it is a local file)
    std::string title;
    int lengthS = 0;        // track length in seconds
    int sampleRate = 44100; // Hz
    int bitRate = 192;      // kbit/s
    int channels = 2;
    int decodable = 0;      // 1: a file libsndfile opened; else generated sound
    TSOUNDKIND sound = SOUND_ARPEGGIO;
    int toneHz = 0;         // pitch of a generated tone or chord root; 0: from the path
};

// Parses M3U text. `baseDir` resolves relative paths of existing files. "#EXTINF:s,title"
// gives the next entry's length and title; "#EXTGEN:rate,kbps,channels,sound[,hz]" its
// generated-sound details (sound: tone, chord, noise, silence, arpeggio). An existing file
// that cannot be decoded is reported on `errors` and skipped.
std::vector<THOSTENTRY> host_parseM3U(const std::string& text, const std::string& baseDir,
                                      std::vector<std::string>* errors);

// Reads an M3U file; false (with a line on `errors`) when it cannot be read.
bool host_loadM3U(const std::string& path, std::vector<THOSTENTRY>* out, std::vector<std::string>* errors);

// Makes an entry for a bare path: a decodable file gives its own details; anything else
// is generated sound with a title from the name. False when the path is an existing file
// or folder that cannot be decoded (the error is in *error).
bool host_entryFromPath(const std::string& path, THOSTENTRY* out, std::string* error);

// Writes entries as extended M3U ("#EXTM3U", then "#EXTINF:length,title" and the path),
// lines ended by CRLF. Replaces the file through a temporary one. False on failure.
bool host_saveM3U(const std::string& path, const std::vector<THOSTENTRY>& entries);

// The built-in demo playlist.
std::vector<THOSTENTRY> host_demoPlaylist();
