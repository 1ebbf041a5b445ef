// Developer aids for the flight model: a trace of the forces of one sub-step
// and a rebuild of the aircraft from an edited model file. Both switches start
// off and no control of the program turns them on.
#pragma once
#include <cstdint>

#include "m3d/m3.h"

struct AcModelState;

struct FmDebugForce {
  m3_vector force;  // body axes
  m3_vector arm;    // from the centre of mass, body axes
  int32_t colour;
  AcModelState* state;
  FmDebugForce* next;
};

// Colour given to the trace records added from now on.
void FmDebugSetColour(int32_t colour);
// Records the force when the trace switch is on; otherwise does nothing.
void FmDebugAddForce(AcModelState* state, const m3_vector* arm, const m3_vector* force);
bool FmDebugReloadPending();

// The switches and the trace, for the flight model's own tests: the program
// never sets them.
uint8_t* FmDebugFlags();      // bit 0: force trace
uint8_t* FmDebugReloadFlag();  // non-zero: reload on the next sub-step
const FmDebugForce* FmDebugTrace();
void FmDebugTraceClear();
