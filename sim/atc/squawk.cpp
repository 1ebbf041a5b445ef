#include "atc/squawk.h"

#include <bitset>

#include "atc/random.h"

namespace {

std::bitset<10000> g_used;

bool Reserved(int32_t c) { return c == 1200 || c == 7500 || c == 7600 || c == 7700; }
bool Free(int32_t c) { return !Reserved(c) && !g_used[static_cast<size_t>(c)]; }

}  // namespace

int32_t SquawkAllocate() {
  // Random draws as long as they find a free code soon; a nearly full pool
  // would have them spin for ever, so after that many the lowest free code
  // is taken (none left: -1).
  for (int i = 0; i < 10000; ++i) {
    const auto c = static_cast<int32_t>(RandomLagged() % 10000u);
    if (Free(c)) {
      g_used.set(static_cast<size_t>(c));
      return c;
    }
  }
  for (int32_t c = 0; c < 10000; ++c)
    if (Free(c)) {
      g_used.set(static_cast<size_t>(c));
      return c;
    }
  return -1;
}

void SquawkRelease(int32_t code) {
  if (code >= 0 && code < 10000) g_used.reset(static_cast<size_t>(code));
}
