// Whole-process figures of the real door, with the caller on a socket:
//
//   3. start-up on the host of N areas to the first list line, against a
//      program that makes the calls the door must make before that line
//      and sends the same line (startfloor.cpp), and one that only opens
//      the same files (median of several runs, door and floors taking
//      turns);
//   4. CPU seconds per wall second while the caller is on line and types
//      nothing, at the prompt and in the sysop's chat (opened by Alt-C,
//      ESC c on the door's own terminal), with the configuration's
//      defaults and again with StatusLine on (the status line's clock
//      wakes the door once a second);
//   5. bytes the caller is sent per character the sysop types in the chat,
//      where the sysop's pane owns the screen and right after the caller
//      typed;
//   6. peak resident memory of a whole session with N areas: the list, a
//      rescan of every area, a chat, the end;
//   7. wake-ups and CPU seconds a second while the door sends a rescan of
//      every area to a caller who reads at 9600 bit/s, on a pty and on a
//      socket whose send buffer holds 4 KB (the line busy all the while),
//      and of a headless door with the status line on, idle at the prompt.
//
// --areas=N sizes the host of the memory figure (default 1024); --quick
// makes every window short (for the build check, whose figures mean
// nothing). The exit code is 1 only when the door did not do its job.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchhost.h"
#include "doorproc.h"
#include "linepeer.h"

