// The adventure designer: the "Adventure Designer" mode that turns the
// flight in progress into an adventure file, with a file name and up to four
// scheduled system failures. The in-flight map pushes it.
#pragma once
#include <cstddef>
#include <cstdint>

struct LoopMode;
struct PlaneComponent;

// Resources of "rdesignr.res".
constexpr uint16_t kDesignerFields = 535;   // items 0-4: the five text fields' rectangles
constexpr uint16_t kDesignerPicture = 536;  // item 0: the designer's picture
constexpr uint16_t kDesignerPlaces = 537;   // item 0 Save, 1 Cancel
constexpr uint16_t kDesignerTexts = 538;    // the two buttons' labels

void AdventureDesignerPush();
LoopMode* AdventureDesignerMode();

// The file a typed name is saved as: upper case, ".ADV" appended unless it
// holds it already.
void AdventureDesignerFileName(const char* typed, char* out, size_t size);
// Schedules the failures of the four fields (item 0 a part of type 3, 1 an
// engine, 2 a part of type 5, 3 the electrics: "<time> <number>", the number
// 0 when missing), in the order items 0, 3, 2, 1; empty fields schedule
// nothing. Returns the count scheduled.
using DesignerFailFn = void (*)(PlaneComponent* plane, uint8_t kind, int32_t number, float time);
int AdventureDesignerSchedule(PlaneComponent* plane, const char* const fields[4], DesignerFailFn fail);
// Save: the failures scheduled on the player's aircraft, then the adventure
// written under the name; false (logged) when it cannot be written.
bool AdventureDesignerSaveAs(const char* typed, const char* const fields[4]);
