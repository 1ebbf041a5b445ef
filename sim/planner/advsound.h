// The adventure sound script in the flight: its parsing from the open
// resource files and the in-flight client that runs it.
#pragma once
#include <cstdint>

struct LoopClient;

// Parses resource 1901 of the open resource files (the script file `name`);
// false (logged naming it) when it is missing or malformed.
bool RegisterAdvSoundScript(int slot, const char* name);

// The script's areas drawn into the 3D view after the scene while the
// markers are switched on: red while the aircraft is inside, green outside.
void AdvDrawMarkers();

// The in-flight mode's second "SoundManager" client: its frame runs the script.
int16_t SoundScriptClientEnter(LoopClient* client);
int16_t SoundScriptClientFrame(LoopClient* client);
int16_t SoundScriptClientExit(LoopClient* client);