namespace {

constexpr char PROMPT_TEXT[] = "Enter area-number@msg-count [? = List] : ";
constexpr char CHAT_LABEL[] = "[CTRL-R:Redraw]";
constexpr char ALT_C[] = "\x1b" "c";
constexpr char ESC[] = "\x1b";
constexpr int WAIT_MS = 20000;
constexpr int QUIET_MS = 60;

bool Quick = false;
int Areas = 1024;
bool Failed = false;

void fail(const char* what) {
  std::fprintf(stderr, "keldran-bench-door: %s\n", what);
  Failed = true;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bench::DoorLaunch doorlaunch(const std::string& hostdir, bool terminal) {
  bench::DoorLaunch launch;
  launch.exe = KELDRAN_EXE;
  launch.hostdir = hostdir;
  launch.sysopTerminal = terminal;
  return launch;
}

// The door invoked through a link in a directory of its own, where the
// KELDRAN.INI beside the link is the one it reads.
std::string doorwithini(const std::string& ini) {
  const std::string dir = bench::tempdir("ini");
  const std::string link = dir + "/keldran";
  if (symlink(KELDRAN_EXE, link.c_str()) != 0) return KELDRAN_EXE;
  if (FILE* f = std::fopen((dir + "/KELDRAN.INI").c_str(), "w")) {
    std::fputs(ini.c_str(), f);
    std::fclose(f);
  }
  return link;
}

// Runs the door from the list to the prompt: Enter at "End of List", then
// the prompt's text written twice. Returns the position after the prompt.
size_t toprompt(bench::DoorProc& door, size_t from) {
  if (door.waitcaller("End of List", from, WAIT_MS) == std::string::npos) return std::string::npos;
  door.sendcaller("\r");
  size_t at = door.waitcaller(PROMPT_TEXT, from, WAIT_MS);
  if (at == std::string::npos) return at;
  at = door.waitcaller(PROMPT_TEXT, at + 1, WAIT_MS);
  return at == std::string::npos ? at : at + sizeof PROMPT_TEXT - 1;
}

// CPU seconds per wall second over the window, collecting all output.
double idlecpu(bench::DoorProc& door, double seconds) {
  door.settle(QUIET_MS * 3, 2000);
  const double cpu0 = door.cpuseconds();
  const int64_t t0 = bench::nowns();
  const int64_t end = t0 + static_cast<int64_t>(seconds * 1e9);
  while (bench::nowns() < end) door.pump(static_cast<int>((end - bench::nowns()) / 1000000) + 1);
  const double cpu1 = door.cpuseconds();
  const double wall = static_cast<double>(bench::nowns() - t0) / 1e9;
  return cpu0 < 0 || cpu1 < 0 ? -1 : (cpu1 - cpu0) / wall;
}

// Bytes the caller receives for one key, once the door has gone quiet.
size_t bytesfor(bench::DoorProc& door, bool sysop, const std::string& key) {
  door.settle(QUIET_MS, 2000);
  const size_t before = door.caller().size();
  if (sysop)
    door.sendsysop(key);
  else
    door.sendcaller(key);
  // The key's own echo comes last; whatever the door sends with it is in
  // by the time the line has gone quiet after it.
  door.waitcaller(key, before, 2000);
  door.settle(QUIET_MS, 2000);
  return door.caller().size() - before;
}

// Leaves the chat with the sysop's ESC, then ends the session with an
// empty line. Enter is sent until the door ends: one that comes while the
// chat is still open goes to the caller's pane, and the chat's end throws
// away what the caller typed.
int endsession(bench::DoorProc& door, struct rusage* ru) {
  door.sendsysop(ESC);
  for (int i = 0; i < 40; ++i) {
    door.sendcaller("\r");
    int code = -1;
    if (door.ended(500, &code, ru)) return code;
  }
  return door.wait(1000, ru);
}

// ---- 3. start-up --------------------------------------------------------------

struct Startup {
  double door = 0, required = 0, opens = 0;
};

// The bytes up to and including the first line end.
std::string firstline(const std::string& caller) { return caller.substr(0, caller.find('\n') + 1); }

Startup startup(const std::string& hostdir) {
  const int runs = Quick ? 2 : 41;
  std::vector<double> door, required, opens;
  bench::DoorLaunch openlaunch;
  openlaunch.exe = KELDRAN_OPENFLOOR_EXE;
  openlaunch.hostdir = hostdir;
  for (const char* name : {"CONFIG.1", "CONSTANT.HBX", "LASTCOMB.BBS", "MESSAGES.HBX", "EXITINFO.1"})
    openlaunch.args.push_back(hostdir + "/" + name);
  // The door looks for its KELDRAN.INI beside itself.
  const std::string exe = KELDRAN_EXE;
  bench::DoorLaunch requiredlaunch;
  requiredlaunch.exe = KELDRAN_STARTFLOOR_EXE;
  requiredlaunch.hostdir = hostdir;
  requiredlaunch.args.push_back(exe.substr(0, exe.rfind('/') + 1) + "KELDRAN.INI");
  for (int i = 0; i < runs; ++i) {
    std::string doorline;
    {
      bench::DoorProc p;
      p.start(doorlaunch(hostdir, false));
      if (p.waitcaller("\n", 0, WAIT_MS) == std::string::npos || p.caller().find("Total: ") == std::string::npos) {
        fail("the door showed no list line after its start");
        return {};
      }
      door.push_back(static_cast<double>(p.firstlinens() - p.startns()) / 1e6);
      doorline = firstline(p.caller());
      p.kill(SIGTERM);
      p.wait(5000);
    }
    for (auto [launch, times] : {std::pair{&requiredlaunch, &required}, std::pair{&openlaunch, &opens}}) {
      bench::DoorProc p;
      p.start(*launch);
      if (p.waitcaller("\n", 0, WAIT_MS) == std::string::npos || p.wait(5000) != 0) {
        fail("a start-up floor could not do its job on the host");
        return {};
      }
      if (launch == &requiredlaunch && firstline(p.caller()) != doorline) {
        fail("the start-up floor sent another first line than the door");
        return {};
      }
      times->push_back(static_cast<double>(p.firstlinens() - p.startns()) / 1e6);
    }
  }
  return {median(door), median(required), median(opens)};
}

// ---- 4 and 5. idle, chat ----------------------------------------------------------

struct Chat {
  double idleprompt = -1, idlechat = -1;
  double ownpane = 0, afterother = 0;
};

struct Idle {
  double prompt = -1, chat = -1;
};

// Idle at the prompt and in the chat with the status line on.
Idle idlewithstatus(const std::string& hostdir) {
  Idle idle;
  const double window = Quick ? 0.3 : 5.0;
  bench::DoorLaunch launch = doorlaunch(hostdir, true);
  launch.exe = doorwithini("StatusLine = 1\n");
  bench::DoorProc door;
  door.start(launch);
  const size_t prompt = toprompt(door, 0);
  if (prompt == std::string::npos) {
    fail("the door with a status line did not reach its prompt");
    return idle;
  }
  idle.prompt = idlecpu(door, window);
  door.sendsysop(ALT_C);
  if (door.waitcaller(CHAT_LABEL, prompt, WAIT_MS) == std::string::npos) {
    fail("Alt-C opened no chat");
    return idle;
  }
  idle.chat = idlecpu(door, window);
  if (endsession(door, nullptr) != 0) fail("the door with a status line did not end normally");
  return idle;
}

Chat idleandchat(const std::string& hostdir) {
  Chat c;
  const double window = Quick ? 0.3 : 5.0;
  const int keys = Quick ? 3 : 20;
  bench::DoorProc door;
  door.start(doorlaunch(hostdir, true));
  const size_t prompt = toprompt(door, 0);
  if (prompt == std::string::npos) {
    fail("the door did not reach its prompt");
    return c;
  }
  c.idleprompt = idlecpu(door, window);

  door.sendsysop(ALT_C);
  if (door.waitcaller(CHAT_LABEL, prompt, WAIT_MS) == std::string::npos) {
    fail("Alt-C opened no chat");
    return c;
  }
  c.idlechat = idlecpu(door, window);

  size_t own = 0, after = 0;
  for (int i = 0; i < keys; ++i) own += bytesfor(door, true, std::string(1, static_cast<char>('a' + i % 26)));
  for (int i = 0; i < keys; ++i) {
    bytesfor(door, false, "x");
    after += bytesfor(door, true, "y");
  }
  c.ownpane = static_cast<double>(own) / keys;
  c.afterother = static_cast<double>(after) / keys;

  if (endsession(door, nullptr) != 0) fail("the door did not end normally after the chat");
  return c;
}

// ---- 7. a busy slow line, and a headless door --------------------------------------------

struct Busy {
  double wakes = -1, cpu = -1;  // a second
};

// 9600 bit/s: 960 bytes a second, taken 48 at a time every 50 ms.
constexpr size_t SLOW_BYTES = 48;
constexpr int SLOW_EVERY_MS = 50;

// The caller takes what the line holds at 9600 bit/s for the seconds
// given, while the sysop's terminal is read as it comes.
void slowreader(bench::DoorProc& door, double seconds) {
  const int64_t end = bench::nowns() + static_cast<int64_t>(seconds * 1e9);
  int64_t next = bench::nowns();
  while (bench::nowns() < end) {
    door.readcaller(SLOW_BYTES);
    next += SLOW_EVERY_MS * 1000000LL;
    const int64_t left = (next - bench::nowns()) / 1000000;
    if (left > 0) door.pumpsysop(static_cast<int>(left));
  }
}

// Wake-ups and CPU seconds a second of the door over the window.
template <typename Fn>
Busy measure(bench::DoorProc& door, double seconds, Fn during) {
  Busy b;
  const long w0 = door.wakeups();
  const double c0 = door.cpuseconds();
  const int64_t t0 = bench::nowns();
  during(seconds);
  const double wall = static_cast<double>(bench::nowns() - t0) / 1e9;
  const long w1 = door.wakeups();
  const double c1 = door.cpuseconds();
  if (w0 >= 0 && w1 >= 0) b.wakes = static_cast<double>(w1 - w0) / wall;
  if (c0 >= 0 && c1 >= 0) b.cpu = (c1 - c0) / wall;
  return b;
}

// A rescan of every area to a caller who reads at 9600 bit/s, on a pty or
// on a socket whose send buffer holds 4 KB: the line is busy for minutes,
// and the window is measured once it is.
Busy slowline(const std::string& hostdir, bool pty) {
  const double window = Quick ? 0.5 : 10.0;
  bench::DoorLaunch launch = doorlaunch(hostdir, true);
  launch.ptyLine = pty;
  launch.sendBuffer = pty ? 0 : 4096;
  bench::DoorProc door;
  door.start(launch);
  const size_t at = toprompt(door, 0);
  if (at == std::string::npos) {
    fail("the door on a slow line did not reach its prompt");
    return {};
  }
  door.sendcaller("1-" + std::to_string(Areas) + "@0\r");
  slowreader(door, Quick ? 0.3 : 2.0);
  const Busy b = measure(door, window, [&](double s) { slowreader(door, s); });
  // Still busy at the end: the report has not come to its prompt yet.
  if (door.caller().find(PROMPT_TEXT, at) != std::string::npos) fail("the slow line was not busy for the whole window");
  door.kill(SIGKILL);
  door.wait(2000);
  return b;
}

// A headless door (no sysop's terminal) with the status line on, idle at
// the prompt: nobody sees the status line, so nothing wakes it.
Busy headless(const std::string& hostdir) {
  const double window = Quick ? 0.5 : 5.0;
  bench::DoorLaunch launch = doorlaunch(hostdir, false);
  launch.exe = doorwithini("StatusLine = 1\n");
  bench::DoorProc door;
  door.start(launch);
  if (toprompt(door, 0) == std::string::npos) {
    fail("the headless door did not reach its prompt");
    return {};
  }
  door.settle(QUIET_MS * 3, 2000);
  const Busy b = measure(door, window, [&](double s) {
    const int64_t end = bench::nowns() + static_cast<int64_t>(s * 1e9);
    while (bench::nowns() < end) door.pump(static_cast<int>((end - bench::nowns()) / 1000000) + 1);
  });
  if (endsession(door, nullptr) != 0) fail("the headless door did not end normally");
  return b;
}

// ---- 6. peak memory ------------------------------------------------------------------

double peakrss(const std::string& hostdir) {
  bench::DoorProc door;
  door.start(doorlaunch(hostdir, true));
  size_t at = toprompt(door, 0);
  if (at == std::string::npos) {
    fail("the large host's list did not reach the prompt");
    return -1;
  }
  door.sendcaller("1-" + std::to_string(Areas) + "@0\r");
  // The report of area N, then the prompt again.
  at = door.waitcaller("-->", at, WAIT_MS);
  at = at == std::string::npos ? at : door.waitcaller(PROMPT_TEXT, at, WAIT_MS);
  if (at == std::string::npos) {
    fail("the rescan of every area did not come back to the prompt");
    return -1;
  }
  door.sendsysop(ALT_C);
  if (door.waitcaller(CHAT_LABEL, at, WAIT_MS) == std::string::npos) {
    fail("Alt-C opened no chat");
    return -1;
  }
  door.sendsysop("hello there, caller");
  door.settle(QUIET_MS, 2000);
  struct rusage ru {};
  if (endsession(door, &ru) != 0) {
    fail("the large session did not end normally");
    return -1;
  }
  return static_cast<double>(ru.ru_maxrss) / 1024.0;  // kilobytes to megabytes
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      Quick = true;
    } else if (std::strncmp(argv[i], "--areas=", 8) == 0) {
      Areas = std::atoi(argv[i] + 8);
    } else {
      std::fprintf(stderr, "usage: %s [--areas=N] [--quick]\n", argv[0]);
      return 2;
    }
  }
  if (Areas < 16 || Areas > 1024 || Areas % 16 != 0) {
    std::fprintf(stderr, "--areas must be a multiple of 16 from 16 to 1024\n");
    return 2;
  }

