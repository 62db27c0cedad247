// The stand-in player's playlist: entries, M3U reading and writing, the demo list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// How an entry that is not a decodable file sounds.
enum TSOUNDKIND { SOUND_TONE, SOUND_CHORD, SOUND_NOISE, SOUND_SILENCE, SOUND_ARPEGGIO, SOUND_SWEEP };

struct THOSTENTRY {
    std::string path;  // as the playlist names it (resolved when it is a local file)
    std::string title;
    int lengthS = 0;  // track length in seconds
    int64_t lengthMs = 0;  // exact length of a decoded file; 0: lengthS
    int sampleRate = 44100;  // Hz
    int bitRate = 192;  // kbit/s
    int channels = 2;
    int decodable = 0;  // 1: a file libsndfile opened; else generated sound
    TSOUNDKIND sound = SOUND_ARPEGGIO;
    int toneHz = 0;  // pitch of a generated tone or chord root; 0: from the path
};

// How a playlist treats entries that name no decodable file.
enum TM3UMODE {
    M3U_FILES,  // a user's playlist: such entries are reported and skipped
    M3U_DEMO,  // a demo playlist: an entry with an #EXTINF length that names no file
    // plays as generated sound of that length
};

// Parses M3U text. `baseDir` resolves relative paths. "#EXTINF:s,title" gives the next
// entry's title (and, for generated sound, its length); "#EXTGEN:rate,kbps,channels,
// sound[,hz]" its generated-sound details (sound: tone, chord, noise, silence, arpeggio,
// sweep). Entries that cannot be played are reported on `errors` and skipped.
std::vector<THOSTENTRY> host_parseM3U(const std::string& text, const std::string& baseDir,
                                      std::vector<std::string>* errors, TM3UMODE mode);

// Reads an M3U file; false (with a line on `errors`) when it cannot be read.
bool host_loadM3U(const std::string& path, std::vector<THOSTENTRY>* out, std::vector<std::string>* errors,
                  TM3UMODE mode);

// Makes an entry for an audio file that libsndfile decodes, with its own rate, channels,
// length and bit rate. False (with *error) for anything else: a missing path, a folder,
// a URL, a file that does not decode.
bool host_entryFromPath(const std::string& path, THOSTENTRY* out, std::string* error);

// Adds what one command-line argument names: an audio file, a playlist (.m3u, .m3u8), or a
// folder searched recursively for audio files in sorted path order (other files there are
// passed over; those named like audio but not decoding are reported). Problems go on
// `errors`, one line each.
void host_addArgument(const std::string& path, std::vector<THOSTENTRY>* out, std::vector<std::string>* errors);

// Writes entries as extended M3U ("#EXTM3U", then "#EXTINF:length,title" and the path),
// lines ended by CRLF. Replaces the file through a temporary one. False on failure.
bool host_saveM3U(const std::string& path, const std::vector<THOSTENTRY>& entries);

// The built-in demo playlist.
std::vector<THOSTENTRY> host_demoPlaylist();
