// In-process figures of the door, each beside floors measured in the same
// run: programs that make exactly the system calls the job requires, and
// no more, and send the same bytes.
//
//   rescan   1-N@0 for one caller on a socket, as the command step runs it.
//            The floors make per area the calls a correct door must make:
//            the record read (pread), the header file sized (stat), the
//            last-read value locked, read and unlocked (fcntl, pread,
//            fcntl), the name of LASTCOMB.BBS looked up to see that it
//            still reaches the file held (stat) and the new value locked,
//            written and unlocked (fcntl, pwrite, fcntl): 9 calls; and once
//            a command, the same look-up of both files' names (2 stats).
//            One sends the report in one piece at the end (9 per area and
//            1 send), one sends each line as it is made (10 per area), one
//            sends no report (9 per area). The door and the floors that
//            report must send the same bytes.
//   list     the full area list, no paging, to a caller on a socket: the
//            session from its start until "End of List" has reached the
//            caller; floor: every record read once at the start (the areas
//            the caller may use), both files' names looked up once (2
//            stats), then per line the record read, the header file sized,
//            the last-read value locked, read and unlocked, and the line
//            sent: 7 calls per area. Both must send exactly the bytes of the
//            session's line format.
//   chat     bytes the caller is sent per character typed, where the pane
//            owns the screen and right after the other side typed.
//
// --areas=N (a multiple of 16, default 1024) sizes the host. A summary of
// the ratios follows Google Benchmark's own table.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "benchhost.h"
#include "chat/chat.h"
#include "chat/chatpane.h"
#include "door/ansiseq.h"
#include "door/comport.h"
#include "doubles/doubleguard.h"
#include "doubles/fakefossil.h"
#include "hostdata/hostimages.h"
#include "inprocdoor.h"
#include "linepeer.h"
#include "platform/line/fossil.h"
#include "platform/os/paths.h"
#include "session/areas.h"
#include "session/parsecmd.h"
#include "session/rescan.h"
#include "session/session.h"
#include "startup/keldranmain.h"

