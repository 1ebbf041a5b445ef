// The mouse: its state (position, buttons, range, velocity), the queue of
// mouse records filled by the input sink, record callbacks, and the recording
// wrappers through which the interface reads the mouse.
#pragma once
#include <cstdint>

#include "gameshel/gameshel.h"  // MouseRecord

constexpr int kMouseQueueSize = 32;
constexpr int kMouseCallbackSlots = 16;
constexpr int kMouseRecordBytes = 16;

// Change bits of a MouseRecord.
constexpr uint8_t kMouseMotion = 0x01;
constexpr uint8_t kMouseLeftDown = 0x02;
constexpr uint8_t kMouseLeftUp = 0x04;
constexpr uint8_t kMouseRightDown = 0x08;
constexpr uint8_t kMouseRightUp = 0x10;
constexpr uint8_t kMouseMiddleDown = 0x20;
constexpr uint8_t kMouseMiddleUp = 0x40;

// Results.
constexpr int kMouseOk = 0;
constexpr int kMouseNotStarted = 1;
constexpr int kMouseNoEvent = 2;
constexpr int kMouseNoSlot = 3;
constexpr int kMouseBadId = 4;   // MouseUnsetCallback
constexpr int kMouseClamped = 4; // velocity

using MouseCallback = void (*)(const MouseRecord* record, void* data);
using MouseTimeSource = uint32_t (*)();

int MouseInit(int width, int height);
int MouseSetScreenSize(int width, int height);
int MouseGetPos(int16_t* x, int16_t* y);
int MousePutPos(int16_t x, int16_t y);
uint32_t MouseGetTime();
// Null restores the default: the game shell's clock, 0 without a shell.
void MouseSetTimeSource(MouseTimeSource source);
int MouseFlush();
int MousePeekEvent(MouseRecord* out);
int MouseNextEvent(MouseRecord* out);
int MouseSetCallback(MouseCallback function, void* data, int* id);
int MouseUnsetCallback(int id);
int MouseConstrain(int left, int top, int right, int bottom);
// 16.16 pixels per millisecond.
int MouseSetVelocity(int32_t vx, int32_t vy);
int MouseAddVelocity(int32_t dx, int32_t dy);
void MouseIntegrateVelocity();
// When clear, the mouse module makes no motion records of its own.
void MouseSetPostMotion(bool on);
bool MouseGetPostMotion();
// The buttons as last taken from a record or the input devices.
uint16_t MouseGetButtons();

// Appends a record of the window's messages: a full queue drops its oldest
// record. The record's position and buttons become the current ones and the
// callbacks are called with it.
void MouseQueueAppend(const MouseRecord& record);
bool MouseEventSignalled();

// Recorded forms: a recording keeps the values, a playback replaces them.
int MouseGetPosRecorded(int16_t* x, int16_t* y);
int MousePeekEventRecorded(MouseRecord* out);
int MouseNextEventRecorded(MouseRecord* out);

// The 16-byte little-endian form of a record, as recordings keep it.
void MouseRecordPack(const MouseRecord& record, uint8_t out[kMouseRecordBytes]);
MouseRecord MouseRecordUnpack(const uint8_t in[kMouseRecordBytes]);

// Back to the state before MouseInit: not started, queue empty, no callbacks,
// post-motion on, default time source (tests).
void MouseReset();
