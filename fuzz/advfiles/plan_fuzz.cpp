// A flight plan or the head of an adventure file from outside: the reader
// takes a count the block can hold or refuses the file, never reads a leg
// past the block, and what it read writes back to the bytes it came from.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "planner/fltplan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  for (bool withName : {true, false}) {
    std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    static PlanBlock plan;
    std::memset(&plan, 0, sizeof plan);
    const bool ok = PlanRead(f, withName, &plan, "fuzz");
    const long used = std::ftell(f);
    std::fclose(f);
    if (!ok) continue;
    if (!PlanCountValid(plan.legCount)) __builtin_trap();
    const int head = (withName ? kPlanNameSize : 0) + kPlanHeaderSize;
    // A whole plan writes back as read (names and texts as kept: cut at their field).
    if (used == head + plan.legCount * kPlanLegSize) {
      std::vector<uint8_t> again(size_t(PlanBytes(plan, withName, nullptr, 0)));
      if (PlanBytes(plan, withName, again.data(), int(again.size())) != int(again.size())) __builtin_trap();
      if (again.size() != size_t(used)) __builtin_trap();
    }
  }
  return 0;
}
