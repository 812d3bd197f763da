// The sysop's screen in the real door, read back row by row: the notice for
// a terminal whose Alt keys come as eight-bit characters, both screens
// after a chat, and the status line below the text window.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"
#include "support_lib/testhost.h"
#include "support_lib/vtscreen.h"

namespace {

using e2e::DoorRun;
using e2e::Line;

const std::string ESC = "\x1b";
const std::string PROMPT = "Enter area-number@msg-count [? = List] : ";
const std::string KEYS = "Alt-C chat  Alt-H hang up  Alt-Q quit";
const std::string NOTICE = "An 8-bit key came: for the Alt hot keys set the terminal's Meta to send Escape";
constexpr int ROWS = 25;

hostwriter::Host onearea(uint8_t attributes) {
  return e2e::testhost({e2e::area("General", 10)}, attributes, 7);
}

// The sysop's screen as the terminal shows it now.
e2e::VtScreen screen(const DoorRun& run) {
  e2e::VtScreen vt(ROWS);
  vt.feed(run.sysop());
  return vt;
}

// Waits until the sysop's screen satisfies pred.
template <typename Pred>
bool screenbecomes(DoorRun& run, Pred pred, int timeoutMs = 5000) {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    if (pred(screen(run))) return true;
    run.drain(20);
  }
  return false;
}

// Waits until row r of the sysop's screen satisfies pred.
template <typename Pred>
bool rowbecomes(DoorRun& run, int r, Pred pred) {
  return screenbecomes(run, [&](const e2e::VtScreen& vt) { return pred(vt.row(r)); });
}

bool startswith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

bool blank(const std::string& row) { return row.find_first_not_of(' ') == std::string::npos; }

// The caller's bytes without their colour sequences.
std::string nocolour(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes.compare(i, 2, ESC + "[") == 0) {
      size_t end = bytes.find_first_not_of("0123456789;", i + 2);
      if (end != std::string::npos && bytes[end] == 'm') {
        i = end;
        continue;
      }
    }
    out += bytes[i];
  }
  return out;
}

// Waits until the sysop's screen shows text somewhere.
bool screenshows(DoorRun& run, const std::string& text) {
  return screenbecomes(run, [&](const e2e::VtScreen& vt) { return vt.text().find(text) != std::string::npos; });
}

// The door, a copy with its own KELDRAN.INI when one is given, its caller
// on a pty and the door on a pty of its own; returns at the prompt.
void startatprompt(DoorRun& run, uint8_t attributes, const std::string& ini = "") {
  const std::string dir = e2e::tempdir("sysopscreen");
  ASSERT_TRUE(hostwriter::write(onearea(attributes), dir));
  if (!ini.empty()) {
    const std::string doordir = e2e::tempdir("sysopscreen-door");
    run.exe = e2e::copydoor(doordir);
    std::ofstream(doordir + "/KELDRAN.INI", std::ios::binary) << ini;
  }
  run.hostdir = dir;
  run.line = Line::Pty;
  run.sysopTerminal = true;
  run.sysopRows = ROWS;
  run.start();
  ASSERT_TRUE(run.waitcaller("End of List")) << run.caller();
  run.sendcaller("\r");
  ASSERT_TRUE(screenshows(run, PROMPT)) << screen(run).text();
}


// ---- the Alt notice ------------------------------------------------------------

struct AltCase {
  const char* what;
  const char* lang;
  std::string key;  // what the terminal sends for the Alt key
};

void PrintTo(const AltCase& c, std::ostream* os) { *os << c.what; }

class AltNotice : public ::testing::TestWithParam<AltCase> {};

