#include "support/gheap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "doubles/capture.h"
#include "doubles/doubleguard.h"
#include "platform/os/heap.h"
#include "support/gfile.h"

using testsupport::Capture;
using testsupport::FatalExit;

namespace {

// The tag in this header is the one gfree passes when it dumps; tests that call gheapdump directly
// and want to reuse the header pass the same tag.
const char DUMP_HEAD[] =
    "\n***HEAP DEBUG DUMP***"
    "\n[called from 'gfree()']"
    "\n\n  block size   status"
    "\n---------------------------";

// Every figure is padded to nine digits, so the length does not depend on the values. DumpIsExact
// relies on this when it measures the block with zeros.
std::string totals(unsigned freeheap, unsigned used, unsigned freeblocks, unsigned usedblocks,
                   unsigned largest) {
  char buf[300];
  std::snprintf(buf, sizeof buf,
                "\n---------------------------"
                "\nTotal Free Heap    : %09u\nTotal Used Heap    : %09u"
                "\nTotal Free Blocks  : %09u\nTotal Used Blocks  : %09u"
                "\nLargest Free Block : %09u\n\n-----------------------",
                freeheap, used, freeblocks, usedblocks, largest);
  return buf;
}

class GHeapTest : public ::testing::Test {
protected:
  void SetUp() override { guard.heap(*testheap); }

  int fatal(const std::function<void()>& run) {
    try {
      run();
    } catch (const FatalExit& e) {
      return e.code;
    }
    return -1;
  }

