// The player's aircraft in an adventure file: its motion, the flight model's
// dynamic state, each part's state and the pilot's controls, as blocks most of
// which carry their byte length.
#pragma once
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

// The avionics block that ends the aircraft's block: the avionics give their
// writer and reader (each false on a failed or short block); with none given
// the block is empty.
using PlaneStateAvionicsIo = bool (*)(std::FILE* file, WorldObject* aircraft);
void PlaneStateSetAvionicsIo(PlaneStateAvionicsIo save, PlaneStateAvionicsIo load);
