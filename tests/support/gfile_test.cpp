#include "support/gfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "doubles/capture.h"
#include "doubles/doubleguard.h"
#include "doubles/faultyfiles.h"
#include "platform/os/files.h"
#include "platform/os/heap.h"
#include "support/fatal.h"
#include "doubles/manualclock.h"
#include "support/gheap.h"

namespace fs = std::filesystem;
using testsupport::FileOp;
using testsupport::Capture;
using testsupport::FatalExit;

namespace {

class GFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the template has to be a writable array and not a
    // literal.
    char tmpl[] = "/tmp/keldran-gfile-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    name = dir + "/LASTCOMB.BBS";
    // The temporary stream is destroyed at the end of the statement, so the eight bytes, offsets 0
    // to 7, are in the file before a test opens it.
    std::ofstream(name, std::ios::binary) << "ABCDEFGH";
    guard.heap(*testheap).files(ff).clock(clock);  // the clock: the pauses between attempts
  }
  void TearDown() override {
    fs::remove_all(dir);
  }

  CheckedFile* openit() { return gopen(name.c_str(), plat::ACC_READWRITE, plat::SH_DENYNO, 0); }

  // Runs a fatal path; returns the exit code (-1 when it returned).
  int fatal(const std::function<void()>& run) {
    // A FatalExit is the one exception caught here; anything else goes on to the test framework.
    // The value -1 cannot be confused with the exit code 1 that the tests expect.
    try {
      run();
    } catch (const FatalExit& e) {
      return e.code;
    }
    return -1;
  }

  // Members are destroyed in reverse order, so guard goes before the clock, the file double and
  // the heap that were handed to it. Keep it declared after them.
  std::unique_ptr<plat::HeapServices> testheap{plat::newheap(100000)};
  testsupport::FaultyFiles ff;
  testsupport::ManualClock clock;
  testsupport::DoubleGuard guard;
  std::string dir;
  std::string name;
};

TEST_F(GFileTest, OpenKeepsHandleAndACopyOfTheName) {
  Capture cap;
  CheckedFile* f = openit();
  ASSERT_NE(f, nullptr);
  EXPECT_GE(f->handle, 0);
  EXPECT_EQ(std::string(f->name), name);
  // This compares the pointers, not the texts: the record must hold its own copy, independent of
  // the caller's string.
  EXPECT_NE(f->name, name.c_str());
  EXPECT_EQ(gclose(f), 0);
  EXPECT_EQ(cap.text(), "");
  // Name copy first, then the record: both are free blocks now.
  plat::HeapEntry e;
  // The walk visits the blocks until it stops returning HEAP_OK; a record or name copy that gclose
  // left allocated would raise the sum above zero.
  int used = 0;
  while (plat::heap().walk(e) == plat::HEAP_OK) used += e.inuse;
  EXPECT_EQ(used, 0);
}

TEST_F(GFileTest, ReadAndWriteReturnWhatTheSystemReports) {
  Capture cap;
  CheckedFile* f = openit();
  char buf[16] = {};
  // From offset 6 two of the eight bytes remain, so a request for 16 returns 2, and the next one
  // returns 0 at the end of the file. Neither counts as an error.
  gseek(f, 6);
  EXPECT_EQ(gread(f, buf, 16), 2);
  EXPECT_EQ(std::string(buf, 2), "GH");
  EXPECT_EQ(gread(f, buf, 16), 0);
  gseek(f, 0);
  // The next write takes one byte of its two. gwrite reports 1 and does not send the rest, so the
  // position is 1 and "zw" lands on offsets 1 and 2: ABCDEFGH becomes xBCDEFGH, then xzwDEFGH.
  ff.shortwrite(1);
  EXPECT_EQ(gwrite(f, "xy", 2), 1);
  EXPECT_EQ(gwrite(f, "zw", 2), 2);
  gclose(f);
  std::ifstream in(name, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "xzwDEFGH");
  EXPECT_EQ(cap.text(), "");
}

// Runs one checked operation on an open file (or the open itself).
void runop(FileOp op, const std::string& name, CheckedFile* f) {
  char buf[2];
  switch (op) {
    case FileOp::open: gopen(name.c_str(), plat::ACC_READWRITE, plat::SH_DENYNO, 0); break;
    case FileOp::read: gread(f, buf, 2); break;
    case FileOp::write: gwrite(f, "ab", 2); break;
    case FileOp::lock: glock(f, 2, 2); break;
    case FileOp::unlock: gunlock(f, 2, 2); break;
    default: break;
  }
}

// With retries36 set, DOSERR_DEADLOCK is retried in the same way as DOSERR_ACCESS. That holds for
// lock and unlock; the other three operations treat it as fatal at once.
struct RetryCase {
  FileOp op;
  const char* what;
  bool retries36;
};
const RetryCase retrycases[] = {
    {FileOp::open, "open", false},   {FileOp::read, "read", false},
    {FileOp::write, "write", false}, {FileOp::lock, "lock", true},
    {FileOp::unlock, "unlock", true},
};

