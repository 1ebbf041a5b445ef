// The airport screen: everything that starts at the current airport, in the
// art of the airport's kind, with its sign.
#pragma once
#include <cstdint>

struct LoopMode;

// Resources of "bgair.res" and "smair.res".
constexpr uint16_t kAirportArtA = 800;     // item 0: a background
constexpr uint16_t kAirportArtB = 801;     // item 0: the other background
constexpr uint16_t kAirportPlaces = 802;   // button places (x, y) by item
constexpr uint16_t kAirportFaces = 803;    // faces; item 15: the sign's place

struct AirportArt {
  const char* file;   // "bgair" or "smair"
  uint16_t background;
  uint16_t quickFace;
};
// The art of an airport kind; kinds above 11 keep `kept`.
AirportArt AirportArtForKind(int kind, const AirportArt& kept);

// Chooses the big art (or the small) and pushes the screen.
void AirportScreenPush(bool big);
// The screen's mode with the art chosen (for placing it under another).
LoopMode* AirportScreenMode(bool big);
const AirportArt& AirportScreenArt();
