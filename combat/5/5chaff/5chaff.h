// Chaff: a radar decoy an aircraft releases. It falls with a little drag,
// trails, shows a radar signature and no infra-red one, and ends after 61
// runs.
#pragma once
#include <cstdint>

#include "0math/0math.h"

struct Task;

struct ChaffData {
  int32_t life;             // runs left, 60 at release
  double signature[10];     // [0] radar 1.0, [1] infra-red 0.0
  int32_t groundHeight;
  Task* trail;
};

// Releases a cloud at `position`, leaving at `velocity` less 300 km/h along `direction`.
Task* ChaffRelease(const Vec& position, const Vec& velocity, const Vec& direction);
void ChaffCreate(Task* task);
void ChaffRun(Task* task);
const double* ChaffSignature(Task* task);
// The release from an aircraft: at its position and velocity, against its forward axis.
void ChaffReleaseFrom(Task* aircraft);
void ChaffTaskTypesInstall();