TEST_F(GFileTest, NineteenConflictsThenSuccessReturnsNormally) {
  for (const RetryCase& c : retrycases) {
    for (int error : {plat::DOSERR_ACCESS, plat::DOSERR_DEADLOCK}) {
      if (error == plat::DOSERR_DEADLOCK && !c.retries36) continue;
      Capture cap;
      CheckedFile* f = openit();
      glock(f, 2, 2);  // so that an unlock has something to release
      // Forgets the calls made by the setup; otherwise the open case would count 21 instead of 20.
      ff.clearcalls();
      // Nineteen failures and one success make 20 calls, the last attempt that is still allowed.
      ff.failnext(c.op, 19, error);
      EXPECT_EQ(fatal([&] { runop(c.op, name, f); }), -1) << c.what << " " << error;
      EXPECT_EQ(ff.count(c.op), 20u) << c.what;
      EXPECT_EQ(cap.text(), "") << c.what;
      gclose(f);
    }
  }
}

TEST_F(GFileTest, TwentyConflictsEndInTheDeadlockMessage) {
  for (const RetryCase& c : retrycases) {
    for (int error : {plat::DOSERR_ACCESS, plat::DOSERR_DEADLOCK}) {
      if (error == plat::DOSERR_DEADLOCK && !c.retries36) continue;
      Capture cap;
      CheckedFile* f = openit();
      ff.clearcalls();
      // More failures are armed than there are attempts, so a count of 20 shows that the routine
      // stopped by its own limit and not because the failures ran out.
      ff.failnext(c.op, 25, error);
      EXPECT_EQ(fatal([&] { runop(c.op, name, f); }), 1) << c.what;
      EXPECT_EQ(ff.count(c.op), 20u) << c.what;
      EXPECT_EQ(cap.text(), "\n\aFatal Error  - possible system deadlock on file  " + name + "\n")
          << c.what;
      // Five of the 25 failures are still armed; without this the next openit() in the loop would
      // run into them in the open case.
      ff.failnext(c.op, 0, 0);
      gclose(f);
    }
  }
}

TEST_F(GFileTest, OtherErrorsEndAtOnceWithTheRoutinesMessage) {
  const std::string deadlock = plat::errtext(plat::DOSERR_DEADLOCK);
  const std::string nospace = plat::errtext(plat::DOSERR_SYSTEM + ENOSPC);
  // Each message is what follows the common prefix. The last row matters: EACCES reported as a
  // system error is final, while DOSERR_ACCESS counts as a conflict and is retried.
  struct Case {
    FileOp op;
    int error;
    std::string message;
  } cases[] = {
      {FileOp::open, plat::DOSERR_DEADLOCK, " - cannot open '" + name + "' : " + deadlock},
      {FileOp::read, plat::DOSERR_DEADLOCK, " reading file '" + name + "': " + deadlock},
      {FileOp::write, plat::DOSERR_DEADLOCK, " writeing file '" + name + "': " + deadlock},
      {FileOp::write, plat::DOSERR_SYSTEM + ENOSPC, " writeing file '" + name + "': " + nospace},
      {FileOp::lock, plat::DOSERR_SYSTEM + ENOLCK,
       " - cannot lock '" + name + "' : " + plat::errtext(plat::DOSERR_SYSTEM + ENOLCK)},
      {FileOp::unlock, plat::DOSERR_SYSTEM + EBADF,
       " - cannot unlock '" + name + "' : Bad file descriptor\n"},
      {FileOp::open, plat::DOSERR_SYSTEM + EACCES,
       " - cannot open '" + name + "' : Permission denied\n"},
  };
  for (const Case& c : cases) {
    Capture cap;
    CheckedFile* f = openit();
    ff.clearcalls();
    // A single failure is armed, so a second attempt would succeed; the exit code and the count of
    // one show that none was made.
    ff.failnext(c.op, 1, c.error);
    EXPECT_EQ(fatal([&] { runop(c.op, name, f); }), 1) << c.message;
    EXPECT_EQ(ff.count(c.op), 1u) << c.message;
    EXPECT_EQ(cap.text(), "\n\aFatal Error " + c.message);
    gclose(f);
  }
}

TEST_F(GFileTest, MissingFileFailsAtTheFirstAttempt) {
  Capture cap;
  const std::string missing = dir + "/EXITINFO.1";
  EXPECT_EQ(fatal([&] { gopen(missing.c_str(), plat::ACC_READ, plat::SH_DENYNO, 0); }), 1);
  EXPECT_EQ(ff.count(FileOp::open), 1u);
  EXPECT_EQ(cap.text(),
            "\n\aFatal Error  - cannot open '" + missing + "' : No such file or directory\n");
}

