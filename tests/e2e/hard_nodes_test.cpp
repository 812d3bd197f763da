// Several nodes at once: eight real doors on one host directory, each with
// a caller who resets last-read pointers in a loop, three of them sharing
// one caller record, while another process takes brief locks in
// LASTCOMB.BBS the way the host does. Afterwards every value in the file is
// one that some door wrote, nothing else in the file has changed, and a
// door ended fatally only on a lock that outlasted its attempts.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"

namespace {

constexpr int DOORS = 8;
constexpr int COMMANDS = 40;  // rescans per door
constexpr uint16_t AREAS = 32;
constexpr int COMMANDED = 16;  // each command names areas 1 to 16
constexpr int MESSAGES = 100;
constexpr int CALLERS = 8;
// Doors 0, 1 and 2 share caller 1; the others have callers of their own.
constexpr uint16_t CALLER_OF[DOORS] = {1, 1, 1, 2, 3, 4, 5, 6};

const std::string PROMPT = "\rEnter area-number@msg-count [? = List] : " + std::string(25, ' ') +
                           "\rEnter area-number@msg-count [? = List] : ";
const std::string DEADLOCK = "\n\aFatal Error  - possible system deadlock on file  ";

long long nowns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The count door d gives in its i-th command; the value stored is then
// MESSAGES - count + 1. No two doors share a count.
int countfor(int d, int i) { return 1 + d * 8 + i % 8; }
uint16_t storedfor(int d, int i) { return static_cast<uint16_t>(MESSAGES - countfor(d, i) + 1); }

// Values the file holds before the run: none of them is a value a door
// stores.
uint16_t initialvalue(int u, int a) { return static_cast<uint16_t>(1000 + u * 40 + a); }

size_t valueat(int u, int a) {
  return static_cast<size_t>(u) * (AREAS / 16) * 34 + static_cast<size_t>((a - 1) / 16) * 34 +
         static_cast<size_t>((a - 1) % 16) * 2 + 2;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

struct LockFigures {
  long long taken = 0;      // locks the host process got
  long long refused = 0;    // attempts that met a door's lock
  long long longest = 0;    // ns, the longest hold
};

// The host: locks two bytes of some caller's values, or a caller's whole
// record, reads under the lock, lets go, and rests a moment; until told to
// stop through the pipe. Its figures come back through the other pipe.
pid_t startlocker(const std::string& lastcomb, int stopfd, int resultfd) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int fd = open(lastcomb.c_str(), O_RDWR);
  LockFigures f;
  std::mt19937 random(12345);
  const off_t record = (AREAS / 16) * 34;
  while (fd >= 0) {
    pollfd stop{stopfd, POLLIN, 0};
    if (poll(&stop, 1, 0) > 0) break;
    const int u = 1 + static_cast<int>(random() % 6);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    if (random() % 4 == 0) {
      lk.l_start = u * record;
      lk.l_len = record;
    } else {
      lk.l_start = static_cast<off_t>(valueat(u, 1 + static_cast<int>(random() % COMMANDED)));
      lk.l_len = 2;
    }
    if (fcntl(fd, F_OFD_SETLK, &lk) == 0) {
      const long long from = nowns();
      char bytes[2];
      (void)pread(fd, bytes, sizeof bytes, lk.l_start);
      lk.l_type = F_UNLCK;
      fcntl(fd, F_OFD_SETLK, &lk);
      const long long held = nowns() - from;
      if (held > f.longest) f.longest = held;
      ++f.taken;
    } else {
      ++f.refused;
    }
    usleep(50);
  }
  if (write(resultfd, &f, sizeof f) != static_cast<ssize_t>(sizeof f)) _exit(2);
  _exit(fd >= 0 ? 0 : 1);
}

TEST(SeveralNodes, EightDoorsResetPointersWhileTheHostLocks) {
  const std::string dir = e2e::tempdir("nodes");
  hostwriter::Host host;
  host.configHbx = true;  // one configuration for every node
  host.maxMsgAreas = AREAS;
  host.portNumber = 1;
  host.attributes = 0;  // no paging, no colours
  host.lastCombCallers = CALLERS;
  for (int a = 1; a <= 20; ++a) {
    hostwriter::Area area;
    area.name = "Area " + std::to_string(a);
    area.messages = MESSAGES;
    host.areas.push_back(area);
  }
  for (int u = 0; u < CALLERS; ++u)
    for (int a = 1; a <= AREAS; ++a) host.lastRead[{u, a}] = initialvalue(u, a);
  for (int d = 0; d < DOORS; ++d) {
    host.node = std::to_string(d + 1);
    host.userRecord = CALLER_OF[d];
    ASSERT_TRUE(hostwriter::write(host, dir));
  }
  const std::string lastcomb = dir + "/LASTCOMB.BBS";
  const std::vector<uint8_t> before = hostwriter::readfile(lastcomb);

  int stop[2], result[2];
  ASSERT_EQ(pipe(stop), 0);
  ASSERT_EQ(pipe(result), 0);
  const pid_t locker = startlocker(lastcomb, stop[0], result[1]);
  ASSERT_GT(locker, 0);

  std::vector<std::unique_ptr<e2e::DoorRun>> doors;
  for (int d = 0; d < DOORS; ++d) {
    auto run = std::make_unique<e2e::DoorRun>();
    run->hostdir = dir;
    run->line = e2e::Line::Pty;
    run->port = 1;
    run->env["TASK"] = std::to_string(d + 1);
    run->start();
    doors.push_back(std::move(run));
  }

  // Round robin over the doors: each is answered once the door shows what
  // it waits for. sent[d] counts the lines typed at its prompt.
  std::vector<int> sent(DOORS, 0);
  std::vector<bool> entered(DOORS, false), finished(DOORS, false);
  const long long deadline = nowns() + 45LL * 1000000000LL;
  int done = 0;
  while (done < DOORS && nowns() < deadline) {
    for (int d = 0; d < DOORS; ++d) {
      if (finished[d]) continue;
      e2e::DoorRun& run = *doors[d];
      run.drain(1);
      const std::string seen = run.caller();
      if (!entered[d]) {
        if (seen.find("End of List  ") != std::string::npos) {
          run.sendcaller("\r");
          entered[d] = true;
        }
        continue;
      }
      if (static_cast<int>(count(seen, PROMPT)) <= sent[d]) {
        // A door that ended (fatally) shows no more prompts.
        if (seen.find(DEADLOCK) != std::string::npos || run.callerclosed(0)) {
          finished[d] = true;
          ++done;
        }
        continue;
      }
      if (sent[d] < COMMANDS) {
        run.sendcaller("1-" + std::to_string(COMMANDED) + "@" + std::to_string(countfor(d, sent[d])) + "\r");
      } else {
        run.sendcaller("\r");  // an empty line: the caller leaves
        finished[d] = true;
        ++done;
      }
      ++sent[d];
    }
  }
  ASSERT_EQ(done, DOORS) << "the doors did not finish in time";

  std::vector<int> codes(DOORS);
  int fatal = 0, rescans = 0;
  for (int d = 0; d < DOORS; ++d) {
    codes[d] = doors[d]->wait(20000);
    const std::string out = doors[d]->out();
    if (codes[d] == 1) {
      ++fatal;
      // The only fatal end allowed: the attempts on a lock ran out.
      EXPECT_NE(out.find(DEADLOCK + lastcomb), std::string::npos) << "door " << d << ":\n" << out;
      EXPECT_EQ(count(out, "Fatal Error"), 1u) << out;
    } else {
      EXPECT_EQ(codes[d], 0) << "door " << d << ":\n" << out;
      EXPECT_EQ(sent[d], COMMANDS + 1) << "door " << d;
      // One report line per area and command.
      EXPECT_EQ(count(doors[d]->caller(), "-->"), static_cast<size_t>(COMMANDS * COMMANDED)) << "door " << d;
    }
    rescans += static_cast<int>(count(doors[d]->caller(), "-->"));
  }

  if (write(stop[1], "x", 1) != 1) ADD_FAILURE() << "cannot stop the host";
  LockFigures figures;
  ASSERT_EQ(read(result[0], &figures, sizeof figures), static_cast<ssize_t>(sizeof figures));
  int status = 0;
  waitpid(locker, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {stop[0], stop[1], result[0], result[1]}) close(fd);

  // Every value is one its caller's doors wrote (or, for a caller whose
  // door died, the value from before); a caller with one door that ended
  // normally holds its last command's values.
  const std::vector<uint8_t> after = hostwriter::readfile(lastcomb);
  ASSERT_EQ(after.size(), before.size());
  std::set<size_t> valuebytes;
  for (int u = 0; u < CALLERS; ++u) {
    std::set<uint16_t> possible;
    std::vector<int> its;
    bool anydied = false;
    for (int d = 0; d < DOORS; ++d) {
      if (CALLER_OF[d] != u) continue;
      its.push_back(d);
      anydied = anydied || codes[d] != 0;
      for (int i = 0; i < COMMANDS; ++i) possible.insert(storedfor(d, i));
    }
    for (int a = 1; a <= COMMANDED && !its.empty(); ++a) {
      const size_t at = valueat(u, a);
      valuebytes.insert(at);
      valuebytes.insert(at + 1);
      const uint16_t v = hostwriter::lastreadat(after, AREAS, static_cast<uint16_t>(u), static_cast<uint16_t>(a));
      if (anydied && v == initialvalue(u, a)) continue;
      EXPECT_TRUE(possible.count(v)) << "caller " << u << " area " << a << " holds " << v;
      if (its.size() == 1 && !anydied) {
        EXPECT_EQ(v, storedfor(its[0], COMMANDS - 1)) << "caller " << u;
      }
    }
  }
  size_t changed = 0;
  for (size_t i = 0; i < after.size(); ++i)
    if (!valuebytes.count(i) && after[i] != before[i]) ++changed;
  EXPECT_EQ(changed, 0u) << "bytes outside the written values changed";

  std::printf("[ figures  ] %d doors, %d rescan lines, %d fatal; host took %lld locks, met %lld door locks, "
              "longest hold %lld us\n",
              DOORS, rescans, fatal, figures.taken, figures.refused, figures.longest / 1000);
  RecordProperty("rescans", rescans);
  RecordProperty("fatal", fatal);
  RecordProperty("hostlocks", static_cast<int>(figures.taken));
}

}  // namespace
