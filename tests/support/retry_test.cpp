// The pauses between the attempts of the checked file routines and of the
// configuration file's open: growing from 1 ms, all of them within about
// two seconds, taken through the platform clock (a manual one here, so
// nothing sleeps) and only between attempts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "doubles/capture.h"
#include "doubles/doubleguard.h"
#include "doubles/faultyfiles.h"
#include "doubles/manualclock.h"
#include "platform/os/files.h"
#include "startup/cfgscan.h"
#include "startup/config.h"
#include "support/gfile.h"
#include "support_lib/doorrun.h"

namespace {

using testsupport::FileOp;

class Retry : public ::testing::Test {
protected:
  void SetUp() override {
    name = e2e::tempdir("retry") + "/LASTCOMB.BBS";
    std::ofstream(name, std::ios::binary) << "ChatWindowTop = 8\n";
    guard.files(ff).clock(clock);
  }

  // The milliseconds paused while the operation meets conflicts conflicts.
  uint64_t pausedwith(FileOp op, unsigned conflicts) {
    CheckedFile* f = gopen(name.c_str(), plat::ACC_READWRITE, plat::SH_DENYNO, 0);
    if (op == FileOp::unlock) glock(f, 0, 2);
    ff.failnext(op, conflicts, plat::DOSERR_ACCESS);
    const uint64_t from = clock.pausedms();
    char buf[2];
    try {
      switch (op) {
        case FileOp::open: gclose(gopen(name.c_str(), plat::ACC_READ, plat::SH_DENYWR, 0)); break;
        case FileOp::read: gread(f, buf, 2); break;
        case FileOp::write: gwrite(f, "ab", 2); break;
        case FileOp::lock: glock(f, 0, 2); break;
        case FileOp::unlock: gunlock(f, 0, 2); break;
        default: break;
      }
    } catch (const testsupport::FatalExit&) {
    }
    const uint64_t paused = clock.pausedms() - from;
    ff.failnext(op, 0, 0);
    gclose(f);
    return paused;
  }

  // The pause before each attempt after the first, in turn.
  std::vector<uint64_t> eachpause() {
    std::vector<uint64_t> pauses;
    for (int failed = 1; failed < GFILE_ATTEMPTS; ++failed) {
      const uint64_t from = clock.pausedms();
      gretrypause(failed);
      pauses.push_back(clock.pausedms() - from);
    }
    return pauses;
  }

  testsupport::FaultyFiles ff;
  testsupport::ManualClock clock;
  testsupport::DoubleGuard guard;
  std::string name;
};

TEST_F(Retry, PausesGrowFromOneMillisecondAndSpanAtMostTwoSeconds) {
  const std::vector<uint64_t> pauses = eachpause();
  EXPECT_EQ(pauses.front(), 1u);
  uint64_t total = 0;
  for (size_t i = 0; i < pauses.size(); ++i) {
    if (i > 0) {
      EXPECT_GE(pauses[i], pauses[i - 1]) << "pause " << i;
    }
    EXPECT_LE(pauses[i], GFILE_PAUSE_MAX_MS) << "pause " << i;
    total += pauses[i];
  }
  // Long enough to outlast another node's moment on a record, short enough
  // that a real deadlock still ends the session soon.
  EXPECT_GE(total, 1000u);
  EXPECT_LE(total, 2000u);
}

TEST_F(Retry, EachPauseDoublesTheOneBeforeUpTo128Milliseconds) {
  const std::vector<uint64_t> pauses = eachpause();
  std::vector<uint64_t> expected = {1, 2, 4, 8, 16, 32, 64};
  expected.resize(GFILE_ATTEMPTS - 1, 128);
  EXPECT_EQ(pauses, expected);
}

TEST_F(Retry, EveryRoutinePausesOnlyBetweenAttempts) {
  const uint64_t from = clock.pausedms();
  for (int failed = 1; failed < GFILE_ATTEMPTS; ++failed) gretrypause(failed);
  const uint64_t all = clock.pausedms() - from;
  testsupport::Capture capture;
  for (FileOp op : {FileOp::open, FileOp::read, FileOp::write, FileOp::lock, FileOp::unlock}) {
    SCOPED_TRACE(static_cast<int>(op));
    EXPECT_EQ(pausedwith(op, 0), 0u);
    EXPECT_EQ(pausedwith(op, 1), 1u);
    EXPECT_EQ(pausedwith(op, GFILE_ATTEMPTS - 1), all);
    // The last attempt failed too: the message follows it at once.
    capture.clear();
    EXPECT_EQ(pausedwith(op, GFILE_ATTEMPTS), all);
    EXPECT_EQ(capture.text(), "\n\aFatal Error  - possible system deadlock on file  " + name + "\n");
  }
}

TEST_F(Retry, TheConfigurationOpenPausesAlike) {
  const uint64_t routines = pausedwith(FileOp::open, GFILE_ATTEMPTS - 1);
  ff.failnext(FileOp::open, GFILE_ATTEMPTS - 1, plat::DOSERR_ACCESS);
  const uint64_t from = clock.pausedms();
  char value[CF_VALUE_SIZE];
  EXPECT_EQ(cfgscan(ConfigKeys, name.c_str(), value, 0), 5);  // ChatWindowTop
  EXPECT_EQ(clock.pausedms() - from, routines);
  while (cfgscan(ConfigKeys, name.c_str(), value, 0) != CF_END) {
  }
}

}  // namespace
