/*
 * Hands out scratch memory by moving one top pointer through a buffer. The first allocation makes
 * a default arena, or a caller puts in its own, which is never freed here. Blocks go back in
 * reverse order, and the shared state has no lock.
 */
#include "g2/arena.h"
#include "qmalloc/qmalloc.h"

#include <cstdlib>

namespace {

struct ArenaState {
  p3d_arena* arena = nullptr;
  bool owned = false;
};
ArenaState g_arena;

// Blocks are rounded up to 16 bytes so that every block is aligned for the
// vertex and pointer records carved from it.
constexpr std::size_t kArenaAlign = 16;
constexpr std::size_t kArenaHeader = (sizeof(p3d_arena) + kArenaAlign - 1) & ~(kArenaAlign - 1);

p3d_arena* make_default_arena() {
  void* mem = MemAlloc(kArenaHeader + P3D_ARENA_DEFAULT_DATA);
  if (!mem) return nullptr;
  auto* a = static_cast<p3d_arena*>(mem);
  a->base = static_cast<std::uint8_t*>(mem) + kArenaHeader;
  a->size = P3D_ARENA_DEFAULT_DATA;
  a->top = a->base;
  return a;
}

}  // namespace

void* p3d_temp_alloc(std::size_t n) {
  if (!g_arena.arena) {
    g_arena.arena = make_default_arena();
    if (!g_arena.arena) return nullptr;
    g_arena.owned = true;
  }
  p3d_arena* a = g_arena.arena;
  // A request of 20 bytes takes 32. A size near the maximum wraps to a small number, which the
  // rounded < n test catches.
  const std::size_t rounded = (n + kArenaAlign - 1) & ~(kArenaAlign - 1);
  const std::size_t used = std::size_t(a->top - a->base);
  if (rounded < n || rounded > a->size - used) return nullptr;
  void* block = a->top;
  a->top += rounded;
  return block;
}

bool p3d_temp_free(void* block) {
  p3d_arena* a = g_arena.arena;
  auto* b = static_cast<std::uint8_t*>(block);
  if (!a || b < a->base || b > a->top) return false;
  // Also gives up every block allocated after this one.
  a->top = b;
  return true;
}

int p3d_temp_set_arena(p3d_arena* arena) {
  if (g_arena.owned && g_arena.arena != arena) MemFree(g_arena.arena);
  g_arena = ArenaState{};
  if (arena) {
    // A null top means an empty arena; otherwise its existing blocks stay.
    if (!arena->top) arena->top = arena->base;
    g_arena.arena = arena;
    return 0;
  }
  g_arena.arena = make_default_arena();
  if (!g_arena.arena) return -1;
  g_arena.owned = true;
  return 0;
}

p3d_arena* p3d_temp_get_arena() { return g_arena.arena; }

void p3d_temp_release() {
  if (g_arena.owned) MemFree(g_arena.arena);
  g_arena = ArenaState{};
}