TEST_P(AltNotice, ShownOnceOnTheSysopsScreenOnly) {
  const AltCase& c = GetParam();
  DoorRun run;
  run.env["LC_ALL"] = "";
  run.env["LC_CTYPE"] = "";
  run.env["LANG"] = c.lang;
  startatprompt(run, 0x0C);
  const size_t callermark = run.caller().size();
  ASSERT_TRUE(blank(screen(run).row(ROWS)));

  // Typed in the chat, an accented letter is no sign of anything.
  run.sendsysop(ESC + "c");
  ASSERT_TRUE(run.waitcaller("\xc9Sysop[ESC to exit]")) << run.caller();
  run.sendsysop(c.key);
  run.drain(300);
  run.sendsysop(ESC);
  run.drain(500);
  EXPECT_TRUE(blank(screen(run).row(ROWS))) << screen(run).text();

  // At the prompt it is: the notice stands on the bottom row.
  run.sendsysop(c.key);
  ASSERT_TRUE(rowbecomes(run, ROWS, [](const std::string& row) { return startswith(row, NOTICE); }))
      << screen(run).text();
  const size_t shownat = run.sysop().find(NOTICE);
  run.sendsysop(c.key + c.key);
  run.drain(300);
  EXPECT_EQ(run.sysop().find(NOTICE, shownat + 1), std::string::npos);
  // The key did nothing else: no hang-up, nothing to the caller.
  EXPECT_EQ(run.caller().find("8-bit", callermark), std::string::npos);
  run.sendcaller("\r");
  EXPECT_EQ(run.wait(), 0) << run.err();
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, AltNotice,
    ::testing::Values(AltCase{"Latin1AltH", "C", "\xe8"},
                      AltCase{"Latin1AltC", "C", "\xe3"},  // a character CP437 lacks
                      // In a UTF-8 locale only a byte that cannot be UTF-8
                      // tells of one: a Latin-1 terminal's Alt-x.
                      AltCase{"Utf8LocaleLatin1AltX", "C.UTF-8", "\xf8"}),
    [](const ::testing::TestParamInfo<AltCase>& info) { return std::string(info.param.what); });

// In a UTF-8 locale an accented letter is a letter: no notice at the prompt,
// and in the chat the caller gets its code page 437 byte.
TEST(AltNotice, AUtf8LetterIsNoSignOfAnAltKey) {
  DoorRun run;
  run.env["LC_ALL"] = "";
  run.env["LC_CTYPE"] = "";
  run.env["LANG"] = "C.UTF-8";
  startatprompt(run, 0x0C);
  run.sendsysop("\xc3\xa9" "1");  // e acute, then a key the prompt shows
  ASSERT_TRUE(screenshows(run, PROMPT + "1")) << screen(run).text();
  EXPECT_TRUE(blank(screen(run).row(ROWS))) << screen(run).text();
  EXPECT_EQ(run.sysop().find(NOTICE), std::string::npos);

  run.sendsysop(ESC + "c");
  ASSERT_TRUE(run.waitcaller("\xc9Sysop[ESC to exit]")) << run.caller();
  const size_t mark = run.caller().size();
  run.sendsysop("\xc3\xa9");
  for (int waited = 0; waited < 5000 && run.caller().find('\x82', mark) == std::string::npos; waited += 20)
    run.drain(20);
  EXPECT_NE(run.caller().find('\x82', mark), std::string::npos) << testing::PrintToString(run.caller().substr(mark));
  run.sendsysop(ESC);
  run.drain(300);
  run.sendcaller("\b\r");
  EXPECT_EQ(run.wait(), 0) << run.err();
  EXPECT_EQ(run.sysop().find(NOTICE), std::string::npos);
}

// ---- after the chat --------------------------------------------------------------

struct ChatEndCase {
  const char* what;
  uint8_t attributes;
  std::string clear;  // what the caller gets where the chat ends
};

void PrintTo(const ChatEndCase& c, std::ostream* os) { *os << c.what; }

class AfterChat : public ::testing::TestWithParam<ChatEndCase> {};

