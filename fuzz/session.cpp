// The whole door in-process, fed arbitrary caller bytes through the
// platform doubles: the start-up over a sample host, the switches, the
// session loop in every state, the hot keys, the chat, the rescan and the
// end-of-pass checks.
//
// Input: byte 0 chooses the caller (low two bits: an ANSI caller with
// paging, a plain caller without, a local session at the console), a
// transmit buffer that fills (bit 2), a caller who types only when the
// door waits for a key (bit 3) and the switches (bits 4 to 6). The rest
// are events: 0xFE and a byte is that byte typed at the sysop's keyboard,
// any other byte is typed by the caller.
//
// Every run with a caller must end by itself (an empty line, Alt-Q, a lost
// carrier or the inactivity time-out), a local one may be stopped once its
// keys are used up, none with a fatal message, and LASTCOMB.BBS may change
// only in the caller's own values: each value changed lies between 1 (all
// unread) and the area's total plus one (none unread), in an area the
// switches and the caller's access let the run change, and no lock is
// left held. Each line the door takes at Enter is read from its editor
// and its counts from the door's parser; the values the run leaves must be
// those the rescan rule gives for them over the host's totals as this
// target wrote them (an M= line is the new last-read number, held to 1 ...
// total plus one), command after command, the last one possibly cut short
// after a prefix of its areas in increasing order.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat.h"
#include "fuzzsupport.h"
#include "support_lib/resetdoor.h"
#include "hostdata/hostimages.h"
#include "mkhost/hostwriter.h"
#include "platform/console/console.h"
#include "platform/process.h"
#include "session/parsecmd.h"
#include "session/session.h"
#include "startup/keldranmain.h"

