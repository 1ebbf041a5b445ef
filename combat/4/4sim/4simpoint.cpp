/*
 * Holds the fixed table of contact point types, fills its handler column and finds entries by
 * name. Lookups return pointers into the table itself, so handlers installed later are seen
 * through pointers handed out before.
 */
#include "4sim/4simpoint.h"

#include <cstring>

// An entry without a handler only pushes out.
SimpointType SimpointTypes[kSimpointTypeCount] = {
    {"SIMPOINT_STOMACH", SIMPOINT_KIND_HULL, 20.0, nullptr},
    {"SIMPOINT_BACK", SIMPOINT_KIND_HULL, 20.0, nullptr},
    {"SIMPOINT_LEFT_WING", SIMPOINT_KIND_HULL, 20.0, nullptr},
    {"SIMPOINT_RIGHT_WING", SIMPOINT_KIND_HULL, 20.0, nullptr},
    {"SIMPOINT_LEFT_FIN", SIMPOINT_KIND_HULL, 20.0, nullptr},
    {"SIMPOINT_RIGHT_FIN", SIMPOINT_KIND_HULL, 20.0, nullptr},
    {"SIMPOINT_TAIL_FIN", SIMPOINT_KIND_HULL, 20.0, nullptr},
    {"SIMPOINT_LEFT_ENGINE", SIMPOINT_KIND_HULL, 20.0, nullptr},
    {"SIMPOINT_RIGHT_ENGINE", SIMPOINT_KIND_HULL, 20.0, nullptr},
    {"SIMPOINT_NOSE_WHEEL", SIMPOINT_KIND_NOSE_WHEEL, 20.0, nullptr},
    {"SIMPOINT_LEFT_WHEEL", SIMPOINT_KIND_LEFT_WHEEL, 20.0, nullptr},
    {"SIMPOINT_RIGHT_WHEEL", SIMPOINT_KIND_RIGHT_WHEEL, 20.0, nullptr},
    {"SIMPOINT_FOOT", SIMPOINT_KIND_HULL, 20.0, nullptr},
    {"SIMPOINT_ROTOR", SIMPOINT_KIND_ROTOR, 20.0, nullptr},
};

void SimpointHandlersInstall(const SimpointHandler (&handlers)[kSimpointTypeCount]) {
  // Handlers are matched by position, so the caller's array must follow the order of the table
  // above. The whole column is replaced: a null in the array removes a handler set earlier.
  for (int i = 0; i < kSimpointTypeCount; ++i) SimpointTypes[i].handler = handlers[i];
}

const SimpointType* SimpointTypeFind(const char* name) {
  // strcmp needs a real string, so the name must not be null.
  for (const SimpointType& t : SimpointTypes)
    if (std::strcmp(t.name, name) == 0) return &t;
  return nullptr;
}
