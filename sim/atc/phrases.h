// Phrase builders: each appends one phrase to the transmission being built
// on a channel, its values in the units the voice translator reads.
#pragma once
#include <cstdint>

struct RadioChannel;
class RadioAgent;

int32_t PhraseFrequencyValue(double mhz);  // 25 kHz steps
int32_t PhraseHeadingValue(double degrees);
void PhraseFrequency(RadioChannel* channel, double mhz);                       // 1006
void PhraseContactFrequency(RadioChannel* channel, RadioAgent* controller);  // last token 140, 1006
void PhraseHeading(RadioChannel* channel, double degrees);                   // 95, 1007
void PhraseMaintain(RadioChannel* channel, double metres);                   // 119, 1000 feet
void PhraseStock(RadioChannel* channel, int32_t sentence);                   // 1021
