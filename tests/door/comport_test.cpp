// The port routines against the FOSSIL double: IoState, the status word,
// and exactly which driver calls each routine makes.
#include "door/comport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "doubles/doubleguard.h"
#include "doubles/fakefossil.h"
#include "doubles/manualclock.h"

namespace {

using Calls = std::vector<std::string>;

// A driver whose line changes after a number of status calls, to catch a
// routine waiting on the status word.
class ChangingFossil : public testsupport::FakeFossil {
public:
  // Status calls left until change runs. The default of -1 switches the countdown off, and once it
  // reaches 0 it stays there, so change runs a single time per setting.
  int statusesLeft = -1;
  std::function<void(ChangingFossil&)> change;
  // Applies the change before answering, so the call that uses up the count already reports the
  // new state. With statusesLeft at 5, four calls see the old line and the fifth sees the new one.
  uint16_t status(uint16_t port) override {
    if (statusesLeft > 0 && --statusesLeft == 0) change(*this);
    return FakeFossil::status(port);
  }
};

class ComPort : public ::testing::Test {
protected:
  void SetUp() override {
    // IoState, ComStatus and the port number are globals that outlive a test, so they are set here
    // instead of relying on the test before.
    IoState = 0;
    ComStatus = 0;
    // Port numbers count from 1 while the driver counts from 0, hence the "status 0" and similar
    // entries in the expected calls.
    comsetport(1);
    // Pauses go into the driver's call list, so their place among the calls shows.
    clock.onpause = [this](unsigned ms) { fake.calls.push_back("pause " + std::to_string(ms)); };
    guard.fossil(fake).clock(clock);
  }
  void TearDown() override {
    IoState = 0;
    comsetport(0);
  }
  // Opens the port and forgets the calls that took.
  void open() {
    // A failed ASSERT leaves just this helper, not the test that called it; the calls are then not
    // cleared either.
    ASSERT_EQ(cominit(), 1);
    fake.calls.clear();
  }
  ChangingFossil fake;
  testsupport::ManualClock clock;
  // Declared after the driver and the clock it refers to, so it is destroyed before them.
  testsupport::DoubleGuard guard;
};

TEST_F(ComPort, InitSetsTheWholeWordFromTheDriversAnswer) {
  struct Case {
    uint16_t port;
    bool present;
    bool carrier;
    int result;
    // 0x0018 is the two local bits alone, 0x0019 adds an open driver without a caller, and 0x003F
    // is the word with a caller on the line.
    uint16_t iostate;
    const char* initcall;
  } cases[] = {
      {1, false, true, 0, 0x0018, "init 0"},
      {1, true, false, 1, 0x0019, "init 0"},
      {1, true, true, 1, 0x003F, "init 0"},
      {3, true, true, 1, 0x003F, "init 2"},
      {0, false, true, 0, 0x0018, "init 65535"},
      {0, true, true, 1, 0x003F, "init 65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << " present " << c.present
                                    << " carrier " << c.carrier);
    fake.calls.clear();
    fake.present = c.present;
    fake.carrier = c.carrier;
    // Existing bits are put in on purpose, to show that cominit assigns the word instead of adding
    // to it. Port 0 gives "init 65535" below because 0 - 1 wraps around in 16 bits.
    IoState = 0xFFC0;  // bits nobody uses must not survive either
    comsetport(c.port);
    EXPECT_EQ(comgetport(), c.port);
    EXPECT_EQ(cominit(), c.result);
    EXPECT_EQ(IoState, c.iostate);
    // front() on an empty vector is undefined, so the test must stop here if no call was made.
    ASSERT_FALSE(fake.calls.empty());
    EXPECT_EQ(fake.calls.front(), c.initcall);
  }
}

TEST_F(ComPort, WithoutADriverNothingReachesIt) {
  fake.present = false;
  fake.type("x");
  ASSERT_EQ(cominit(), 0);
  fake.calls.clear();
  // A recognisable value: any routine that stored a status would overwrite it.
  ComStatus = 0x1234;
  computc('A');
  EXPECT_EQ(comgetc(), -1);
  EXPECT_EQ(compeek(), -1);
  EXPECT_EQ(comstatus(), 0);
  EXPECT_EQ(ComStatus, 0x1234);  // the stored word is left alone
  compurgeout();
  compurgein();
  comdeinit();
  EXPECT_EQ(fake.calls, Calls{});
  EXPECT_EQ(fake.sent, "");
  EXPECT_EQ(IoState, 0x0018);
}

TEST_F(ComPort, OpenWithoutACallerStaysLocalWhenOneComesLater) {
  fake.carrier = false;
  // Whether there is a caller is settled here, from the carrier at this moment; IoState keeps that
  // answer when the line changes later.
  ASSERT_EQ(cominit(), 1);
  ASSERT_EQ(IoState, 0x0019);
  fake.carrier = true;
  fake.type("x");
  fake.calls.clear();
  EXPECT_EQ(comstatus(), plat::ST_CARRIER | plat::ST_INPUT_READY | plat::ST_OUT_ROOM |
                             plat::ST_OUT_EMPTY);
  // comstatus depends on the open driver, not on a caller, so it still asks and reports the live
  // carrier. The character routines below go by IoState and stay away from the line.
  EXPECT_EQ(fake.calls, Calls{"status 0"});
  computc('A');
  EXPECT_EQ(comgetc(), -1);
  EXPECT_EQ(compeek(), -1);
  EXPECT_EQ(fake.sent, "");
  EXPECT_EQ(fake.input.size(), 1u);
  EXPECT_EQ(IoState, 0x0019);
}

TEST_F(ComPort, EachRoutineMakesItsDriverCalls) {
  // The expected lists fix the order as well as the number of calls. Sending and receiving ask for
  // the status once before the transfer and once after it, while an empty peek stops after the
  // first answer. The byte 0xE9 must come back as 233, since a sign-extended value would be
  // negative, like the -1 that means no character.
  struct Case {
    const char* name;
    std::string input;
    std::function<int()> run;
    int result;
    Calls calls;
  } cases[] = {
      {"computc", "", [] { computc('A'); return 0; }, 0,
       {"status 0", "transmit 0 65", "status 0"}},
      {"comgetc", "\xE9z", [] { return comgetc(); }, 0xE9, {"status 0", "receive 0", "status 0"}},
      {"compeek", "q", [] { return compeek(); }, 'q', {"status 0", "peek 0", "status 0"}},
      {"compeek empty", "", [] { return compeek(); }, -1, {"status 0"}},
      {"comstatus", "", [] { return comstatus() & plat::ST_CARRIER; }, plat::ST_CARRIER,
       {"status 0"}},
      {"compurgeout", "", [] { compurgeout(); return 0; }, 0, {"purgeout 0", "status 0"}},
      {"compurgein", "ab", [] { compurgein(); return 0; }, 0, {"purgein 0", "status 0"}},
      {"comdeinit", "", [] { comdeinit(); return IoState; }, 0x0018, {"deinit 0"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The driver double is shared by the cases, so leftovers of one would show up in the next.
    fake.input.clear();
    fake.sent.clear();
    open();
    fake.type(c.input);
    EXPECT_EQ(c.run(), c.result);
    EXPECT_EQ(fake.calls, c.calls);
  }
}

TEST_F(ComPort, PeekLeavesTheCharacterAndIgnoresTheLiveCarrier) {
  open();
  // Drops the carrier after the port was opened, so IoState still counts the caller as present and
  // the peek goes ahead.
  fake.carrier = false;
  fake.type("k");
  EXPECT_EQ(compeek(), 'k');
  EXPECT_EQ(compeek(), 'k');
  EXPECT_EQ(fake.input.size(), 1u);
  // The stored word, unlike IoState, follows the line: the status calls made by compeek refreshed
  // it.
  EXPECT_EQ(ComStatus & plat::ST_CARRIER, 0);
}

TEST_F(ComPort, ComputcWaitsForRoomAndGivesUpWhenTheCarrierGoes) {
  struct Case {
    const char* name;
    std::function<void(ChangingFossil&)> change;
    std::string sent;
  } cases[] = {
      {"room comes", [](ChangingFossil& f) { f.outroom = true; }, "A"},
      {"carrier goes", [](ChangingFossil& f) { f.carrier = false; }, ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Put back before open(), since the previous case may have dropped it and cominit would then
    // set up a session without a caller.
    fake.carrier = true;
    fake.sent.clear();
    open();
    fake.outroom = false;
    // Set after open(), so that status calls made while opening do not use up the count.
    fake.statusesLeft = 5;
    fake.change = c.change;
    computc('A');
    EXPECT_EQ(fake.sent, c.sent);
    EXPECT_EQ(fake.statusesLeft, 0);  // it kept asking until the change
  }
}

TEST_F(ComPort, CarrierLostBetweenCharactersStopsTheRest) {
  open();
  // The line drops after 'e'. The remaining three calls find no carrier and return without
  // sending, so the loop also ends on a dead line.
  fake.dropAfterTransmits = 2;
  for (char ch : std::string("Hello")) computc(static_cast<uint8_t>(ch));
  EXPECT_EQ(fake.sent, "He");
}

TEST_F(ComPort, ComgetcWaitsForACharacterOrTheCarrier) {
  struct Case {
    const char* name;
    std::function<void(ChangingFossil&)> change;
    int result;
  } cases[] = {
      {"character comes", [](ChangingFossil& f) { f.type("\x01"); }, 1},
      {"carrier goes", [](ChangingFossil& f) { f.carrier = false; }, -1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.carrier = true;
    open();
    // No character is waiting, so comgetc has to keep asking: three calls find nothing and the
    // fourth brings the character or the loss of the carrier.
    fake.statusesLeft = 4;
    fake.change = c.change;
    EXPECT_EQ(comgetc(), c.result);
    EXPECT_EQ(fake.statusesLeft, 0);
  }
}

TEST_F(ComPort, HangupLowersWaitsAndRaisesWhateverTheState) {
  // Even with IoState 0 the line is lowered: hanging up does not look at the state, unlike the
  // other routines, and does not change it.
  for (uint16_t state : {uint16_t{0}, uint16_t{0x0018}, uint16_t{0x003F}}) {
    SCOPED_TRACE(state);
    fake.calls.clear();
    IoState = state;
    comhangup();
    EXPECT_EQ(fake.calls, (Calls{"dtr 0 0", "pause 2000", "dtr 0 1"}));
    EXPECT_EQ(IoState, state);
  }
}

TEST_F(ComPort, AfterDeinitOnlyTheLocalSideIsLeft) {
  open();
  // Fills ComStatus while the port is open, so that the comparison below has a real word to keep.
  comstatus();
  uint16_t last = ComStatus;
  comdeinit();
  EXPECT_EQ(IoState, 0x0018);
  fake.calls.clear();
  EXPECT_EQ(comstatus(), 0);
  EXPECT_EQ(ComStatus, last);
  // A second call finds the port already closed and must not reach the driver again.
  comdeinit();
  EXPECT_EQ(fake.calls, Calls{});
}

TEST_F(ComPort, DeinitKeepsTheLocalBitsAsTheyWere) {
  open();
  // Takes away one local bit first. A comdeinit that simply stored 0x0018 would bring it back.
  IoState &= static_cast<uint16_t>(~IO_LOCAL_IN);
  comdeinit();
  EXPECT_EQ(IoState, IO_LOCAL_OUT);
}

}  // namespace
