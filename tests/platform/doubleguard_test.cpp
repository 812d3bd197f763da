// The guard every test installs its doubles through: what it puts back when
// it ends, nested or not.
#include "doubles/doubleguard.h"

#include <gtest/gtest.h>

#include <memory>

#include "doubles/capture.h"
#include "doubles/fakefossil.h"
#include "doubles/faultyfiles.h"
#include "doubles/manualclock.h"
#include "doubles/tablemounts.h"
#include "platform/process.h"

namespace {

TEST(DoubleGuard, AnInnerGuardGivesBackTheOuterDoublesTheOuterTheRealServices) {
  plat::FileServices& realfiles = plat::files();
  plat::FossilDriver& realfossil = plat::fossil();
  plat::Clock& realclock = plat::clock();
  plat::Console& realconsole = plat::console();
  plat::HeapServices& realheap = plat::heap();
  plat::MountServices& realmounts = plat::mounts();
  testsupport::TableMounts mounts1;
  testsupport::FaultyFiles files1, files2;
  testsupport::FakeFossil line1, line2;
  testsupport::ManualClock clock1;
  plat::Console con1(25);
  std::unique_ptr<plat::HeapServices> heap1(plat::newheap(1000)), heap2(plat::newheap(1000));
  {
    testsupport::DoubleGuard outer;
    outer.files(files1).fossil(line1).clock(clock1).console(con1).heap(*heap1).mounts(mounts1);
    {
      testsupport::DoubleGuard inner;
      inner.files(files2).fossil(line2).heap(*heap2);
      EXPECT_EQ(&plat::files(), &files2);
      EXPECT_EQ(&plat::fossil(), &line2);
      EXPECT_EQ(&plat::heap(), heap2.get());
      EXPECT_EQ(&plat::clock(), &clock1);
    }
    EXPECT_EQ(&plat::files(), &files1);
    EXPECT_EQ(&plat::fossil(), &line1);
    EXPECT_EQ(&plat::heap(), heap1.get());
    EXPECT_EQ(&plat::clock(), &clock1);
    EXPECT_EQ(&plat::console(), &con1);
    EXPECT_EQ(&plat::mounts(), &mounts1);
  }
  EXPECT_EQ(&plat::files(), &realfiles);
  EXPECT_EQ(&plat::fossil(), &realfossil);
  EXPECT_EQ(&plat::clock(), &realclock);
  EXPECT_EQ(&plat::console(), &realconsole);
  EXPECT_EQ(&plat::heap(), &realheap);
  EXPECT_EQ(&plat::mounts(), &realmounts);
}

TEST(DoubleGuard, AnOuterCaptureStillCatchesAfterAnInnerOneEnds) {
  // The inner capture ends within its own statement, so the text and the exit that follow have
  // only this one to land in.
  testsupport::Capture outer;
  { testsupport::Capture inner; }
  plat::conout("still caught");
  EXPECT_EQ(outer.text(), "still caught");
  try {
    // Under a capture, terminate throws FatalExit with the exit code instead of ending the
    // process, which lets the test read the 3.
    plat::terminate(3);
  } catch (const testsupport::FatalExit& e) {
    EXPECT_EQ(e.code, 3);
  }
}

}  // namespace
