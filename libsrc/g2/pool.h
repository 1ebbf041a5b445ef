// Chunked node pool: fixed-size nodes carved from larger chunks. The owner
// hands nodes out; the pool takes them back and can release empty chunks.
#pragma once
#include <cstdint>

struct pool_link {
  pool_link* next;
  pool_link* prev;
};

struct pool_chunk {
  pool_link link;  // in the pool's chunk list
  uint16_t used;   // nodes of this chunk in use
  // nodes follow
};

struct pool_free {
  pool_free* next;
  pool_chunk* chunk;
};

struct pool {
  pool_link chunks;       // circular; points at itself when empty
  uint8_t release_empty;  // release a chunk once none of its nodes is used
  uint32_t chunk_size;    // bytes, header included
  uint32_t in_use;
  pool_free* free_list;
  uint32_t node_size;  // owner's node size (at least a free node)
};

// The owner's side: an empty pool, and a node from the free list or a new chunk.
void pool_init(pool* p, uint32_t chunk_size, uint32_t node_size, bool release_empty);
void* pool_alloc_node(pool* p);
// Takes a node back; a pointer that lies in no chunk is left alone. Returns it.
void* pool_free_node(pool* p, void* node);
// Releases every chunk; the pool is empty and earlier nodes are invalid.
void pool_free_all(pool* p);
