// Explosions and hits as clouds of fire particles. Each explosion is a task
// of its own that moves its particles every tick and draws them as scaled
// sprites cut from four 64 x 64 fire pictures; six types differ in spread,
// rise, damping, picture and whether particles come in trailing clusters.
// Main thread only, in task callbacks.
#pragma once
#include <cstdint>

#include "0math/0math.h"

struct Task;

constexpr int kFireFileSize = 17184;  // 32 header, 768 palette, 4 x 4096 pictures
constexpr int kFireParticlesMax = 400;

struct FireParticle {
  Vec offset;    // from the fireball's centre
  Vec velocity;  // per tick
  double age, ageRate, rise, damping, size;
  int32_t life, frameOffset, picture;
};

struct Fireball {
  int32_t type, count, sortByDepth, ageFrames, lowBurst;
  FireParticle* particles;
};

// Reads directory + "FIREBALL.RAW" (a missing or short file is the file
// layer's fatal error); the first call of the run also makes the direction table.
void FireballsLoad(const char* directory);
void FireballsRelease();
void FireballColoursBuild();
// One explosion of `type` (0..5; another is fatal) and size in world units at
// `position`, a child of the creator's parent. Null when the size is below 10.
Task* FireballCreate(Task* creator, const Vec& position, int32_t type, double size);
void FireballSetTransparent(int32_t on);

void FireballTaskInit(Task* task);
void FireballRun(Task* task);
void FireballDraw(Task* task);
void FireballFree(Task* task);

// The fire pictures' data (palette at 32, pictures from 800), for tests.
const uint8_t* FireballPictures();
