/*
 * Carves equal nodes out of larger chunks and threads the unused ones on one free list shared by
 * all chunks. Allocation pops that list and adds a chunk when it is empty; freeing finds the
 * owning chunk by address range and pushes the node back. Per-chunk and pool-wide use counts move
 * together. pool_init must come first, since the chunk list is circular through the pool itself.
 */
#include "g2/pool.h"

#include <algorithm>
#include <cstddef>

#include "g2/canvas.h"

namespace {

// Rounded up so that the first node is suitably aligned, e.g. 24 bytes become 32 with 16-byte
// alignment.
constexpr size_t kHeader =
    (sizeof(pool_chunk) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

uint8_t* first_node(pool_chunk* c) { return reinterpret_cast<uint8_t*>(c) + kHeader; }

void unlink(pool_chunk* c) {
  c->link.prev->next = c->link.next;
  c->link.next->prev = c->link.prev;
}

}  // namespace

void pool_init(pool* p, uint32_t chunk_size, uint32_t node_size, bool release_empty) {
  p->chunks.next = p->chunks.prev = &p->chunks;
  p->release_empty = release_empty ? 1 : 0;
  p->node_size =
      static_cast<uint32_t>((std::max<size_t>(node_size, sizeof(pool_free)) + 7) & ~size_t(7));
  p->chunk_size = static_cast<uint32_t>(std::max<size_t>(chunk_size, kHeader + p->node_size));
  p->in_use = 0;
  p->free_list = nullptr;
}

void* pool_alloc_node(pool* p) {
  if (!p->free_list) {
    auto* c = static_cast<pool_chunk*>(gr_malloc(p->chunk_size));
    if (!c) return nullptr;
    c->used = 0;
    c->link.next = &p->chunks;
    c->link.prev = p->chunks.prev;
    p->chunks.prev->next = &c->link;
    p->chunks.prev = &c->link;
    const size_t count = (p->chunk_size - kHeader) / p->node_size;
    // Threaded from the last node back, so nodes are handed out in rising address order.
    for (size_t i = count; i-- > 0;) {
      auto* n = reinterpret_cast<pool_free*>(first_node(c) + i * p->node_size);
      n->next = p->free_list;
      n->chunk = c;
      p->free_list = n;
    }
  }
  pool_free* n = p->free_list;
  p->free_list = n->next;
  ++n->chunk->used;
  ++p->in_use;
  return n;
}

void* pool_free_node(pool* p, void* node) {
  auto* b = static_cast<uint8_t*>(node);
  pool_chunk* c = nullptr;
  for (pool_link* l = p->chunks.next; l != &p->chunks; l = l->next) {
    // Valid because link is the first member of pool_chunk.
    auto* k = reinterpret_cast<pool_chunk*>(l);
    auto* base = reinterpret_cast<uint8_t*>(k);
    if (b >= base && b < base + p->chunk_size) {
      c = k;
      break;
    }
  }
  if (!c) return node;
  auto* n = static_cast<pool_free*>(node);
  n->next = p->free_list;
  // The owner may have overwritten this field while it held the node.
  n->chunk = c;
  p->free_list = n;
  --c->used;
  --p->in_use;
  if (c->used == 0 && p->release_empty) {
    unlink(c);
    // The chunk's nodes must leave the free list before its memory goes, or later allocations
    // would return freed memory.
    for (pool_free** at = &p->free_list; *at;) {
      if ((*at)->chunk == c)
        *at = (*at)->next;
      else
        at = &(*at)->next;
    }
    gr_free(c);
  }
  return node;
}

void pool_free_all(pool* p) {
  for (pool_link* l = p->chunks.next; l != &p->chunks;) {
    // Read before the chunk holding the link is freed.
    pool_link* next = l->next;
    gr_free(l);
    l = next;
  }
  p->chunks.next = p->chunks.prev = &p->chunks;
  p->free_list = nullptr;
  p->in_use = 0;
}
