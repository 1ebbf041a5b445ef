// Two small tasks of every scene: the blackout and redout overlay, which
// closes in from the screen's corners with a dithered edge in blocks of
// 16 x 8 pixels as the pilot pulls too many g, and the CD music task, which
// asks for the next music track when a scene starts.
#pragma once
#include <cstdint>

struct Task;

void TunnelVisionInit(Task* task);
void TunnelVisionSet(int32_t red, int32_t green, double progress, int32_t blue);
void TunnelVisionDraw(Task* task);
// The drawing itself, into any 16-bit picture; progress is set to 0 after.
void TunnelVisionDrawInto(uint16_t* pixels, int width, int height, int pitch, uint16_t colour);
double TunnelVisionProgress();

void CdMusicTaskInit(Task* task);
// The index of the last track played (-1 before the first scene).
int32_t CdMusicLastIndex();
void CdMusicReset();

uint32_t Milliseconds();

// The source of the overlay's noise (values 0..32767); null: the run-time
// generator. Tests give their own so that pictures do not depend on it.
using TunnelRandomFn = int32_t (*)();
void TunnelVisionSetRandom(TunnelRandomFn random);
// Frees the block table and forgets the cached size. For tests.
void TunnelVisionReset();
