/*
 * Turns frequencies, headings and heights into token ids with integer values and appends them to
 * the channel's transmission.
 */
#include "atc/phrases.h"

#include <cmath>

#include "atc/radio.h"
#include "atc/radioagent.h"

int32_t PhraseFrequencyValue(double mhz) { return static_cast<int32_t>(mhz * 40.0 + 0.5); }

int32_t PhraseHeadingValue(double degrees) {
  // Rounds before wrapping, so 359.7 becomes 0 and not 360. fmod keeps the sign, hence the
  // correction below.
  double h = std::fmod(degrees + 0.5, 360.0);
  if (h < 0.0) h += 360.0;
  return static_cast<int32_t>(h);
}

void PhraseFrequency(RadioChannel* c, double mhz) { RadioAddToken(c, 1006, PhraseFrequencyValue(mhz)); }

void PhraseContactFrequency(RadioChannel* c, RadioAgent* controller) {
  RadioTransmission* t = RadioBuilding(c);
  if (!t) return;
  // Only the id is replaced; the last token keeps its value.
  if (!t->tokens.empty()) t->tokens.back().id = 140;
  PhraseFrequency(c, RadioIsAgent(controller) ? controller->AgentGetFrequency() : 0.0);
}

void PhraseHeading(RadioChannel* c, double degrees) {
  RadioAddToken(c, 95, 0);
  RadioAddToken(c, 1007, PhraseHeadingValue(degrees));
}

void PhraseMaintain(RadioChannel* c, double metres) {
  RadioAddToken(c, 119, 0);
  RadioAddToken(c, 1000, static_cast<intptr_t>(std::lround(metres / 0.3048)));
}

void PhraseStock(RadioChannel* c, int32_t sentence) { RadioAddToken(c, 1021, sentence); }
