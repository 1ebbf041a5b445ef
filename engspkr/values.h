// The value speakers: altitude, heading, frequency, runway, place, aircraft,
// type, facility and distance. Each works on the current token of the frame,
// appends its entries and consumes what it speaks. Those that return bool give
// false when a check failed (the grammar then ends the message).
#pragma once

#include <cstdint>

namespace engspkr {

bool DoAltitude();
bool DOHEADING();
bool DOHEADING10();
bool DOHEADINGAT();
bool DoFrequency(int32_t voice);
// A 1006 value (MHz x 40) as MHz with three decimals, as "%3.3f" of value / 40.0
// writes it; returns the length. text holds at least 16 characters.
int FrequencyText(int32_t value, char* text);
// runway: a RunwayEnd in live mode, the recorded pair in replay mode.
void DoRunway(intptr_t runway, bool placeholder, bool sayRunway);
bool DoPlace();
bool GetIdName();
// Stores the fragment written in *written when given.
bool GetTypeName(int32_t* written = nullptr);
// Writes the type of the current token's aircraft at the current output
// position without counting it or consuming; true when the voice has it.
bool GetTypeNameFromId();
// Starts the message over with the type of its first aircraft instead of the
// call-sign prefix: true when the voice has the type (one entry written, the
// token position moved to nextToken); otherwise the prefix, its first entry
// and the token position are put back as they were.
bool SpeakTypeFirst(int32_t nextToken);
bool GetDomainName();
void DoDistance(bool limit);
// a/an(article), a pause (when pauseId >= 0) and the type; the article turns
// into article + 1 when the type's text begins with a vowel sound.
bool DoArticleType(int32_t article, int32_t pauseId);

// Digit and letter fragments of a character.
inline constexpr int32_t kDigitBase = 4990;   // '0' -> 5038
inline constexpr int32_t kLetterBase = 4947;  // 'A' -> 5012

}  // namespace engspkr
