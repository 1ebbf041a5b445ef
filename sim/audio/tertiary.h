// The engines of the traffic around the player: the tertiary sound table
// (resource 27039 of "tertsnds.res"), which gives each aircraft model its
// engine loops, references and volumes and a one-shot event sample, and the
// engine speed's pitch and loudness.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kTertiaryTableId = 27039;

struct TertiaryHeader {
  int32_t reference = 0;
  float pitch = 0;
  int32_t twinReference1 = 0;
  float twinPitch1 = 0;
  int32_t twinReference2 = 0;
  float twinPitch2 = 0;
};

// One record as stored: with `defaults` set it carries no data of its own.
struct TertiaryRecord {
  int32_t model = 0;
  int16_t twin = 0;
  int16_t defaults = 0;
  int16_t outside = 0, outside2 = 0, close = 0;
  int32_t reference1 = 0, reference2 = 0;
  float pitch1 = 0, pitch2 = 0;
  int32_t quietest = 0, loudest = 0;
  int16_t event = 0;
};

// A model's sounds with the defaults applied.
struct TertiarySoundEntry {
  int32_t model = 0;
  int32_t twin = 0;
  int16_t outside = 0, outside2 = 0, close = 0;
  int32_t reference1 = 0;
  float pitch1 = 0;
  int32_t reference2 = 0;
  float pitch2 = 0;
  int32_t quietest = 0, loudest = 0;
  int16_t event = 0;
};

// Reads a table field by field against its size; false with `error` set
// when it is cut short or has no end mark.
bool TertiaryTableParse(const uint8_t* data, uint32_t size, TertiaryHeader* header,
                        std::vector<TertiaryRecord>* records, std::string* error);
std::vector<uint8_t> TertiaryTableWrite(const TertiaryHeader& header, const std::vector<TertiaryRecord>& records);
TertiarySoundEntry TertiaryEntryOf(const TertiaryHeader& header, const TertiaryRecord& record);

// An engine speed's frequency factor (10000 = the sample's own rate) and
// volume for one loop: the speed is held between idle and full power for
// the loudness, and raised to idle for the pitch.
void TertiaryPitchAndVolume(float speed, int32_t reference, float pitch, int32_t idle, int32_t full,
                            int32_t quietest, int32_t loudest, int32_t* frequencyFactor, int32_t* volume);
