// The player's aircraft in an adventure file: its motion, the flight model's
// dynamic state, each part's state and the pilot's controls, as blocks most of
// which carry their byte length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct PlaneComponent;
struct WorldObject;
struct AcModelState;
struct ObjPosStatic;

// Each false when a write fails (the error is logged naming `name`).
bool PlaneStateSave(std::FILE* file, PlaneComponent* plane, const char* name = nullptr);
// Reads everything first and changes nothing unless the whole block reads
// back; false (logged naming `name`) on a short or damaged block.
bool PlaneStateLoad(std::FILE* file, PlaneComponent* plane, const char* name = nullptr);

// The avionics block that ends the aircraft's block: the avionics give its
// writer (false on a failed write), its size, and the taking of a block read
// whole before the aircraft is changed (false when they refuse it); with none
// given the block is empty.
using PlaneStateAvionicsSave = bool (*)(std::FILE* file, WorldObject* aircraft);
using PlaneStateAvionicsTake = bool (*)(const uint8_t* block, size_t size, WorldObject* aircraft);
void PlaneStateSetAvionicsIo(PlaneStateAvionicsSave save, size_t size, PlaneStateAvionicsTake take);
