#include "platform/os/heap.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/os/files.h"

namespace {

// A copy of one step, needed because walk overwrites the same entry each time.
struct Walked {
  void* address;
  uint16_t size;
  bool inuse;
};

// A fresh entry starts the walk at the first block. The code that stopped it goes to last, so a
// caller can tell a normal end from a corrupt heap.
std::vector<Walked> walkall(plat::HeapServices& h, int* last) {
  std::vector<Walked> out;
  plat::HeapEntry e;
  int r;
  while ((r = h.walk(e)) == plat::HEAP_OK) out.push_back({e.address, e.size, e.inuse});
  *last = r;
  return out;
}

TEST(Heap, EmptyUntilTheFirstBlock) {
  std::unique_ptr<plat::HeapServices> h(plat::newheap(1000));
  plat::HeapEntry e;
  EXPECT_EQ(h->walk(e), plat::HEAP_EMPTY);
  // Only corruption is ruled out here; which other code an empty heap gives is left open.
  EXPECT_NE(h->check(), plat::HEAP_CORRUPT);
  EXPECT_EQ(h->freecore(), 1000);
}

TEST(Heap, WalkGivesBlocksInAddressOrder) {
  std::unique_ptr<plat::HeapServices> h(plat::newheap(1000));
  void* a = h->alloc(10);
  void* b = h->alloc(20);
  void* c = h->alloc(30);
  h->release(b);
  int last = 0;
  auto blocks = walkall(*h, &last);
  EXPECT_EQ(last, plat::HEAP_END);
  ASSERT_EQ(blocks.size(), 3u);
  for (size_t i = 1; i < blocks.size(); ++i)
    EXPECT_LT(reinterpret_cast<uintptr_t>(blocks[i - 1].address),
              reinterpret_cast<uintptr_t>(blocks[i].address));
  for (const Walked& w : blocks) {
    if (w.address == a) EXPECT_TRUE(w.size == 10 && w.inuse);
    else if (w.address == b) EXPECT_TRUE(w.size == 20 && !w.inuse);
    else if (w.address == c) EXPECT_TRUE(w.size == 30 && w.inuse);
    else ADD_FAILURE() << "unknown block";
  }
  // The three requests add up to 10 + 20 + 30 = 60 bytes; releasing b gave nothing back to this
  // count.
  EXPECT_EQ(h->freecore(), 1000 - 60);
}

TEST(Heap, FirstFreeBlockThatFitsIsReusedZeroed) {
  std::unique_ptr<plat::HeapServices> h(plat::newheap(1000));
  auto* small = static_cast<unsigned char*>(h->alloc(8));
  auto* big = static_cast<unsigned char*>(h->alloc(64));
  std::memset(small, 0xAA, 8);
  std::memset(big, 0xBB, 64);
  h->release(small);
  h->release(big);
  auto* again = static_cast<unsigned char*>(h->alloc(32));
  EXPECT_EQ(again, big);  // the small one does not fit
  // All 64 bytes must be zero although only 32 were asked for: the whole block is cleared, not
  // just the part requested.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(again[i], 0) << i;
  EXPECT_EQ(h->alloc(4), small);
  EXPECT_EQ(h->freecore(), 1000 - 72);  // nothing new was claimed
}

TEST(Heap, RequestsBeyondSixteenBitsOrTheLimitFail) {
  std::unique_ptr<plat::HeapServices> h(plat::newheap(200000));
  // The limit of 200000 would allow this size, but it is one more than sixteen bits can hold.
  EXPECT_EQ(h->alloc(65536), nullptr);
  EXPECT_EQ(h->error(), plat::DOSERR_SYSTEM + ENOMEM);
  EXPECT_STREQ(plat::errtext(h->error()), "Cannot allocate memory\n");
  EXPECT_NE(h->alloc(65535), nullptr);
  EXPECT_EQ(h->freecore(), 65535);  // capped: 134465 bytes are left

  std::unique_ptr<plat::HeapServices> small(plat::newheap(100));
  EXPECT_NE(small->alloc(60), nullptr);
  // 60 + 41 is 101, one over the limit. The refused request claims nothing, so the 40 bytes asked
  // for next still fit exactly.
  EXPECT_EQ(small->alloc(41), nullptr);
  EXPECT_EQ(small->error(), plat::DOSERR_SYSTEM + ENOMEM);
  EXPECT_NE(small->alloc(40), nullptr);
  EXPECT_EQ(small->freecore(), 0);
}

TEST(Heap, DamagedGuardMakesTheHeapCorrupt) {
  // One byte past the block, and the guard's other bytes up to its last.
  for (size_t past : {0, 7, 8, 15}) {
    // A new heap for each offset, because the damage would otherwise carry over into the next
    // round.
    std::unique_ptr<plat::HeapServices> h(plat::newheap(1000));
    h->alloc(10);
    auto* b = static_cast<unsigned char*>(h->alloc(10));
    EXPECT_EQ(h->check(), plat::HEAP_OK);
    // The guard begins right after the requested size: for 10 bytes the offsets hit are 10, 17, 18
    // and 25.
    b[10 + past] = 0;
    EXPECT_EQ(h->check(), plat::HEAP_CORRUPT) << past;
    int last = 0;
    walkall(*h, &last);
    EXPECT_EQ(last, plat::HEAP_CORRUPT) << past;
  }
}

TEST(Heap, WalkGoesOnFromAnyBlockItIsGiven) {
  std::unique_ptr<plat::HeapServices> h(plat::newheap(1000));
  for (int i = 0; i < 5; ++i) h->alloc(8);
  int last = 0;
  const auto blocks = walkall(*h, &last);
  ASSERT_EQ(blocks.size(), 5u);
  // Out of the walk's own order: from the third, the first, the last, and
  // the third again; each time the block after it, or the end.
  for (size_t i : {2, 0, 4, 2}) {
    plat::HeapEntry e;
    // Only the address is filled in, so walk has to find its place from that alone.
    e.address = blocks[i].address;
    const int r = h->walk(e);
    if (i + 1 == blocks.size()) {
      EXPECT_EQ(r, plat::HEAP_END);
    } else {
      EXPECT_EQ(r, plat::HEAP_OK);
      EXPECT_EQ(e.address, blocks[i + 1].address) << i;
    }
  }
  // A release of a block the walk did not stop at reaches that block.
  h->release(blocks[1].address);
  // The lowest free block that fits is the released one, so getting it back proves the release
  // reached it.
  EXPECT_EQ(h->alloc(8), blocks[1].address);
}

TEST(Heap, WalkFromAnAddressThatIsNoBlockIsABadNode) {
  std::unique_ptr<plat::HeapServices> h(plat::newheap(1000));
  auto* a = static_cast<char*>(h->alloc(10));
  plat::HeapEntry e;
  // Inside a block, but not at its start.
  e.address = a + 1;
  EXPECT_EQ(h->walk(e), plat::HEAP_BADNODE);
}

TEST(Heap, SetHeapSelectsAndRestores) {
  plat::HeapServices& program = plat::heap();
  std::unique_ptr<plat::HeapServices> h(plat::newheap(100));
  plat::setheap(h.get());
  EXPECT_EQ(&plat::heap(), h.get());
  // Done before h is destroyed at the end of the test, because the selected heap was passed as a
  // plain pointer.
  plat::setheap(nullptr);
  EXPECT_EQ(&plat::heap(), &program);
}

}  // namespace