namespace {

constexpr uint16_t AREAS = 48;
// Passes after the last event before a run counts as one that would never
// end: far more than the 5 seconds of the inactivity time-out (92 passes of
// a tick each). A chat reads no clock; it rests when idle, a tick at most,
// and its rests are counted the same.
constexpr unsigned IDLE_BUDGET = 400;

struct Node {
  const char* task;
  uint16_t user;
};
constexpr Node NODES[4] = {{"1", 1}, {"2", 2}, {"3", 1}, {"1", 1}};

const std::vector<std::vector<std::string>> SWITCHES = {
    {}, {"/M=3"}, {"/G=B"}, {"/CA"}, {"/M=2", "/G"}, {"/NOLOCK", "/R"}, {"/M=99"}, {"/CA", "/M=5"},
};

std::string hostdir;
std::string lastcomb;
std::vector<uint8_t> pristine;
testsupport::MemoryFiles* images;
hostwriter::Host written;  // the shared files as the target wrote them

// Which areas a run in switch set s may change: the single area of /M=
// (none when it lies past the areas), nothing in the change-area mode,
// else the areas open to the caller, within the group of /G= (/M=2 /G:
// the group of area 2, A).
struct Scope {
  int only = 0;       // > 0: this area alone
  bool none = false;  // no area
  char group = 0;     // 0: every group
};
constexpr Scope SCOPES[8] = {{}, {3, false, 0}, {0, false, 'B'}, {0, true, 0},
                             {0, false, 'A'}, {}, {0, true, 0}, {0, true, 0}};

bool mayuse(int a, const Scope& s) {
  if (s.none) return false;
  if (s.only > 0) return a == s.only && a <= AREAS;
  if (a < 1 || static_cast<size_t>(a) > written.areas.size()) return false;
  const hostwriter::Area& r = written.areas[a - 1];
  const bool named = r.nameLengthByte >= 0 ? r.nameLengthByte != 0 : !r.name.empty();
  bool flags = true;
  for (int k = 0; k < 4; ++k) flags = flags && (r.flags[k] & ~written.userFlags[k]) == 0;
  return named && (s.group == 0 || r.group == s.group) && written.security >= r.security && flags;
}

// The total the host as written gives area a: 0 without a header file.
int total(int a) {
  const int messages = static_cast<size_t>(a) <= written.areas.size() ? written.areas[a - 1].messages : -1;
  return messages < 0 ? 0 : messages;
}

uint16_t lastread(const std::vector<uint8_t>& file, uint16_t u, int a) {
  const size_t at = size_t{u} * (AREAS / 16) * 34 + size_t(a - 1) / 16 * 34 + size_t(a - 1) % 16 * 2 + 2;
  return at + 1 < file.size() ? static_cast<uint16_t>(file[at] | (file[at + 1] << 8)) : 0;
}

// Each changed value of the caller's is one the rescan rule can give for
// some count: all messages unread (1) up to none unread (the total plus
// one), and only in an area the run may change.
void checkvalues(const Scope& s, uint16_t u, std::string* why) {
  const std::vector<uint8_t>& after = images->image(lastcomb);
  for (int a = 1; a <= AREAS && why->empty(); ++a) {
    const uint16_t was = lastread(pristine, u, a), now = lastread(after, u, a);
    if (now == was) continue;
    const std::string area = "area " + std::to_string(a) + " went from " + std::to_string(was) + " to " + std::to_string(now);
    if (!mayuse(a, s)) {
      *why = area + ", which this run may not change";
      continue;
    }
    if (now < 1 || now > total(a) + 1) *why = area + " with " + std::to_string(total(a)) + " messages";
  }
}

// The values the caller's commands must leave, worked out here from the
// host as written: settled holds each area's value after every command
// carried out in full, pending the values of the latest command in
// increasing area order. A command is taken once, as the door ends its line
// with Enter; the next one taken means the one before ran to its end.
struct Change {
  int area;
  int32_t value;
};
std::array<int32_t, AREAS + 1> settled;
std::vector<Change> pending;
bool atcommand = false;

void startcommands(uint16_t u) {
  for (int a = 1; a <= AREAS; ++a) settled[a] = lastread(pristine, u, a);
  pending.clear();
  atcommand = false;
}

// The rescan rule for one area: a count K leaves the newest K of its T
// messages unread (all of them when K is T or more), so F = T - K held to 0
// ... T count as read and F + 1 is stored. The M= form takes the number as
// the new last-read message number, held to 1 ... T + 1.
int32_t rescanvalue(int a, int64_t count) {
  return static_cast<int32_t>(std::clamp<int64_t>(total(a) - count, 0, total(a)) + 1);
}
int32_t singlevalue(int a, int64_t number) {
  return static_cast<int32_t>(std::clamp<int64_t>(number, 1, total(a) + 1));
}

// At each clock reading: the line the door has just taken, turned into the
// values it must store. The door's parser gives the counts (its own target
// checks it); which areas take them and what each stores is decided here.
void takecommand(const Scope& s) {
  const bool now = SessionState == SS_COMMAND;
  if (now && !atcommand) {
    for (const Change& c : pending) settled[c.area] = c.value;
    pending.clear();
    const char* rest = InputLine;
    while (*rest == ' ') ++rest;
    if (!s.none && *rest != '\0' && std::strchr(rest, '?') == nullptr && parsecommand(rest) == ERR_NONE) {
      if (s.only > 0) {
        if (s.only <= AREAS) pending.push_back({s.only, singlevalue(s.only, CmdValue)});
      } else {
        for (int a = 1; a <= AREAS; ++a)
          if (AreaRequest[a] >= 0 && mayuse(a, s)) pending.push_back({a, rescanvalue(a, AreaRequest[a])});
      }
    }
  }
  atcommand = now;
}

// The caller's values after the run: those of every command in full, and
// of the last one a prefix of its areas in increasing order (the run may
// have ended in its midst).
void checkcommands(uint16_t u, std::string* why) {
  const std::vector<uint8_t>& after = images->image(lastcomb);
  std::array<int32_t, AREAS + 1> want = settled;
  size_t done = 0;
  while (done < pending.size() && lastread(after, u, pending[done].area) == pending[done].value) ++done;
  for (size_t i = 0; i < done; ++i) want[pending[i].area] = pending[i].value;
  for (int a = 1; a <= AREAS && why->empty(); ++a) {
    const uint16_t now = lastread(after, u, a);
    if (now == want[a]) continue;
    *why = "area " + std::to_string(a) + " holds " + std::to_string(now) + " where the commands typed leave " +
           std::to_string(want[a]);
    for (size_t i = done; i < pending.size(); ++i)
      if (pending[i].area == a) *why += " (" + std::to_string(pending[i].value) + " had the last one reached it)";
    *why += ", of " + std::to_string(total(a)) + " messages";
  }
}

void writehost() {
  hostdir = fuzz::workdir() + "/session";
  mkdir(hostdir.c_str(), 0755);
  hostwriter::Host host = hostwriter::samplehost();
  host.maxMsgAreas = AREAS;
  host.lastCombCallers = 4;
  host.screenLength = 6;
  for (int a = 1; a <= AREAS; ++a) {
    host.lastRead[{1, a}] = static_cast<uint16_t>(a);
    host.lastRead[{2, a}] = static_cast<uint16_t>(100 + a);
  }
  // Node 1: an ANSI caller with paging; node 2 another caller, plain; node
  // 3 the sysop at the console. The shared files are the same each time.
  struct Caller {
    const char* node;
    uint8_t port, attributes;
    uint16_t user;
  };
  for (const Caller& c : {Caller{"3", 0, 0x0C, 1}, Caller{"2", 1, 0x00, 2}, Caller{"1", 1, 0x0C, 1}}) {
    host.node = c.node;
    host.portNumber = c.port;
    host.attributes = c.attributes;
    host.userRecord = c.user;
    if (!hostwriter::write(host, hostdir)) fuzz::fail("cannot write the sample host");
  }
  // The sample host's files, served from memory: the file system is not
  // what this target tries, and each input starts from the same bytes.
  images = new testsupport::MemoryFiles;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(hostdir))
    if (entry.is_regular_file()) images->load(entry.path().string());
  // A short time-out ends an idle caller's run soon; the chat window is
  // the default one.
  const std::string_view ini = "InactivityTimeOut = 5\nChatScrollSize = 30\n";
  images->put(hostdir + "/KELDRAN.INI", {reinterpret_cast<const uint8_t*>(ini.data()), ini.size()});
  lastcomb = hostdir + "/LASTCOMB.BBS";
  written = host;
  pristine = images->image(lastcomb);
}