TEST_F(GFileTest, ANameTooLongForItsCopyEndsBeforeAnyOpen) {
  Capture cap;
  // Separators fold away, so Linux would find this file; its name
  // would not fit the copy's 16-bit block.
  const std::string longname = std::string(70000, '/') + name;
  EXPECT_EQ(fatal([&] { gopen(longname.c_str(), plat::ACC_READ, plat::SH_DENYNO, 0); }), 1);
  // No open was counted, so the name is copied before the system is asked for the file.
  EXPECT_EQ(ff.count(FileOp::open), 0u);
  EXPECT_EQ(cap.text(), "\n\aFatal Error  - cannot open '" + longname + "' : File name too long\n");
}

TEST_F(GFileTest, TheLongestNameWhoseCopyFitsOpens) {
  Capture cap;
  // With its NUL the copy fills a whole 16-bit block.
  const std::string longest = std::string(UINT16_MAX - 1 - name.size(), '/') + name;
  CheckedFile* f = nullptr;
  EXPECT_EQ(fatal([&] { f = gopen(longest.c_str(), plat::ACC_READ, plat::SH_DENYNO, 0); }), -1) << cap.text();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(f->name), longest);
  EXPECT_EQ(gclose(f), 0);
  // One separator more and the copy no longer fits.
  EXPECT_EQ(fatal([&] { gopen(("/" + longest).c_str(), plat::ACC_READ, plat::SH_DENYNO, 0); }), 1);
  EXPECT_EQ(ff.count(FileOp::open), 1u);
}

TEST_F(GFileTest, AFailedCloseIsNotRetried) {
  Capture cap;
  CheckedFile* f = openit();
  // DOSERR_ACCESS is the error that the other routines retry, which makes it the telling one here.
  ff.failnext(FileOp::close, 1, plat::DOSERR_ACCESS);
  EXPECT_EQ(fatal([&] { gclose(f); }), 1);
  EXPECT_EQ(ff.count(FileOp::close), 1u);
  EXPECT_EQ(cap.text(), "\n\aFatal Error  closing file '" + name + "' : Permission denied\n");
}

TEST_F(GFileTest, LockAndUnlockBracketTheRangeGiven) {
  Capture cap;
  CheckedFile* f = openit();
  ff.clearcalls();
  char buf[2];
  glock(f, 4, 2);
  gseek(f, 4);
  gread(f, buf, 2);
  gunlock(f, 4, 2);
  // The four calls are lock, seek, read and unlock, so index 1, the seek, is passed over below.
  // The assertion also keeps the indexing within the list.
  ASSERT_EQ(ff.calls().size(), 4u);
  const testsupport::FileCall& lk = ff.calls()[0];
  const testsupport::FileCall& rd = ff.calls()[2];
  const testsupport::FileCall& ul = ff.calls()[3];
  EXPECT_TRUE(lk.op == FileOp::lock && lk.offset == 4 && lk.length == 2);
  EXPECT_TRUE(rd.op == FileOp::read && rd.offset == 4 && rd.length == 2);
  EXPECT_TRUE(ul.op == FileOp::unlock && ul.offset == 4 && ul.length == 2);
  EXPECT_EQ(lk.handle, f->handle);
  gclose(f);
}

// The lock is real: a second open of the file (another node) meets it on
// every attempt.
TEST_F(GFileTest, ARealLockHeldElsewhereOutlastsTheAttempts) {
  Capture cap;
  // The second handle goes around the double, so its calls are neither counted nor made to fail.
  plat::FileServices& real = plat::realfiles();
  int other = real.open(name.c_str(), plat::ACC_READWRITE, plat::SH_DENYNO, 0);
  ASSERT_GE(other, 0);
  ASSERT_EQ(real.lock(other, 0, 2), 0);
  CheckedFile* f = openit();
  ff.clearcalls();
  // The other handle holds bytes 0 and 1 and this asks for bytes 1 and 2; sharing byte 1 is enough
  // for a conflict.
  EXPECT_EQ(fatal([&] { glock(f, 1, 2); }), 1);
  EXPECT_EQ(ff.count(FileOp::lock), 20u);
  EXPECT_EQ(cap.text(), "\n\aFatal Error  - possible system deadlock on file  " + name + "\n");
  real.unlock(other, 0, 2);
  cap.clear();
  // The same request succeeds once the other handle lets go, so the lock was the sole obstacle.
  EXPECT_EQ(glock(f, 1, 2), 0);
  EXPECT_EQ(cap.text(), "");
  real.close(other);
  gclose(f);
}

TEST(GErrOut, FormatsLongTextsWhole) {
  Capture cap;
  // The name alone is 5000 characters, so a formatter with a small fixed buffer would cut the
  // text.
  const std::string longname(5000, 'N');
  gerrout("%s - cannot open '%s' : %s", FATAL_PREFIX, longname.c_str(), "x\n");
  EXPECT_EQ(cap.text(), "\n\aFatal Error  - cannot open '" + longname + "' : x\n");
}

}  // namespace
