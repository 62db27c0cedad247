// The bus side: follows one MPRIS player on the session bus on a thread of its own, keeps
// the bridge's record current and carries out the bridge's commands.
#pragma once
#include <string>

#include "mpris/bridge.h"

struct TMPRISCLIENT;

// Starts following: the player named `wanted` (the part after "org.mpris.MediaPlayer2.",
// which also matches its ".instance..." names), else the one playing, else the first.
// The bus is the session bus of the environment; while it cannot be reached the client
// keeps trying. Installs itself as the bridge's `send`. Null when the thread cannot start.
TMPRISCLIENT* mpris_clientStart(TBRIDGE* bridge, const std::string& wanted);
// Stops the thread and closes the bus; the bridge's `send` is removed first.
void mpris_clientStop(TMPRISCLIENT* client);

// The bridge's `send`: queues the command for the bus thread and waits for it (bounded).
bool mpris_clientSend(void* client, const TMPRISCOMMAND& command);

// The wanted name matches a bus name: "org.mpris.MediaPlayer2." + wanted, or that followed
// by "." and more (a player's instance names). An empty `wanted` matches every player.
bool mpris_nameMatches(const std::string& busName, const std::string& wanted);
