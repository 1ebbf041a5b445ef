// The flight status boxes: short messages in a translucent box over the
// picture (the file wait, and the parked-aircraft reminders), and the
// translucency table they are filled through.
#pragma once
#include <cstdint>
#include <string>

struct LoopClient;
struct WorldObject;

int16_t BoxFrame(LoopClient* client);
// The rules of one frame from their conditions; returns the item drawn (0 none).
int BoxFrameWith(bool fileWait, bool viewingPlayer, bool parkedRunning, bool needsStart);
void BoxDrawMessage(const char* text, float x, float y);
void FlightTextInitColors(int keep);
// The translucency table (for tests): 256 bytes in 8-bit modes, 1024 in 15/16-bit ones.
const uint8_t* FlightTextTable(int* size);
void BoxReset();
// Item `item` of the text resource 413 ("" when it is missing).
std::string BoxText(int item);

// The parked-aircraft states of the player's aircraft.
bool PlaneParkedWithEngineRunning(WorldObject* plane);
bool PlaneNeedsEngineStart(WorldObject* plane);