namespace {

int Areas = 1024;
hostwriter::Host Host;
std::string HostDir;

constexpr char PROMPT_TEXT[] = "Enter area-number@msg-count [? = List] : ";
// The foreground-only sequences of the list line (bright yellow, white,
// bright green), each a change from the colour asked before it.
constexpr char FG_YELLOW[] = "\x1b[1;33m";
constexpr char FG_WHITE[] = "\x1b[0;37m";
constexpr char FG_GREEN[] = "\x1b[1;32m";

int messagesof(int a) {
  const int m = Host.areas[static_cast<size_t>(a - 1)].messages;
  return m < 0 ? 0 : m;
}

int lastreadof(int a) {
  auto it = Host.lastRead.find({bench::BENCH_USER, a});
  return it == Host.lastRead.end() ? 0 : it->second;
}

// One list line as the caller receives it, from the values of the area:
// the session's format, its line feed after a carriage return.
std::string listline(int a, int total, int unread, const char* name) {
  char line[256];
  std::snprintf(line, sizeof line, "\r%s%-4d  %sTotal: %s%-5d %sUnRead: %s%-5d %s%-31s\r\n", FG_YELLOW, a,
                FG_WHITE, FG_YELLOW, total, FG_WHITE, FG_YELLOW, unread, FG_GREEN, name);
  return line;
}

// The bytes of the whole list, from the host as it was written (not as the
// door reads it), when the colour last asked for was bright white on black.
std::string expectedlist() {
  std::string all;
  for (int a = 1; a <= Areas; ++a) {
    const int total = messagesof(a);
    const int unread = static_cast<int16_t>(total - lastreadof(a) + 1);
    all += listline(a, total, unread, Host.areas[static_cast<size_t>(a - 1)].name.c_str());
  }
  return all;
}

uint32_t lastreadpos(int a) {
  const uint32_t blocks = static_cast<uint32_t>(Areas) / LASTCOMB_AREAS_PER_BLOCK;
  const uint32_t k = static_cast<uint32_t>(a - 1);
  return bench::BENCH_USER * blocks * LASTCOMB_BLOCK_SIZE + (k / LASTCOMB_AREAS_PER_BLOCK) * LASTCOMB_BLOCK_SIZE +
         (k % LASTCOMB_AREAS_PER_BLOCK) * 2 + 2;
}

// ---- the floors' system calls ---------------------------------------------

int setlock(int fd, short type, off_t at, off_t len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = len;
  return fcntl(fd, F_OFD_SETLK, &fl);
}

// A file held open, and whether its name still reaches it: one stat, as a
// host utility may have renamed another file over it.
struct HeldFile {
  std::string path;
  int fd = -1;
  struct stat opened {};
  HeldFile(const std::string& name, int flags) : path(name), fd(::open(name.c_str(), flags | O_CLOEXEC)) {
    if (fd >= 0) ::fstat(fd, &opened);
  }
  ~HeldFile() { ::close(fd); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool named() const {
    struct stat now {};
    return ::stat(path.c_str(), &now) == 0 && now.st_dev == opened.st_dev && now.st_ino == opened.st_ino;
  }
};

struct FloorFiles {
  HeldFile lastcombfile{HostDir + "/LASTCOMB.BBS", O_RDWR};
  HeldFile messagesfile{HostDir + "/MESSAGES.HBX", O_RDONLY};
  int lastcomb = lastcombfile.fd;
  int messages = messagesfile.fd;
  bool ok() const { return lastcomb >= 0 && messages >= 0; }
  // At the start of a pass over the areas.
  bool named() const { return messagesfile.named() && lastcombfile.named(); }
};

// Messages of area a from its header file's size, 0 without one.
int floorcount(int a) {
  struct stat st {};
  if (::stat(bench::headerpath(HostDir, a).c_str(), &st) != 0) return 0;
  return static_cast<int>(st.st_size / static_cast<off_t>(MSGHEADER_SIZE));
}

uint16_t floorreadvalue(int fd, off_t at) {
  uint8_t v[2] = {0, 0};
  setlock(fd, F_WRLCK, at, 2);
  (void)!::pread(fd, v, 2, at);
  setlock(fd, F_UNLCK, at, 2);
  return static_cast<uint16_t>(v[0] | (v[1] << 8));
}

// ---- 1. rescan ------------------------------------------------------------

// After 1-N@0 every area of the caller holds T + 1.
bool allmarkedread() {
  const std::vector<uint8_t> lc = hostwriter::readfile(HostDir + "/LASTCOMB.BBS");
  for (int a = 1; a <= Areas; ++a)
    if (hostwriter::lastreadat(lc, static_cast<uint16_t>(Areas), bench::BENCH_USER, static_cast<uint16_t>(a)) !=
        messagesof(a) + 1)
      return false;
  return true;
}

// One area's report line as the door formats it, from the values read.
int reportline(char* text, size_t room, int a, int total, int lastread, const char* name) {
  return std::snprintf(text, room, "\x1b[K%s%-4d %sTotal: %s%-5d %sUnRead: %s%5d %s--> %s%-5d %s%-31s\r\n", FG_YELLOW, a,
                       FG_WHITE, FG_YELLOW, total, FG_WHITE, FG_YELLOW, total - lastread + 1, FG_WHITE, FG_YELLOW, 0,
                       FG_GREEN, name);
}

// The report of 1-N@0 once every area holds T + 1, from the host as it
// was written.
std::string expectedrescan() {
  std::string all;
  for (int a = 1; a <= Areas; ++a) {
    char line[256];
    const int total = messagesof(a);
    reportline(line, sizeof line, a, total, total + 1, Host.areas[static_cast<size_t>(a - 1)].name.c_str());
    all += line;
  }
  return all;
}

// Whether received ends with the pass repeated once per iteration.
bool endswithpasses(const std::string& received, const std::string& pass, uint64_t iterations) {
  if (received.size() < pass.size() * iterations) return false;
  size_t at = received.size() - pass.size() * iterations;
  for (uint64_t i = 0; i < iterations; ++i, at += pass.size())
    if (received.compare(at, pass.size(), pass) != 0) return false;
  return true;
}

void BM_RescanDoor(benchmark::State& state) {
  bench::LinePeer line;
  if (!bench::opencaller(line.takedoor())) {
    state.SkipWithError("no caller on the line");
    return;
  }
  line.start({});
  for (int a = 1; a <= Areas; ++a) AreaAllowed[a] = true;
  const std::string command = "1-" + std::to_string(Areas) + "@0";
  // What the session's command step does with a correct rescan line.
  auto rescan = [&] {
    if (parsecommand(command.c_str()) != ERR_NONE) return false;
    areapass();
    for (int a = 1; a <= areacount(); ++a)
      if (AreaRequest[a] >= 0 && AreaAllowed[a]) rescanarea(a, AreaRequest[a]);
    areapassend();
    plat::fossil().flush();
    return true;
  };
  // Untimed: from here on every area holds T + 1, and every pass sends the
  // same bytes as the floors.
  bool ok = rescan();
  for (auto _ : state) ok = ok && rescan();
  comdeinit();
  line.join();
  if (!ok) state.SkipWithError("the rescan command was refused");
  else if (!allmarkedread()) state.SkipWithError("LASTCOMB.BBS does not hold T + 1 for every area");
  else if (!endswithpasses(line.received(), expectedrescan(), state.iterations()))
    state.SkipWithError("the rescan sent other bytes than its report format");
  state.counters["areas"] = Areas;
  state.counters["bytes"] = static_cast<double>(expectedrescan().size());
}

enum class Report { none, lines, onepiece };

// The calls a correct door makes for 1-N@0: both files' names looked up,
// then per area the record read, the header file sized, the last-read
// value locked, read and unlocked, LASTCOMB.BBS's name looked up, the new
// value locked, written and unlocked; the report's lines are sent each as
// it is made, all in one piece at the end, or not at all.
void rescanfloor(benchmark::State& state, Report report) {
  FloorFiles files;
  if (!files.ok()) {
    state.SkipWithError("cannot open the host's files");
    return;
  }
  bench::LinePeer line;
  line.start({});
  std::string piece;
  bool named = true;
  auto pass = [&] {
    piece.clear();
    named = files.named() && named;
    for (int a = 1; a <= Areas; ++a) {
      uint8_t record[AREARECORD_SIZE] = {};
      (void)!::pread(files.messages, record, sizeof record, static_cast<off_t>(a - 1) * AREARECORD_SIZE);
      const int total = floorcount(a);
      const off_t at = lastreadpos(a);
      const int old = floorreadvalue(files.lastcomb, at);
      if (report != Report::none) {
        char name[AR_AREANAME_ROOM];
        const size_t n = record[AR_AREANAME] < sizeof name ? record[AR_AREANAME] : sizeof name - 1;
        std::memcpy(name, record + AR_AREANAME + 1, n);
        name[n] = '\0';
        char text[256];
        const int len = reportline(text, sizeof text, a, total, old, name);
        if (report == Report::lines)
          (void)!::send(line.doorfd(), text, static_cast<size_t>(len), MSG_NOSIGNAL);
        else
          piece.append(text, static_cast<size_t>(len));
      }
      const uint16_t value = static_cast<uint16_t>(total + 1);
      const uint8_t v[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
      named = files.lastcombfile.named() && named;
      setlock(files.lastcomb, F_WRLCK, at, 2);
      (void)!::pwrite(files.lastcomb, v, 2, at);
      setlock(files.lastcomb, F_UNLCK, at, 2);
    }
    if (!piece.empty()) (void)!::send(line.doorfd(), piece.data(), piece.size(), MSG_NOSIGNAL);
  };
  pass();  // untimed, as the door's first
  for (auto _ : state) pass();
  line.closedoor();
  line.join();
  if (!named) state.SkipWithError("a file's name no longer reached the file held");
  else if (!allmarkedread()) state.SkipWithError("LASTCOMB.BBS does not hold T + 1 for every area");
  else if (report != Report::none && !endswithpasses(line.received(), expectedrescan(), state.iterations()))
    state.SkipWithError("the floor sent other bytes than the door's report");
  state.counters["areas"] = Areas;
}

void BM_RescanFloorOnePiece(benchmark::State& state) { rescanfloor(state, Report::onepiece); }
void BM_RescanFloorLines(benchmark::State& state) { rescanfloor(state, Report::lines); }
void BM_RescanFloorNoReport(benchmark::State& state) { rescanfloor(state, Report::none); }

// ---- 2. the area list -------------------------------------------------------

// The list's bytes in what the caller received: everything before the
// "End of List" print, whose colour change and carriage return start it.
std::string listpart(const std::string& received, size_t endoflist) {
  size_t end = endoflist;
  if (end >= 1 && received[end - 1] == '\r') --end;
  if (end >= 1 && received[end - 1] == 'm') {
    size_t esc = received.rfind('\x1b', end - 1);
    if (esc != std::string::npos && received.find('\n', esc) >= end) end = esc;
  }
  return received.substr(0, end);
}

// The host's files as written, last-read values included (a rescan before
// has marked every area read); the open files see the new contents.
bool rewritehost() { return hostwriter::write(Host, HostDir); }

void BM_ListDoor(benchmark::State& state) {
  if (!rewritehost()) {
    state.SkipWithError("cannot write the host");
    return;
  }
  const std::string expected = expectedlist();
  std::string sent;
  for (auto _ : state) {
    bench::LinePeer line;
    if (!bench::opencaller(line.takedoor())) {
      state.SkipWithError("no caller on the line");
      break;
    }
    // Enter at "End of List", then an empty line at the prompt ends it.
    line.start({{"End of List", "\r"}, {PROMPT_TEXT, ""}, {PROMPT_TEXT, "\r"}});
    ansicolour(15, 0);  // the colour the session's last Enter leaves
    const int64_t start = bench::nowns();
    mailsession();
    line.join();
    if (!line.allsteps()) {
      state.SkipWithError("the session did not run to its end");
      break;
    }
    state.SetIterationTime(static_cast<double>(line.steptime(0) - start) / 1e9);
    sent = listpart(line.received(), line.stepat(0));
  }
  if (!state.error_occurred() && sent != expected)
    state.SkipWithError("the list sent other bytes than the session's line format");
  state.counters["areas"] = Areas;
  state.counters["bytes"] = static_cast<double>(sent.size());
}

void BM_ListFloor(benchmark::State& state) {
  FloorFiles files;
  if (!rewritehost() || !files.ok()) {
    state.SkipWithError("cannot write or open the host's files");
    return;
  }
  const std::string expected = expectedlist();
  std::string sent;
  bool named = true;
  for (auto _ : state) {
    bench::LinePeer line;
    line.start({}, expected.size());
    const int64_t start = bench::nowns();
    // The session's start: every record once, to learn what the caller may use.
    for (int a = 1; a <= Areas; ++a) {
      uint8_t record[AREARECORD_SIZE];
      (void)!::pread(files.messages, record, sizeof record, static_cast<off_t>(a - 1) * AREARECORD_SIZE);
    }
    named = files.named() && named;
    for (int a = 1; a <= Areas; ++a) {
      uint8_t record[AREARECORD_SIZE] = {};
      (void)!::pread(files.messages, record, sizeof record, static_cast<off_t>(a - 1) * AREARECORD_SIZE);
      const int total = floorcount(a);
      const int lastread = floorreadvalue(files.lastcomb, lastreadpos(a));
      char name[AR_AREANAME_ROOM];
      const size_t n = record[AR_AREANAME] < sizeof name ? record[AR_AREANAME] : sizeof name - 1;
      std::memcpy(name, record + AR_AREANAME + 1, n);
      name[n] = '\0';
      const std::string text = listline(a, total, static_cast<int16_t>(total - lastread + 1), name);
      (void)!::send(line.doorfd(), text.data(), text.size(), MSG_NOSIGNAL);
    }
    line.closedoor();
    line.join();
    state.SetIterationTime(static_cast<double>(line.bytestime() - start) / 1e9);
    sent = line.received();
  }
  if (!named) state.SkipWithError("a file's name no longer reached the file held");
  else if (sent != expected) state.SkipWithError("the floor sent other bytes than the session's line format");
  state.counters["areas"] = Areas;
  state.counters["bytes"] = static_cast<double>(sent.size());
}

// ---- 5. chat output -----------------------------------------------------------

// A caller who is always on line and never types: only what the door sends
// is counted.
testsupport::FakeFossil Counter;

struct ChatRun {
  ChatRun() {
    Counter.record = false;
    guard.fossil(Counter);
    comsetport(1);
    cominit();
    chatopen();
  }
  ~ChatRun() {
    chatclose();
    comdeinit();
  }
  testsupport::DoubleGuard guard;
};

// Keeps the pane's cursor inside its line, so every counted key is a plain
// typed character; the Enter is not counted.
void roomfor(ChatPane* pane) {
  if (pane->cursorCol >= pane->width - 2) chatkey(pane, 13);
}

void BM_ChatOwnPane(benchmark::State& state) {
  ChatRun chat;
  uint64_t counted = 0;
  int16_t ch = 'a';
  for (auto _ : state) {
    roomfor(&SysopPane);
    const uint64_t before = Counter.sentcount;
    chatkey(&SysopPane, ch);
    counted += Counter.sentcount - before;
    ch = ch == 'z' ? 'a' : static_cast<int16_t>(ch + 1);
  }
  state.counters["bytes_per_char"] = static_cast<double>(counted) / static_cast<double>(state.iterations());
}

void BM_ChatAfterOtherSide(benchmark::State& state) {
  ChatRun chat;
  uint64_t counted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    roomfor(&UserPane);
    roomfor(&SysopPane);
    chatkey(&UserPane, 'x');
    state.ResumeTiming();
    const uint64_t before = Counter.sentcount;
    chatkey(&SysopPane, 'y');
    counted += Counter.sentcount - before;
  }
  state.counters["bytes_per_char"] = static_cast<double>(counted) / static_cast<double>(state.iterations());
}

// ---- the summary ------------------------------------------------------------

struct Figure {
  double seconds = 0;  // per iteration
  std::map<std::string, double> counters;
  bool error = false;
};

class SummaryReporter : public benchmark::ConsoleReporter {
public:
  std::map<std::string, Figure> figures;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      Figure f;
      f.error = run.error_occurred;
      if (run.iterations > 0) f.seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      for (const auto& [name, counter] : run.counters) f.counters[name] = counter.value;
      figures[run.run_name.function_name] = f;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void summary(const SummaryReporter& reporter) {
  auto get = [&](const char* name) -> const Figure* {
    auto it = reporter.figures.find(name);
    return it == reporter.figures.end() || it->second.error ? nullptr : &it->second;
  };
  std::printf("\nKELDRAN in-process figures, N = %d areas\n", Areas);
  std::printf("%-38s %12s %12s %8s  %s\n", "figure", "door", "floor", "ratio", "target");
  auto ratio = [&](const char* label, const char* door, const char* floor, const char* target) {
    const Figure* d = get(door);
    const Figure* f = get(floor);
    if (!d || !f) {
      std::printf("%-38s %12s\n", label, "n/a");
      return;
    }
    std::printf("%-38s %9.3f ms %9.3f ms %8.2f  %s\n", label, d->seconds * 1e3, f->seconds * 1e3,
                f->seconds > 0 ? d->seconds / f->seconds : 0.0, target);
  };
  ratio("1. rescan 1-N@0, report in one piece", "BM_RescanDoor", "BM_RescanFloorOnePiece", "<= 1.25");
  ratio("   floor sending each line", "BM_RescanDoor", "BM_RescanFloorLines", "");
  ratio("   floor sending no report", "BM_RescanDoor", "BM_RescanFloorNoReport", "");
  ratio("2. area list to a socket, time", "BM_ListDoor", "BM_ListFloor", "<= 1.0");
  const Figure* ld = get("BM_ListDoor");
  const Figure* lf = get("BM_ListFloor");
  if (ld && lf) {
    const double db = ld->counters.at("bytes");
    const double fb = lf->counters.at("bytes");
    std::printf("%-38s %12.0f %12.0f %8.3f  %s\n", "2. area list to a socket, bytes", db, fb, fb > 0 ? db / fb : 0.0,
                "exactly 1");
  }
  for (const auto& [label, name] : {std::pair{"5. chat bytes/char, own pane", "BM_ChatOwnPane"},
                                    std::pair{"5. chat bytes/char, after other", "BM_ChatAfterOtherSide"}}) {
    const Figure* c = get(name);
    if (c)
      std::printf("%-38s %12.2f\n", label, c->counters.at("bytes_per_char"));
    else
      std::printf("%-38s %12s\n", label, "n/a");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--areas=", 8) == 0)
      Areas = std::atoi(argv[i] + 8);
    else
      args.push_back(argv[i]);
  }
  if (Areas < 16 || Areas > MAX_AREAS || Areas % 16 != 0) {
    std::fprintf(stderr, "--areas must be a multiple of 16 from 16 to %d\n", MAX_AREAS);
    return 2;
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;

  Host = bench::largehost(Areas);
  HostDir = bench::writehost(Host, "inproc");
  bench::loaddoor(HostDir);

  benchmark::RegisterBenchmark("BM_RescanDoor", BM_RescanDoor)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_RescanFloorOnePiece", BM_RescanFloorOnePiece)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_RescanFloorLines", BM_RescanFloorLines)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_RescanFloorNoReport", BM_RescanFloorNoReport)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ListDoor", BM_ListDoor)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ListFloor", BM_ListFloor)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ChatOwnPane", BM_ChatOwnPane);
  benchmark::RegisterBenchmark("BM_ChatAfterOtherSide", BM_ChatAfterOtherSide);

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  summary(reporter);
  benchmark::Shutdown();
  // A benchmark that could not do its job fails the run; speed never does.
  for (const auto& [name, f] : reporter.figures)
    if (f.error) return 1;
  return 0;
}
