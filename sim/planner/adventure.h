// Adventures: prepared flights kept as "*.adv" files (the flight plan, the
// aircraft type, the world conditions and the aircraft's whole state), the
// "Adventures" screen that lists the region's adventures with their
// descriptions, and the selection that forces nine game options for the
// adventure flight.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct LoopMode;

constexpr int kAdvNameSize = 64;
constexpr int kAdvPlaneSize = 32;

// Resources of "radvntur.res".
constexpr uint16_t kAdvBackground = 535;  // item 0: the screen's picture
constexpr uint16_t kAdvPlaces = 536;      // 0 previous, 1 next, 2 start, 3 back
constexpr uint16_t kAdvTexts = 539;       // 0 next, 1 previous, 2 start, 3 back

void AdventuresPush();
// Makes a file (looked for in the region's `directory`, then the program's
// directory) the adventure of the next flight.
void AdventureSelect(const char* name, const char* directory);
bool AdventureIsActive();
// At flight start, once the player's aircraft exists.
void AdventureBegin();
// At the in-flight mode's exit: the forced options come back.
void AdventureEnd();
// Reads an adventure file; a file that cannot be opened is fatal.
void AdventureLoad(const char* name, const char* directory, bool withState);
// Writes the current flight as an adventure file; false (logged) when it
// cannot be written.
bool AdventureSaveState(const char* name);

// The "*.adv" files of the region's "adv" directory and the program's
// directory, in enumeration order; names of 64 characters or more are left
// out (logged).
int AdventureListBuild();
// The description beside an adventure ("trip.adv": "trip.txt"): the title
// (the adventure's name without one) and the body's lines; the line count.
int AdventureReadInfo(const char* name, std::string* title, std::vector<std::string>* lines);
// The script's resource file: the name up to its first "." and ".res".
std::string AdventureScriptName(const char* name);

// The screen's list and selection (tests, the designer).
int AdventureCount();
int AdventureCurrentIndex();
const char* AdventureListName(int index);
void AdventureNext();
void AdventurePrev();
void AdventureStart();
const char* AdventureSelectedName();
LoopMode* AdventuresMode();
// Back to the state at program start (tests).
void AdventureReset();
