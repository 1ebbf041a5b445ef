// The interface poll client that every screen and the in-flight mode run
// each frame: keyboard and mouse events, then the frame tick.
#pragma once
#include <cstdint>

struct LoopClient;

int16_t UiPollFrame(LoopClient* client);
// Frames polled so far (the trace's frame count).
uint64_t UiPollFrameCount();
