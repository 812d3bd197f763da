// Heap services: zero-filled allocation and release, heap check, heap walk
// and free core, over an allocator layer that keeps its own block list.
//
// Released blocks stay in the list as free blocks (and are reused by later
// allocations that fit), so a second release of the same block is seen as
// the release of an unallocated block. Each block carries a guard after its
// bytes; a damaged guard makes the heap corrupt for check() and walk().
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

inline constexpr int HEAP_EMPTY = 1;
inline constexpr int HEAP_OK = 2;
inline constexpr int HEAP_END = 5;
inline constexpr int HEAP_CORRUPT = -1;
inline constexpr int HEAP_BADNODE = -2;

struct HeapEntry {
  void* address = nullptr;  // null starts a walk
  uint16_t size = 0;
  bool inuse = false;
};

class HeapServices {
public:
  virtual ~HeapServices() = default;
  virtual void* alloc(size_t bytes) = 0;  // zero-filled; null on failure
  virtual void release(void* block) = 0;
  virtual int check() = 0;                // -1 when corrupt
  virtual int walk(HeapEntry& entry) = 0; // one of the HEAP_ results
  virtual uint16_t freecore() = 0;
  virtual int error() const = 0;          // error number of a failed alloc
};

HeapServices& heap();
void setheap(HeapServices* services);

// A fresh allocator layer (for tests that need a heap of their own).
HeapServices* newheap(size_t limit);

}  // namespace plat
