#include "platform/os/heap.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/os/files.h"

namespace plat {

namespace {

// The most one request can ask for: sizes are 16-bit.
constexpr size_t HEAP_MAXBLOCK = 0xFFFF;
// Room the program's own heap may claim in all; far more than a session
// ever holds, so only a runaway request meets it.
constexpr size_t HEAP_LIMIT = size_t{16} << 20;

constexpr size_t GUARD_BYTES = 16;
constexpr unsigned char GUARD_FILL = 0xFD;

// The allocator layer: every block it ever handed out stays in its list,
// in address order, as used or free. A free block is handed out again to
// the first later request that fits, so a second release of a block finds
// it free. Each block's storage is followed by a guard that a write past
// its end destroys.
class BlockHeap : public HeapServices {
public:
  explicit BlockHeap(size_t limit) : limit_(limit) {}
  ~BlockHeap() override {
    for (auto& [address, block] : blocks_) std::free(block.storage);
  }
  BlockHeap(const BlockHeap&) = delete;
  BlockHeap& operator=(const BlockHeap&) = delete;

  void* alloc(size_t bytes) override {
    if (bytes > HEAP_MAXBLOCK) return fail();
    for (auto it = blocks_.begin(); freeblocks_ > 0 && it != blocks_.end(); ++it) {
      Block& block = it->second;
      if (!block.inuse && block.size >= bytes) {
        block.inuse = true;
        --freeblocks_;
        std::memset(block.storage, 0, block.size);
        return block.storage;
      }
    }
    if (bytes > limit_ - claimed_) return fail();
    auto* storage = static_cast<unsigned char*>(std::malloc(bytes + GUARD_BYTES));
    if (!storage) return fail();
    std::memset(storage, 0, bytes);
    std::memset(storage + bytes, GUARD_FILL, GUARD_BYTES);
    blocks_[reinterpret_cast<uintptr_t>(storage)] =
        Block{storage, static_cast<uint16_t>(bytes), true};
    claimed_ += bytes;
    return storage;
  }

  void release(void* address) override {
    auto it = locate(address);
    if (it == blocks_.end() || !it->second.inuse) return;
    it->second.inuse = false;
    ++freeblocks_;
  }

  int check() override {
    if (blocks_.empty()) return HEAP_EMPTY;
    for (const auto& [address, block] : blocks_)
      if (!intact(block)) return HEAP_CORRUPT;
    return HEAP_OK;
  }

  int walk(HeapEntry& entry) override {
    if (blocks_.empty()) return HEAP_EMPTY;
    auto it = blocks_.begin();
    if (entry.address) {
      it = locate(entry.address);
      if (it == blocks_.end()) return HEAP_BADNODE;
      if (++it == blocks_.end()) return HEAP_END;
    }
    if (!intact(it->second)) return HEAP_CORRUPT;
    walked_ = it;
    entry.address = it->second.storage;
    entry.size = it->second.size;
    entry.inuse = it->second.inuse;
    return HEAP_OK;
  }

  uint16_t freecore() override {
    const size_t core = limit_ - claimed_;
    return static_cast<uint16_t>(core > HEAP_MAXBLOCK ? HEAP_MAXBLOCK : core);
  }

  int error() const override { return error_; }

private:
  struct Block {
    unsigned char* storage;
    uint16_t size;
    bool inuse;
  };
  using Blocks = std::map<uintptr_t, Block>;

  // The guard a word at a time: every check and walk reads every guard.
  static bool intact(const Block& block) {
    static_assert(GUARD_BYTES % sizeof(uint64_t) == 0);
    constexpr uint64_t whole = ~uint64_t{0} / 0xFF * GUARD_FILL;
    for (size_t i = 0; i < GUARD_BYTES; i += sizeof(uint64_t)) {
      uint64_t word;
      std::memcpy(&word, block.storage + block.size + i, sizeof word);
      if (word != whole) return false;
    }
    return true;
  }

  // The block at address: a walk goes on from where it stopped and a
  // release follows the walk that found its block, so the last block a
  // walk described is tried before a search. Blocks never leave the list,
  // so that place stays valid.
  Blocks::iterator locate(void* address) {
    const auto key = reinterpret_cast<uintptr_t>(address);
    if (walked_ != blocks_.end() && walked_->first == key) return walked_;
    return blocks_.find(key);
  }

  void* fail() {
    error_ = DOSERR_SYSTEM + ENOMEM;
    return nullptr;
  }

  size_t limit_;
  size_t claimed_ = 0;
  Blocks blocks_;
  Blocks::iterator walked_ = blocks_.end();
  size_t freeblocks_ = 0;  // blocks in the list not in use
  int error_ = 0;
};

// Never destroyed: blocks still held at the end are left to the kernel,
// and a release during another object's destruction must still find them.
HeapServices& programheap() {
  static BlockHeap* h = new BlockHeap(HEAP_LIMIT);
  return *h;
}

HeapServices* current = nullptr;

}  // namespace

HeapServices& heap() { return current ? *current : programheap(); }
void setheap(HeapServices* services) { current = services; }
HeapServices* newheap(size_t limit) { return new BlockHeap(limit); }

}  // namespace plat
