/*
 * Keeps the force trace as a linked list owned here, newest record first, beside the two switches
 * that callers read and set through pointers.
 */
#include "aircraft/fmdebug.h"

namespace {
uint8_t debug_flags = 0;
uint8_t reload_flag = 0;
int32_t trace_colour = 0;
FmDebugForce* trace_head = nullptr;
}  // namespace

void FmDebugSetColour(int32_t colour) { trace_colour = colour; }

void FmDebugAddForce(AcModelState* state, const m3_vector* arm, const m3_vector* force) {
  if ((debug_flags & 1) == 0) return;
  trace_head = new FmDebugForce{*force, *arm, trace_colour, state, trace_head};
}

bool FmDebugReloadPending() { return reload_flag != 0; }

uint8_t* FmDebugFlags() { return &debug_flags; }
uint8_t* FmDebugReloadFlag() { return &reload_flag; }
const FmDebugForce* FmDebugTrace() { return trace_head; }

void FmDebugTraceClear() {
  while (trace_head) {
    // The link is read before the record that holds it is deleted.
    FmDebugForce* next = trace_head->next;
    delete trace_head;
    trace_head = next;
  }
}
