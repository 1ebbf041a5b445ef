// The marquee: the closed-caption band across the top of the in-flight
// screen. Spoken radio messages arrive word by word through the text
// callback and scroll from right to left in step with the speech.
#pragma once
#include <cstdint>
#include <string>

struct LoopClient;

// One word's place in a message's text and the time it is spoken.
struct MarqueeTiming {
  int32_t offset;  // into the text
  int32_t time;    // milliseconds
};

int16_t MarqueeEnter(LoopClient* client);
int16_t MarqueeDraw(LoopClient* client);
int16_t MarqueeExit(LoopClient* client);

// The text callback: message id, position in milliseconds (negative ends the
// message, -2 when the speech ended early), the text and its word timings.
void MarqueeRadioText(int32_t id, int32_t position, const char* text, const MarqueeTiming* timings,
                      int32_t count);
// The band's height while it shows a message (words on it), else 0.
int MarqueeGetHeight();
double MathSign(double value);

// The band's state (tests and the trace): speed in pixels per second, the
// words on the band, the x of the first word.
float MarqueeSpeed();
int MarqueeWordCount();
std::string MarqueeWordText(int index);
float MarqueeOffset();
bool MarqueeActive();
// Starts the band of a given width with a given measure of text (tests:
// no font needed); a null measure measures in font 409.
void MarqueeStartWith(int bandWidth, int (*measure)(const char* text));
void MarqueeStep(double seconds);  // one frame's scrolling and feeding, without drawing
void MarqueeStop();

// The flight sound manager's text callback (registered while the band is on).
using VoiceTextCallback = void (*)(int32_t id, int32_t position, const char* text,
                                   const MarqueeTiming* timings, int32_t count);
void VoiceSetTextCallback(VoiceTextCallback callback);
