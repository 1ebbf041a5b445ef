// The view controls: per-mode view-input records turned by the keypad, the
// joystick and the zoom keys, and the global hot keys of every loop mode.
#pragma once
#include <cstdint>

struct ViewInputRecord {
  int32_t kind;  // which triples are summed: 1 snap, 2 pan and stick, 4 frame, 8 look
  float matrix[3][3];
  int16_t snap[3];
  int16_t pan[3];
  int16_t frame[3];
  int16_t look[3];
  int16_t stick[3];
};

// Held-key flags: 0 keypad 4, 1 keypad 6, 2 keypad 8, 3 keypad 2, 4 zoom in, 5 zoom out.
constexpr int kViewFlags = 6;
int32_t ViewFlag(int index);

void ViewKeysInstall();
void ViewKeysRemove();
void ViewInputSelect(ViewInputRecord* record);
ViewInputRecord* ViewInputCurrent();
// This frame's view deltas (the first stays 0); builds the current record's matrix.
void ViewInputApply(int16_t deltas[3]);
void ViewInputClear(int16_t angles[3]);
// Sets every record's matrix from its angles (for records filled by hand).
void ViewInputBuildMatrix(ViewInputRecord* record);

// The global Ctrl+Alt+q key (installed by the shell with mask 0xffff): with
// "cs_shot" defined, the viewer's transform (matrix then position, 48 bytes of
// floats) over the start of the canvas's pixels, then a PCX shot "a2qa".
bool ViewHotKeyShotPcx(uint16_t key, uint32_t context, void* data);