bool waitsforkey() {
  return SessionState == SS_WAITENTER || SessionState == SS_EDIT || SessionState == SS_WAITMORE;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet();
  plat::keepsignals(true);  // libFuzzer's handlers find the crashes and time-outs
  writehost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Node node = NODES[data[0] & 3];
  const bool local = (data[0] & 3) == 2;
  const bool whenasked = (data[0] & 8) != 0;

  fuzz::FreshHeap heap;
  testsupport::resetdoor();
  auto con = std::make_unique<plat::Console>(25);
  con->standin(true);  // the pushed keys are the sysop's
  fuzz::Caller line;
  line.tightroom = (data[0] & 4) != 0;
  fuzz::PassClock clock;
  images->put(lastcomb, pristine);
  testsupport::TableMounts nomounts;  // the host is in memory: no mount to ask about
  testsupport::DoubleGuard guard;
  guard.console(*con).fossil(line).clock(clock).files(*images).mounts(nomounts);
  setenv("HBX", hostdir.c_str(), 1);
  setenv("TASK", node.task, 1);

  // The events, in order; each goes to the caller's line or the keyboard.
  struct Event {
    bool sysop;
    uint8_t byte;
  };
  static std::vector<Event> events;
  events.clear();
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFE && i + 1 < size) {
      events.push_back({true, data[++i]});
    } else {
      events.push_back({local, data[i]});
    }
  }
  size_t next = 0;
  auto deliver = [&](bool all) {
    while (next < events.size()) {
      const Event e = events[next++];
      if (e.sysop) {
        con->pushkeys({e.byte});
      } else {
        line.input.push_back(e.byte);
      }
      if (!all) break;
    }
  };
  deliver(!whenasked);
  unsigned idlepasses = 0, idlerests = 0;
  auto exhausted = [&] { return next == events.size() && line.input.empty() && !con->kbhit(); };
  // The clock is read once a pass, after the state's step, so a caller who
  // answers there answers what the door now waits for. The chat reads no
  // clock: there the caller types whenever the line is polled.
  if (whenasked) {
    line.onstatus = [&](testsupport::FakeFossil& l) {
      if (SysopPane.lines != nullptr && next < events.size() && l.input.empty() && !con->kbhit()) deliver(false);
    };
  }
  const Scope& scope = SCOPES[(data[0] >> 4) & 7];
  startcommands(node.user);
  clock.onticks = [&] {
    takecommand(scope);
    if (whenasked && waitsforkey() && line.input.empty() && !con->kbhit()) deliver(false);
    if (exhausted() && ++idlepasses > IDLE_BUDGET) throw fuzz::Stop{};
  };
  // A chat nobody leaves ends when its caller hangs up.
  clock.onpause = [&](unsigned) {
    if (SysopPane.lines != nullptr && exhausted() && ++idlerests > IDLE_BUDGET) line.carrier = false;
  };

  std::vector<std::string> args = SWITCHES[(data[0] >> 4) & 7];
  std::string program = hostdir + "/KELDRAN";
  std::vector<char*> argv{program.data()};
  for (std::string& a : args) argv.push_back(a.data());
  try {
    keldranmain(static_cast<int>(argv.size()), argv.data());
  } catch (const testsupport::FatalExit& e) {
    fuzz::fail("the door ended with exit code " + std::to_string(e.code) + ":" + fuzz::messages());
  } catch (const fuzz::Stop&) {
    // A local session that nobody ended is not a fault of the door; with a
    // caller on line, the inactivity time-out ends it long before.
    if (!local) fuzz::fail("a session with a caller went on after the inactivity time-out");
  }
  testsupport::resetdoor();
  // Each lock is given back in the same call that took it.
  if (images->held() != 0) fuzz::fail(std::to_string(images->held()) + " locks left held");
  // A run stopped from outside leaves its files open.
  images->closeall();

  std::string why;
  if (!fuzz::lastcombintact(pristine, *images, lastcomb, AREAS, node.user, &why))
    fuzz::fail("LASTCOMB.BBS: " + why);
  checkvalues(scope, node.user, &why);
  if (why.empty()) checkcommands(node.user, &why);
  if (!why.empty()) fuzz::fail("LASTCOMB.BBS: " + why);
  fuzz::done(!fuzz::showing() ? "" : "sent " + std::to_string(line.sentcount) + " bytes, " + std::to_string(clock.readings) + " passes, state " + std::to_string(SessionState));
  return 0;
}
