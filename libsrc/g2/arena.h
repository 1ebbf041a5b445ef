// The temporary arena: a stack of scratch blocks for one frame's vertices and
// buffers, shared by the 2D driver set-up and the 3D pipeline.
#pragma once
#include <cstddef>
#include <cstdint>

struct p3d_arena {
  std::uint8_t* base;
  std::uint32_t size;
  std::uint8_t* top;
  // data follows
};
constexpr std::uint32_t P3D_ARENA_DEFAULT_DATA = 0xC000;
void* p3d_temp_alloc(std::size_t n);
bool p3d_temp_free(void* block);
int p3d_temp_set_arena(p3d_arena* arena);
p3d_arena* p3d_temp_get_arena();
void p3d_temp_release();
