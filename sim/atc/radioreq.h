// The controllers' requests: per-aircraft request bits, a table of events by
// phase, and the arbitration that picks the next event the channel can carry
// and runs it as an exchange (say it, wait for the answer, apply it).
#pragma once
#include <cstdint>

class RadioAgent;
struct RadioChannel;
struct RadioRequestState;
struct ScheduledStep;

// Steps: 1 check (non-zero: now), 2 speak, 3 heard, 4 done.
using RadioRequestHandler = int32_t (*)(RadioRequestState* client, int32_t step);

struct RadioRequestEntry {
  int32_t mask = 0;
  int32_t phase = 0;
  RadioRequestHandler handler = nullptr;  // null ends the table
};

struct ControllerHead {
  RadioAgent* agent = nullptr;
  const RadioRequestEntry* table = nullptr;
  int32_t phaseMask = 0;
  RadioRequestState* clients = nullptr;
  RadioChannel* channel = nullptr;
};

struct RadioRequestState {
  ControllerHead* controller = nullptr;
  RadioRequestState* next = nullptr;
  RadioAgent* aircraft = nullptr;
  void* own = nullptr;
  uint16_t pending = 0;
  uint16_t held = 0;
  uint16_t answered = 0;
  uint8_t current = 255;
  uint8_t enabled = 0;
};

bool AiRadioRequest(RadioRequestState* client, uint16_t bits);
RadioRequestState* AiRadioClearRequest(RadioRequestState* client, uint16_t bits);
int32_t AiRadioArbitrate(ScheduledStep* step);
int32_t AiRadioExchange(ScheduledStep* step);
