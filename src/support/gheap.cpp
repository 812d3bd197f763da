#include "support/gheap.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include "platform/os/files.h"
#include "platform/os/heap.h"
#include "platform/process.h"
#include "support/fatal.h"

namespace {

// The largest block a 16-bit size can ask for.
constexpr uint32_t GHEAP_MAXBLOCK = 0xFFFF;

// The message goes out before the dump because gheapdump may itself end the program on a damaged
// heap. The format needs exactly one %s, for the prefix.
[[noreturn]] void heapfatal(const char* format) {
  gfatalmessage(format, FATAL_PREFIX);
  gheapdump("gfree()");
  gexit(1);
}

// A walk result that the dump cannot go on from: one line, then out.
[[noreturn]] void dumpfatal(const char* format) { gfatal(format, FATAL_PREFIX); }

[[noreturn]] void nomemory(int error, const char* tag) {
  gfatalmessage("\n\aMemory allocation error : %s", plat::errtext(error));
  gheapdump(tag);
  gexit(1);
}

// Enough for the message, the dump and the way out to format their texts.
constexpr size_t RESERVE_BYTES = 64 * 1024;
void* Reserve = nullptr;
bool OutOfMemory = false;

void onnewfailure() {
  // The way out itself found no memory: only what needs none is left, the
  // message as the format and the error text above would make it.
  if (OutOfMemory) plat::terminatenow(1, "\n\aMemory allocation error : Cannot allocate memory\n");
  OutOfMemory = true;
  std::free(Reserve);
  Reserve = nullptr;
  nomemory(plat::DOSERR_SYSTEM + ENOMEM, "operator new");
}

}  // namespace

void* gmalloc(uint16_t count, uint16_t size) {
  const uint32_t bytes = static_cast<uint32_t>(count) * size;
  void* block = nullptr;
  int error = plat::DOSERR_SYSTEM + ENOMEM;
  if (bytes <= GHEAP_MAXBLOCK) {
    block = plat::heap().alloc(bytes);
    if (!block) error = plat::heap().error();
  }
  if (!block) nomemory(error, "gmalloc()");
  return block;
}

void gheapguard() {
  std::set_new_handler(onnewfailure);
  if (Reserve == nullptr && !OutOfMemory) Reserve = std::malloc(RESERVE_BYTES);
  // Not even the reserve: the message may still find what it needs.
  if (Reserve == nullptr) onnewfailure();
}

void gfree(void* block) {
  // Nothing was ever allocated at null, and releasing nothing is harmless.
  if (!block) return;
  plat::HeapServices& h = plat::heap();
  if (h.check() == plat::HEAP_CORRUPT) heapfatal("%scorrupt heap reported by heapcheck()");
  plat::HeapEntry entry;
  // Only the exact start address ends the loop, so a pointer into the middle of a block runs on to
  // HEAP_END. The fatal cases need no break, since heapfatal does not return.
  while (entry.address != block) {
    switch (h.walk(entry)) {
      case plat::HEAP_OK: break;
      case plat::HEAP_EMPTY: heapfatal("%sfree() called when heap is empty");
      case plat::HEAP_END: heapfatal("%scannot find block referenced by free() in the heap");
      case plat::HEAP_CORRUPT: heapfatal("%scorrupt heap reported by heapwalk()");
      case plat::HEAP_BADNODE: heapfatal("%sbad node in heap");
      default: heapfatal("%sunknown error code from heapwalk()");
    }
  }
  // An address still listed but marked free is caught here, as when a block is released twice.
  if (!entry.inuse) heapfatal("%sattempt to free() unallocated block");
  h.release(block);
}

void gheapdump(const char* tag) {
  plat::HeapServices& h = plat::heap();
  uint32_t freebytes = 0, usedbytes = 0, largest = 0;
  uint16_t freeblocks = 0, usedblocks = 0;

  gerrout("\n***HEAP DEBUG DUMP***");
  gerrout("\n[called from '%s']", tag);
  gerrout("\n\n  block size   status");
  gerrout("\n---------------------------");
  plat::HeapEntry entry;
  // A flag ends the walk because a break inside the switch leaves only the switch.
  for (bool walking = true; walking;) {
    switch (h.walk(entry)) {
      case plat::HEAP_OK:
        gerrout("\n%7u         ", static_cast<unsigned>(entry.size));
        if (entry.inuse) {
          gerrout("used");
          usedbytes += entry.size;
          ++usedblocks;
        } else {
          gerrout("free");
          freebytes += entry.size;
          ++freeblocks;
          if (entry.size > largest) largest = entry.size;
        }
        break;
      case plat::HEAP_EMPTY:
        gerrout("\n  <-- heap  empty -->");
        walking = false;
        break;
      case plat::HEAP_END: walking = false; break;
      // Uses dumpfatal, not heapfatal, which would start this dump again on the same heap.
      case plat::HEAP_CORRUPT: dumpfatal("%scorrupt heap reported by heapwalk()");
      case plat::HEAP_BADNODE: dumpfatal("%sbad node in heap");
      default: dumpfatal("%sunknown error code from heapwalk()");
    }
  }
  // Counted as one more free block, even at 0. Free entries of 100 and 300 with a core of 200 give
  // 600 bytes, 3 blocks, largest 300.
  const uint16_t core = h.freecore();
  gerrout("\n%7u         free (core)", static_cast<unsigned>(core));
  freebytes += core;
  ++freeblocks;
  if (core > largest) largest = core;
  gerrout("\n---------------------------");
  gerrout("\n%s%9.9lu\n%s%9.9lu\n%s%9.9u\n%s%9.9u\n%s%9.9lu\n",
          "Total Free Heap    : ", static_cast<unsigned long>(freebytes),
          "Total Used Heap    : ", static_cast<unsigned long>(usedbytes),
          "Total Free Blocks  : ", static_cast<unsigned>(freeblocks),
          "Total Used Blocks  : ", static_cast<unsigned>(usedblocks),
          "Largest Free Block : ", static_cast<unsigned long>(largest));
  gerrout("\n-----------------------");
}
