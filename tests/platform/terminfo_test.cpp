// The sysop terminal's capabilities from the machine's terminfo entries,
// and the locale test.
#include <gtest/gtest.h>

#include <string>

#include "platform/console/sysoplocale.h"
#include "platform/console/terminfo.h"
#include "support_lib/termenv.h"

namespace {

using plat::TermCaps;

TEST(Terminfo, PaddingIsDropped) {
  const struct {
    const char* cap;
    const char* bare;
  } cases[] = {
      {"\x1b[%i%p1%d;%p2%dH$<5>", "\x1b[%i%p1%d;%p2%dH"},
      {"\x1b[m\x0f$<2>", "\x1b[m\x0f"},
      {"$<2*/>x$<10.5>y", "xy"},
      {"$5 and $<", "$5 and $<"},  // not padding
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::nopadding(c.cap), c.bare) << c.cap;
  // A null capability string counts as an empty one, just as "" does.
  EXPECT_EQ(plat::nopadding(nullptr), "");
}

// The codeset decides, not the language: "en_US" names none and is refused, while a bare "UTF-8"
// is enough. A modifier such as "@euro" after the codeset must not hide it.
TEST(Terminfo, Utf8Names) {
  const struct {
    const char* name;
    bool utf8;
  } cases[] = {
      {"C.UTF-8", true},          {"C.utf8", true},       {"en_GB.UTF-8", true},
      {"de_DE.utf8@euro", true},  {"UTF-8", true},        {"utf8", true},
      {"C", false},               {"POSIX", false},       {"ISO-8859-1", false},
      {"de_DE.ISO-8859-15@euro", false}, {"en_US", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::utf8name(c.name), c.utf8) << c.name;
  EXPECT_FALSE(plat::utf8name(nullptr));
}

TEST(Terminfo, LocaleAsTheEnvironmentGivesIt) {
  const struct {
    const char* lcall;
    const char* lcctype;
    const char* lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, nullptr, false},
      {"C.UTF-8", nullptr, "C", true},  // LC_ALL first
      {nullptr, "C", "C.UTF-8", false},  // then LC_CTYPE
      {nullptr, nullptr, "xx_YY.UTF-8", true},  // not installed: its name says it
      {nullptr, nullptr, "xx_YY.ISO-8859-1", false},
  };
  for (const auto& c : cases) {
    // The rows rely on each new TermEnv starting without LC_ALL and LC_CTYPE. An LC_ALL of C.UTF-8
    // left over from the fourth row would outrank the fifth row's LC_CTYPE and turn its expected
    // false into true.
    e2e::TermEnv env("xterm", c.lang);
    if (c.lcall) setenv("LC_ALL", c.lcall, 1);
    if (c.lcctype) setenv("LC_CTYPE", c.lcctype, 1);
    EXPECT_EQ(plat::localeutf8(), c.utf8)
        << (c.lcall ? c.lcall : "-") << " " << (c.lcctype ? c.lcctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

TEST(Terminfo, Xterm) {
  SKIP_WITHOUT_TERMINFO();
  TermCaps caps;
  ASSERT_TRUE(plat::termcaps("xterm-256color", caps));
  EXPECT_TRUE(caps.entry);
  // Positions go in as row then column, counted from 0, and the terminal counts from 1: row 2,
  // column 4 comes out as 3;5.
  EXPECT_EQ(plat::termparm(caps.cup, 2, 4), "\x1b[3;5H");
  EXPECT_EQ(caps.colors, 256);
  // Colours 8 to 15 use the bright codes from 90 up, so 11 is 90 + 3; the eight below them use 30
  // up, or 40 up for backgrounds.
  EXPECT_EQ(plat::termparm(caps.setaf, 11), "\x1b[93m");  // bright yellow
  EXPECT_EQ(plat::termparm(caps.setab, 4), "\x1b[44m");
  // rfind() from position 0 asks only whether the string starts this way, since an entry may add
  // more after the switch.
  EXPECT_EQ(caps.smcup.rfind("\x1b[?1049h", 0), 0u);
  EXPECT_EQ(caps.rmcup.rfind("\x1b[?1049l", 0), 0u);
  EXPECT_EQ(caps.smacs, "\x1b(0");
  EXPECT_EQ(caps.acs[static_cast<int>('q')], 'q');
  EXPECT_EQ(caps.rmam, "\x1b[?7l");
  EXPECT_TRUE(caps.am);
}

TEST(Terminfo, Vt100HasTheSetThroughShiftOutAndNoColours) {
  SKIP_WITHOUT_TERMINFO();
  TermCaps caps;
  ASSERT_TRUE(plat::termcaps("vt100", caps));
  EXPECT_EQ(plat::termparm(caps.cup, 0, 0), "\x1b[1;1H");  // no padding left
  EXPECT_EQ(caps.smacs, "\x0e");
  EXPECT_EQ(caps.rmacs, "\x0f");
  // This makes ASCII the G0 set and the line drawing characters G1. The shift out in smacs only
  // selects G1, so without enacs first it need not show lines.
  EXPECT_EQ(caps.enacs, "\x1b(B\x1b)0");
  EXPECT_EQ(caps.colors, 0);
  EXPECT_TRUE(caps.setaf.empty());
  EXPECT_TRUE(caps.smcup.empty());
}

TEST(Terminfo, PcAnsiDrawsLinesAsCp437Bytes) {
  SKIP_WITHOUT_TERMINFO();
  TermCaps caps;
  ASSERT_TRUE(plat::termcaps("ansi", caps));
  // The table is indexed by the VT100 letter of a line piece and gives the byte to send: here the
  // code page 437 byte itself, where xterm's table gives the letter back.
  EXPECT_EQ(caps.acs[static_cast<int>('q')], '\xc4');
  EXPECT_EQ(caps.acs[static_cast<int>('l')], '\xda');
  EXPECT_TRUE(caps.am);
  // It wraps and has no string to stop it, unlike xterm above.
  EXPECT_TRUE(caps.rmam.empty());
}

TEST(Terminfo, NoEntryIsPlainAnsi) {
  // An unknown name still succeeds; only the entry flag tells that the capabilities are the
  // built-in ones.
  TermCaps caps;
  ASSERT_TRUE(plat::termcaps("keldran-no-such-terminal", caps));
  EXPECT_FALSE(caps.entry);
  EXPECT_EQ(plat::termparm(caps.cup, 24, 79), "\x1b[25;80H");
  EXPECT_EQ(plat::termparm(caps.cup, 0, 0), "\x1b[1;1H");
  EXPECT_EQ(caps.colors, 8);
  EXPECT_EQ(plat::termparm(caps.setaf, 3), "\x1b[33m");
  EXPECT_EQ(plat::termparm(caps.setab, 7), "\x1b[47m");
  EXPECT_EQ(plat::termparm(caps.sgr0, 0), "\x1b[m");
  EXPECT_TRUE(caps.smcup.empty());
  EXPECT_TRUE(caps.smacs.empty());
  // With smacs empty and no slot filled there is no line set to draw with. The console's test
  // expects "+-+" for a frame's top on this same terminal name.
  for (char c : caps.acs) EXPECT_EQ(c, 0);
}

// Built without the library, the door knows no entry: every terminal is
// the plain ANSI one, as a terminal without an entry is with it.
TEST(Terminfo, WithoutTheLibraryEveryTerminalIsPlainAnsi) {
  if (plat::terminfolibrary()) GTEST_SKIP() << "built with the terminfo library";
  for (const char* term : {"xterm-256color", "vt100", "ansi", "linux"}) {
    TermCaps caps;
    ASSERT_TRUE(plat::termcaps(term, caps)) << term;
    EXPECT_FALSE(caps.entry) << term;
    EXPECT_EQ(plat::termparm(caps.cup, 2, 4), "\x1b[3;5H") << term;
    EXPECT_TRUE(caps.smcup.empty()) << term;
  }
  e2e::TermEnv env(nullptr, "C.UTF-8");
  TermCaps caps;
  EXPECT_TRUE(plat::termcaps(nullptr, caps));  // TERM unset
  EXPECT_FALSE(caps.entry);
}

// This is a refusal, unlike the unknown name above, and it is expected with or without the
// terminfo library, so nothing is skipped here.
TEST(Terminfo, DumbCannotShowAScreen) {
  TermCaps caps;
  EXPECT_FALSE(plat::termcaps("dumb", caps));
}

// Without a name, the entry is the one TERM names.
TEST(Terminfo, TheTerminalTypeComesFromTerm) {
  const struct {
    const char* term;  // nullptr: unset
    bool shows;
    bool entry;        // with the library
    int colors;        // with the library
  } cases[] = {
      {"xterm-256color", true, true, 256},
      {"vt100", true, true, 0},
      {"keldran-no-such-terminal", true, false, 8},
      {nullptr, true, false, 8},
      {"dumb", false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term != nullptr ? c.term : "TERM unset");
    e2e::TermEnv env(c.term, "C.UTF-8");
    TermCaps caps;
    ASSERT_EQ(plat::termcaps(nullptr, caps), c.shows);
    if (!c.shows) continue;
    EXPECT_EQ(caps.entry, c.entry && plat::terminfolibrary());
    EXPECT_EQ(caps.colors, plat::terminfolibrary() ? c.colors : 8);
  }
}

}  // namespace
