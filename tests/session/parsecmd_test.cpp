/*
 * Feeds command texts to parsecommand() and checks the error it returns together with what it
 * leaves in the globals. ModeFlags picks the form: the rescan form fills AreaRequest with a count
 * per area, the single form stores one number in CmdValue. The host's area count must be in
 * HostConstants before a rescan parse, since the bounds come from there.
 */
#include "session/parsecmd.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "hostdata/hostimages.h"
#include "run/runrecords.h"
#include "session/session.h"

namespace {

class ParseCommand : public ::testing::Test {
protected:
  void SetUp() override {
    wr16(HostConstants, CN_MAXMSGAREAS, 1024);
    ModeFlags = MODE_ALL | MODE_RESCAN;
    // Leftovers of an earlier parse must not survive the next one.
    for (int a = 0; a <= MAX_AREAS; ++a) AreaRequest[a] = 77;
  }
  void TearDown() override {
    wr16(HostConstants, CN_MAXMSGAREAS, 0);
    ModeFlags = 0;
  }

  // Every area that holds a count; the rest must all be REQ_NONE.
  std::map<int, int> counts() {
    // An area the parse failed to clear would still hold 77 and appear as an extra entry, so
    // comparing whole maps also checks the areas that were not named.
    std::map<int, int> named;
    for (int a = 1; a <= maxmsgareas(); ++a) {
      if (AreaRequest[a] != REQ_NONE) named[a] = AreaRequest[a];
    }
    return named;
  }
};

struct RescanCase {
  const char* text;
  int16_t error;
  std::map<int, int> counts;  // checked only when error is ERR_NONE
};

TEST_F(ParseCommand, RescanForm) {
  // A count applies to the areas named since the count before it, and a later count for the same
  // area wins. 0 is a count of its own, distinct from REQ_NONE. Numbers just above 65536 would
  // turn valid if cut to 16 bits: 65537 to area 1, 65541 to area 5, 65546 to a count of 10.
  const RescanCase cases[] = {
      {"5@10", ERR_NONE, {{5, 10}}},
      {"1-3 7@0", ERR_NONE, {{1, 0}, {2, 0}, {3, 0}, {7, 0}}},
      {"1@5 2@6", ERR_NONE, {{1, 5}, {2, 6}}},
      {"5@3 5@4", ERR_NONE, {{5, 4}}},
      {"5 @ 3", ERR_NONE, {{5, 3}}},
      {"5- 7@1", ERR_NONE, {{5, 1}, {6, 1}, {7, 1}}},
      {"5 -7@1", ERR_NONE, {{5, 1}, {6, 1}, {7, 1}}},
      {"1-2 4-5@9   ", ERR_NONE, {{1, 9}, {2, 9}, {4, 9}, {5, 9}}},
      {"1024@16000", ERR_NONE, {{1024, 16000}}},
      {"5@16000", ERR_NONE, {{5, 16000}}},
      {"5", ERR_BADFORMAT, {}},
      {"5,6@1", ERR_BADFORMAT, {}},
      {"@3", ERR_BADFORMAT, {}},
      {"5@", ERR_BADFORMAT, {}},
      {"5@1 -", ERR_BADFORMAT, {}},
      {"5-+7@1", ERR_BADFORMAT, {}},
      {"5@1x", ERR_BADFORMAT, {}},
      {"0@3", ERR_BADAREA, {}},
      {"1025@3", ERR_BADAREA, {}},
      {"65537@1", ERR_BADAREA, {}},
      {"99999999999999999999@1", ERR_BADAREA, {}},
      {"5-3@1", ERR_BADRANGE, {}},
      {"5-@1", ERR_BADRANGE, {}},
      {"5-1025@1", ERR_BADRANGE, {}},
      {"5-65541@1", ERR_BADRANGE, {}},
      {"5@16001", ERR_BADCOUNT, {}},
      {"5@65536", ERR_BADCOUNT, {}},
      {"5@65546", ERR_BADCOUNT, {}},
  };
  for (const RescanCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parsecommand(c.text), c.error);
    if (c.error == ERR_NONE) {
      EXPECT_EQ(counts(), c.counts);
    }
  }
}

TEST_F(ParseCommand, BoundIsTheHostsAreaCount) {
  wr16(HostConstants, CN_MAXMSGAREAS, 48);
  EXPECT_EQ(parsecommand("48@1"), ERR_NONE);
  EXPECT_EQ(parsecommand("49@1"), ERR_BADAREA);
  // The start, 40, is a valid area, so an end past the bound is reported as a bad range, not a bad
  // area.
  EXPECT_EQ(parsecommand("40-49@1"), ERR_BADRANGE);
  // Areas past the tables' 1024 are never addressed, whatever the host says.
  wr16(HostConstants, CN_MAXMSGAREAS, 2048);
  EXPECT_EQ(parsecommand("1024@1"), ERR_NONE);
  EXPECT_EQ(parsecommand("1025@1"), ERR_BADAREA);
  wr16(HostConstants, CN_MAXMSGAREAS, 0);
  EXPECT_EQ(parsecommand("1@1"), ERR_BADAREA);
}

struct SingleCase {
  const char* text;
  int16_t error;
  int64_t value;
};

TEST_F(ParseCommand, SingleForm) {
  // 99999 is accepted although SetUp gives the host 1024 areas: this form does not apply the area
  // bound. The -1 in failing rows is not compared.
  const SingleCase cases[] = {
      {"12", ERR_NONE, 12},
      {"12   ", ERR_NONE, 12},
      {"99999", ERR_NONE, 99999},
      {"0", ERR_NONE, 0},
      {"12@3", ERR_BADFORMAT, -1},
      {"-5", ERR_BADFORMAT, -1},
      {"1 2", ERR_BADFORMAT, -1},
  };
  for (uint16_t mode : {MODE_AREA, MODE_CHANGEAREA}) {
    ModeFlags = mode;
    for (const SingleCase& c : cases) {
      SCOPED_TRACE(c.text);
      // Reset for each row, or the 12 left by the first would hide a second parse that stored
      // nothing.
      CmdValue = -1;
      EXPECT_EQ(parsecommand(c.text), c.error);
      if (c.error == ERR_NONE) {
        EXPECT_EQ(CmdValue, c.value);
      }
    }
  }
}

}  // namespace