TEST_P(AfterChat, BothScreensClearedAndTheHalfCommandShownAgain) {
  const ChatEndCase& c = GetParam();
  DoorRun run;
  startatprompt(run, c.attributes);
  run.sendcaller("1@");
  ASSERT_TRUE(screenshows(run, PROMPT + "1@")) << screen(run).text();

  run.sendsysop(ESC + "c");
  ASSERT_TRUE(run.waitcaller("[CTRL-R:Redraw]")) << run.caller();
  ASSERT_TRUE(screenshows(run, "\u2560[CTRL-R:Redraw]")) << screen(run).text();
  run.drain(200);
  const size_t mark = run.caller().size();
  run.sendsysop(ESC);
  // The caller: the window cleared, then the prompt written as ever and the
  // half command after it.
  auto shown = [&] {
    const std::string after = nocolour(run.caller().substr(mark));
    const size_t clear = after.find(c.clear);
    const size_t field = after.find(PROMPT + std::string(25, ' ') + "\r", clear);
    return clear != std::string::npos && field != std::string::npos &&
           after.find(PROMPT, field + PROMPT.size()) != std::string::npos && e2e::endswith(after, "1@");
  };
  for (int waited = 0; waited < 5000 && !shown(); waited += 20) run.drain(20);
  EXPECT_TRUE(shown()) << testing::PrintToString(run.caller().substr(mark));

  // The sysop: the same on a cleared text window, no frame left anywhere.
  ASSERT_TRUE(rowbecomes(run, 1, [](const std::string& row) { return startswith(row, PROMPT + "1@ "); }))
      << screen(run).text();
  const e2e::VtScreen vt = screen(run);
  for (int r = 2; r <= ROWS; ++r) EXPECT_TRUE(blank(vt.row(r))) << "row " << r << "\n" << vt.text();
  EXPECT_EQ(vt.cursorrow(), 1);
  EXPECT_EQ(vt.cursorcol(), static_cast<int>(PROMPT.size()) + 3);

  // Completing the command works on.
  run.sendcaller("0\r");
  for (int waited = 0; waited < 5000; waited += 20) {
    if (nocolour(run.caller()).find("--> 0     General") != std::string::npos) break;
    run.drain(20);
  }
  ASSERT_NE(nocolour(run.caller()).find("--> 0     General"), std::string::npos) << run.caller().substr(mark);
  ASSERT_TRUE(rowbecomes(run, 2, [](const std::string& row) { return row.find("General") != std::string::npos; }))
      << screen(run).text();
  run.sendcaller("\r");
  EXPECT_EQ(run.wait(), 0) << run.err();
}

INSTANTIATE_TEST_SUITE_P(
    Callers, AfterChat,
    ::testing::Values(ChatEndCase{"Ansi", 0x0C, ESC + "[2J" + ESC + "[1;1H"},
                      ChatEndCase{"Plain", 0x04, "\r\n"}),
    [](const ::testing::TestParamInfo<ChatEndCase>& info) { return std::string(info.param.what); });

// ---- the status line -------------------------------------------------------------

TEST(StatusLine, DrawnOnlyLocallyAndKeptCurrent) {
  DoorRun run;
  startatprompt(run, 0x0C, "StatusLine = 1\nInactivityTimeOut = 100\n");
  const std::string head = "Node 1 User 7 tty /dev/pts/";
  ASSERT_TRUE(rowbecomes(run, ROWS - 1, [&](const std::string& row) { return startswith(row, head); }))
      << screen(run).text();
  std::string row = screen(run).row(ROWS - 1);
  EXPECT_TRUE(e2e::endswith(row, " " + KEYS)) << row;
  EXPECT_NE(row.find(" 0:0"), std::string::npos) << row;  // minutes and seconds on line
  EXPECT_TRUE(row.find(" 100s ") != std::string::npos || row.find(" 99s ") != std::string::npos) << row;
  EXPECT_TRUE(blank(screen(run).row(ROWS)));

  // The seconds left count down while the caller is idle.
  EXPECT_TRUE(rowbecomes(run, ROWS - 1, [](const std::string& r) { return r.find(" 97s ") != std::string::npos; }))
      << screen(run).text();
  // A key starts the count again (seen at the next second's update).
  run.sendcaller("1");
  EXPECT_TRUE(rowbecomes(run, ROWS - 1, [](const std::string& r) {
    return r.find(" 100s ") != std::string::npos || r.find(" 99s ") != std::string::npos;
  })) << screen(run).text();

  EXPECT_EQ(run.caller().find("Node 1"), std::string::npos);
  EXPECT_EQ(run.caller().find("Alt-C chat"), std::string::npos);
  run.sendcaller("\b\r");
  EXPECT_EQ(run.wait(), 0) << run.err();
}

TEST(StatusLine, TheTwoRowsStayBlankByDefault) {
  for (const std::string ini : {"", "StatusLine = 0\n"}) {
    SCOPED_TRACE(ini);
    DoorRun run;
    startatprompt(run, 0x0C, ini);
    run.drain(1200);  // longer than one update of a status line
    const e2e::VtScreen vt = screen(run);
    EXPECT_TRUE(blank(vt.row(ROWS - 1))) << vt.text();
    EXPECT_TRUE(blank(vt.row(ROWS))) << vt.text();
    EXPECT_EQ(run.sysop().find(KEYS), std::string::npos);
    run.sendcaller("\r");
    EXPECT_EQ(run.wait(), 0) << run.err();
  }
}

}  // namespace
