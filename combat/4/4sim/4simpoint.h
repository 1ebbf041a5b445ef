// The simpoint table: the kinds of contact point a plane type may name, each
// with its penetration for a full response and its contact handler.
#pragma once
#include <cstdint>

struct SimContactContext;  // what a contact handler is given
using SimpointHandler = void (*)(SimContactContext* context);
struct SimBody;
struct SimContactRecord;
struct Task;

enum SimpointKind : int32_t {
  SIMPOINT_KIND_HULL = 0,
  SIMPOINT_KIND_LEFT_WHEEL = 1,
  SIMPOINT_KIND_RIGHT_WHEEL = 2,
  SIMPOINT_KIND_NOSE_WHEEL = 3,
  SIMPOINT_KIND_ROTOR = 4,
};

struct SimpointType {
  char name[24];
  int32_t kind;
  double fullDepth;  // cm of penetration for the full response
  SimpointHandler handler;
};

constexpr int kSimpointTypeCount = 14;
// The names, kinds and depths are fixed; the handler column is filled by the
// aircraft module, whose state the handlers work on.
extern SimpointType SimpointTypes[kSimpointTypeCount];
void SimpointHandlersInstall(const SimpointHandler (&handlers)[kSimpointTypeCount]);

// Exact, case-sensitive lookup; null when the name is not in the table.
const SimpointType* SimpointTypeFind(const char* name);

// One contact point of a plane type, in the script's axes (x side, y back, z up).
struct SimContactPoint {
  const SimpointType* type;
  double x, y, z;
};

// What a contact handler is given: the point, its record (the response in body
// axes, which the handler may change), the body and the task.
struct SimContactContext {
  const SimContactPoint* point;
  SimContactRecord* record;
  SimBody* body;
  Task* task;
};