  // Declared before guard, so that the heap is destroyed after the guard that refers to it.
  std::unique_ptr<plat::HeapServices> testheap{plat::newheap(1000)};
  testsupport::DoubleGuard guard;
};

TEST_F(GHeapTest, DumpIsExact) {
  Capture cap;
  // The blocks are 12, 30 and 20 bytes, which leaves 1000 - 62 = 938 in the core. Freeing the
  // first two gives 12 + 30 + 938 = 980 free in three blocks, with 20 used in one.
  void* a = gmalloc(3, 4);
  void* b = gmalloc(1, 30);
  gmalloc(2, 10);
  gfree(b);
  gfree(a);
  cap.clear();
  gheapdump("mytag");
  // Blocks come in address order, which the test does not know; the
  // totals do not depend on it.
  const std::string& t = cap.text();
  const std::string head =
      "\n***HEAP DEBUG DUMP***\n[called from 'mytag']\n\n  block size   status"
      "\n---------------------------";
  ASSERT_EQ(t.substr(0, head.size()), head);
  for (const char* line : {"\n     12         free", "\n     30         free",
                           "\n     20         used", "\n    938         free (core)"})
    EXPECT_NE(t.find(line), std::string::npos) << line;
  EXPECT_EQ(t.size(), head.size() + 3 * 21 + 28 + totals(0, 0, 0, 0, 0).size());
  EXPECT_EQ(t.substr(t.size() - totals(0, 0, 0, 0, 0).size()), totals(980, 20, 3, 1, 938));
}

TEST_F(GHeapTest, DumpWithoutFreeBlocksCountsTheCore) {
  Capture cap;
  gmalloc(1, 12);
  cap.clear();
  gheapdump("gfree()");
  // The core counts as a free block of its own, hence one free block of 1000 - 12 = 988 although
  // nothing was freed.
  EXPECT_EQ(cap.text(), std::string(DUMP_HEAD) + "\n     12         used" +
                            "\n    988         free (core)" + totals(988, 12, 1, 1, 988));
}

TEST_F(GHeapTest, LargestFreeBlockMayBeInTheList) {
  // On a 600-byte heap the freed block of 500 is larger than the 100 left in the core, so the
  // maximum must come from the block list.
  std::unique_ptr<plat::HeapServices> tight(plat::newheap(600));
  testsupport::DoubleGuard inner;
  inner.heap(*tight);
  Capture cap;
  gfree(gmalloc(1, 500));
  cap.clear();
  gheapdump("gfree()");
  EXPECT_EQ(cap.text(), std::string(DUMP_HEAD) + "\n    500         free" +
                            "\n    100         free (core)" + totals(600, 0, 2, 0, 500));
}

TEST_F(GHeapTest, AllocationIsZeroed) {
  Capture cap;
  auto* p = static_cast<unsigned char*>(gmalloc(4, 8));
  // Dirties all 32 bytes. The next request has the same total, 32 * 1 against 4 * 8, so the heap
  // may hand this block back and zeroing must not rely on fresh memory.
  std::memset(p, 0x55, 32);
  gfree(p);
  auto* q = static_cast<unsigned char*>(gmalloc(32, 1));
  for (int i = 0; i < 32; ++i) ASSERT_EQ(q[i], 0);
}

TEST_F(GHeapTest, FreeOfAnEmptyHeap) {
  Capture cap;
  int x;
  // The address is not from the heap at all, but the empty heap is reported first, before any
  // search for the block.
  EXPECT_EQ(fatal([&] { gfree(&x); }), 1);
  EXPECT_EQ(cap.text(), std::string("\n\aFatal Error free() called when heap is empty") +
                            DUMP_HEAD + "\n  <-- heap  empty -->" +
                            "\n   1000         free (core)" + totals(1000, 0, 1, 0, 1000) + "\n");
}

TEST_F(GHeapTest, FreeOfAFreedBlock) {
  Capture cap;
  void* p = gmalloc(1, 12);
  gfree(p);
  // The freed block is still listed, marked free, so a second free is told apart from an unknown
  // pointer. The 1000 free bytes are two blocks, 12 and 988.
  EXPECT_EQ(fatal([&] { gfree(p); }), 1);
  EXPECT_EQ(cap.text(), std::string("\n\aFatal Error attempt to free() unallocated block") +
                            DUMP_HEAD + "\n     12         free" +
                            "\n    988         free (core)" + totals(1000, 0, 2, 0, 988) + "\n");
}

TEST_F(GHeapTest, FreeOfAPointerIntoABlock) {
  Capture cap;
  auto* p = static_cast<char*>(gmalloc(1, 12));
  // The pointer lies inside the block but is not its start, which does not count as a match; the
  // block is still in use in the dump.
  EXPECT_EQ(fatal([&] { gfree(p + 4); }), 1);
  EXPECT_EQ(cap.text(),
            std::string("\n\aFatal Error cannot find block referenced by free() in the heap") +
                DUMP_HEAD + "\n     12         used" + "\n    988         free (core)" +
                totals(988, 12, 1, 1, 988) + "\n");
}

TEST_F(GHeapTest, FreeOfACorruptHeapDumpsWithoutTotals) {
  Capture cap;
  auto* p = static_cast<char*>(gmalloc(1, 12));
  p[12] = 'X';  // past the block, onto its guard
  EXPECT_EQ(fatal([&] { gfree(p); }), 1);
  // The check before the release fails first, and then the dump's own walk fails too, so neither
  // block lines nor totals follow the header.
  EXPECT_EQ(cap.text(), std::string("\n\aFatal Error corrupt heap reported by heapcheck()") +
                            DUMP_HEAD + "\n\aFatal Error corrupt heap reported by heapwalk()\n");
}

TEST_F(GHeapTest, FreeOfNullIsIgnored) {
  Capture cap;
  EXPECT_EQ(fatal([] { gfree(nullptr); }), -1);
  EXPECT_EQ(cap.text(), "");
}

TEST_F(GHeapTest, RequestsBeyondSixteenBitsFail) {
  // The heap has ample room, so the refusal below comes from the request's size and not from a
  // lack of memory.
  std::unique_ptr<plat::HeapServices> roomy(plat::newheap(200000));
  testsupport::DoubleGuard inner;
  inner.heap(*roomy);
  Capture cap;
  EXPECT_NE(gmalloc(1, 65535), nullptr);
  cap.clear();
  // 256 * 256 is 65536, one more than the 65535 just granted; cut to 16 bits it would be 0.
  EXPECT_EQ(fatal([] { gmalloc(256, 256); }), 1);
  const std::string& t = cap.text();
  const std::string first = "\n\aMemory allocation error : Cannot allocate memory\n"
                            "\n***HEAP DEBUG DUMP***\n[called from 'gmalloc()']";
  EXPECT_EQ(t.substr(0, first.size()), first);
  EXPECT_NE(t.find("\n  65535         used"), std::string::npos);
}

TEST_F(GHeapTest, RequestsPastTheLimitFail) {
  Capture cap;
  gmalloc(1, 900);
  // This asks for 120 bytes with 100 left. The failed request changes nothing: the dump still
  // shows 900 used and 100 free.
  EXPECT_EQ(fatal([] { gmalloc(2, 60); }), 1);
  EXPECT_EQ(cap.text(), std::string("\n\aMemory allocation error : Cannot allocate memory\n") +
                            "\n***HEAP DEBUG DUMP***\n[called from 'gmalloc()']"
                            "\n\n  block size   status\n---------------------------"
                            "\n    900         used\n    100         free (core)" +
                            totals(100, 900, 1, 1, 100) + "\n");
}

}  // namespace