  const std::string sample = bench::writehost(bench::benchsample(), "sample");
  const std::string large = bench::writehost(bench::largehost(Areas), "large");

  const Startup s = startup(large);
  const Chat c = idleandchat(sample);
  const Idle st = idlewithstatus(sample);
  const double rss = peakrss(large);
  const Busy ptyline = slowline(large, true);
  const Busy socketline = slowline(large, false);
  const Busy idlehead = headless(sample);

  std::printf("\nKELDRAN whole-process figures (the real door, caller on a socket)\n");
  std::printf("%-40s %10s %10s %8s  %s\n", "figure", "door", "floor", "ratio", "target");
  char label[64];
  std::snprintf(label, sizeof label, "3. start-up to the first line, N = %d", Areas);
  std::printf("%-40s %7.3f ms %7.3f ms %8.2f  %s\n", label, s.door, s.required,
              s.required > 0 ? s.door / s.required : 0.0, "<= 1.5");
  std::printf("%-40s %7.3f ms %7.3f ms %8.2f\n", "   floor that only opens the files", s.door, s.opens,
              s.opens > 0 ? s.door / s.opens : 0.0);
  std::printf("%-40s %10.6f %10s %8s  %s\n", "4. idle CPU s per s, at the prompt", c.idleprompt, "", "", "<= 0.0002");
  std::printf("%-40s %10.6f %10s %8s  %s\n", "4. idle CPU s per s, in the chat", c.idlechat, "", "", "<= 0.0002");
  std::printf("%-40s %10.6f\n", "   at the prompt, StatusLine on", st.prompt);
  std::printf("%-40s %10.6f\n", "   in the chat, StatusLine on", st.chat);
  std::printf("%-40s %10.2f\n", "5. chat bytes/char, own pane", c.ownpane);
  std::printf("%-40s %10.2f\n", "5. chat bytes/char, after the other side", c.afterother);
  std::snprintf(label, sizeof label, "6. peak RSS, session with N = %d", Areas);
  std::printf("%-40s %7.2f MB %10s %8s  %s\n", label, rss, "", "", "< 8 MB");
  std::printf("%-40s %10.2f %10s %8s  %s\n", "7. busy 9600 bit/s pty, wake-ups/s", ptyline.wakes, "", "", "<= 2");
  std::printf("%-40s %10.6f %10s %8s  %s\n", "   CPU s per s", ptyline.cpu, "", "", "<= 0.0003");
  std::printf("%-40s %10.2f %10s %8s  %s\n", "7. busy 9600 bit/s 4 KB socket, wake-ups/s", socketline.wakes, "", "", "<= 2");
  std::printf("%-40s %10.6f %10s %8s  %s\n", "   CPU s per s", socketline.cpu, "", "", "<= 0.0003");
  std::printf("%-40s %10.2f %10s %8s  %s\n", "7. headless, StatusLine on, wake-ups/s", idlehead.wakes, "", "", "0");
  std::printf("%-40s %10.6f\n", "   CPU s per s", idlehead.cpu);
  return Failed ? 1 : 0;
}
