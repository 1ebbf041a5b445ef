// Pause lengths per voice and pause id, read from "timing.txt". A grammar names
// a pause id (a place in the grammar); each voice has its own length for it.
#pragma once

#include <cstdint>

namespace engspkr {

inline constexpr int kTimingVoices = 15;    // voices 0 to 14
inline constexpr int kTimingPauseIds = 301; // pause ids 0 to 300

extern int16_t timing_data[kTimingVoices][kTimingPauseIds];
extern bool bTimingsLoaded;

// Length of a pause for a voice; the first call of the process loads the table.
// Voices or ids outside the table give 0.
int16_t get_timing_data(int32_t pauseId, int32_t voice);

// Reloads the table from "timing.txt" in the current directory; 0 when the
// file cannot be opened (the table is then left as it was).
int LoadTimingData();
int LoadTimingDataFrom(const char* path);

// Empties the table and forgets the automatic load (library load state).
void ResetTimingData();

}  // namespace engspkr
