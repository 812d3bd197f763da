// The log and its undo end to end: two real doors on two nodes share one
// log while both reset areas; every line of it is checked against what the
// doors did; then keldran-restore puts the values back, all but the one a
// third session (which keeps no log) changed in the meantime.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/loghost.h"
#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"

namespace {

namespace fs = std::filesystem;
using e2e::DoorRun;
using e2e::Line;
using namespace loghost;

TEST(LogE2E, TwoDoorsShareOneLogAndRestorePutsBackAllButAChangedValue) {
  const std::string dir = e2e::tempdir("log");
  const std::string hostdir = dir + "/host";
  const std::string lastcomb = writehost(hostdir);
  const std::vector<uint8_t> original = hostwriter::readfile(lastcomb);
  fs::create_directories(dir + "/door");
  const std::string exe = e2e::copydoor(dir + "/door");
  std::ofstream(dir + "/door/KELDRAN.INI") << "LogFile = logs/shared.log   ; one log for every node\n";
  fs::create_directories(dir + "/door/logs");
  const std::string logfile = dir + "/door/logs/shared.log";

  // Each node types its own commands; both run at once.
  const std::vector<std::vector<std::string>> commands = {
      {"1-20@0", "5-10@3", "2 4 6@100", "1-20@7", "17-20@1"},
      {"1-20@2", "3-8@0", "1-20@50", "12-15@4", "20@0"},
  };
  std::vector<std::unique_ptr<Node>> nodes;
  for (int n = 1; n <= 2; ++n) nodes.push_back(std::make_unique<Node>(exe, hostdir, n));
  for (auto& node : nodes) node->run.start();
  for (auto& node : nodes) {
    ASSERT_TRUE(node->waitafter("End of List  ")) << node->run.out();
    node->type("");
  }
  for (auto& node : nodes) ASSERT_TRUE(node->waitafter(PROMPT));
  for (size_t i = 0; i < commands[0].size(); ++i) {
    for (int n = 0; n < 2; ++n) nodes[n]->type(commands[n][i]);
    for (int n = 0; n < 2; ++n) ASSERT_TRUE(nodes[n]->waitafter(PROMPT)) << commands[n][i];
  }
  for (auto& node : nodes) node->type("");
  for (auto& node : nodes) EXPECT_EQ(node->run.wait(), 0) << node->run.out();

  // What each node must have logged, in its order.
  std::map<int, std::vector<Set>> expected;
  std::map<int, std::map<int, uint16_t>> values;
  for (int n = 0; n < 2; ++n) {
    const int user = n + 1;
    for (int a = 1; a <= AREAS; ++a) values[user][a] = initialvalue(user, a);
    for (const std::string& cmd : commands[n]) {
      std::vector<Set> sets;
      if (cmd == "2 4 6@100") {
        for (int a : {2, 4, 6}) {
          auto one = rescan(values[user], a, a, 100, cmd);
          sets.insert(sets.end(), one.begin(), one.end());
        }
      } else {
        const size_t at = cmd.find('@');
        const std::string areas = cmd.substr(0, at);
        const size_t dash = areas.find('-');
        const int from = std::stoi(areas.substr(0, dash));
        const int to = dash == std::string::npos ? from : std::stoi(areas.substr(dash + 1));
        sets = rescan(values[user], from, to, std::stoi(cmd.substr(at + 1)), cmd);
      }
      expected[user].insert(expected[user].end(), sets.begin(), sets.end());
    }
  }

  // Every line whole and in the format, each node's lines in its order.
  const std::string full = fs::canonical(lastcomb).string();
  const std::regex start(
      R"re((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ) node=([12]) user=([12]) pid=(\d+) start port=1 line="/dev/pts/\d+")re");
  const std::regex set(
      R"re((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ) node=([12]) user=([12]) pid=(\d+) set area=(\d+) old=(\d+) new=(\d+) pos=(\d+) lastcomb="([^"]*)" cmd="([^"]*)")re");
  const std::regex end(
      R"re((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ) node=([12]) user=([12]) pid=(\d+) end reason=left)re");
  std::map<int, std::vector<std::string>> events;  // node -> "start", "set", "end"
  std::map<int, size_t> seen;                     // node -> set lines checked
  std::string lasttime;
  const std::vector<std::string> lines = readlines(logfile);
  for (const std::string& line : lines) {
    std::smatch m;
    int node = 0;
    if (std::regex_match(line, m, start)) {
      node = std::stoi(m[2]);
      events[node].push_back("start");
    } else if (std::regex_match(line, m, set)) {
      node = std::stoi(m[2]);
      events[node].push_back("set");
      const int user = std::stoi(m[3]);
      ASSERT_EQ(user, node) << line;
      ASSERT_LT(seen[node], expected[user].size()) << line;
      const Set& want = expected[user][seen[node]++];
      EXPECT_EQ(std::stoi(m[5]), want.area) << line;
      EXPECT_EQ(std::stoi(m[6]), want.old) << line;
      EXPECT_EQ(std::stoi(m[7]), want.value) << line;
      EXPECT_EQ(std::stoul(m[8]), valueat(user, want.area)) << line;
      EXPECT_EQ(m[9].str(), full) << line;
      EXPECT_EQ(m[10].str(), want.cmd) << line;
    } else if (std::regex_match(line, m, end)) {
      node = std::stoi(m[2]);
      events[node].push_back("end");
    } else {
      ADD_FAILURE() << "not a whole line of the log: " << line;
      continue;
    }
    EXPECT_EQ(std::stoi(m[3]), node);
    EXPECT_EQ(std::stoi(m[4]), nodes[node - 1]->run.pid()) << line;
    EXPECT_GE(m[1].str(), lasttime) << line;
    lasttime = m[1].str();
  }
  for (int node = 1; node <= 2; ++node) {
    EXPECT_EQ(seen[node], expected[node].size()) << "node " << node;
    ASSERT_GE(events[node].size(), 2u);
    EXPECT_EQ(events[node].front(), "start");
    EXPECT_EQ(events[node].back(), "end");
    EXPECT_EQ(std::count(events[node].begin(), events[node].end(), "set"),
              static_cast<long>(expected[node].size()));
  }
  const std::vector<uint8_t> afterdoors = hostwriter::readfile(lastcomb);
  for (int a = 1; a <= AREAS; ++a) EXPECT_EQ(valuein(afterdoors, 1, a), values[1][a]) << a;

  // A third session for caller 1, from a door that keeps no log, changes
  // area 5 once more.
  fs::create_directories(dir + "/plain");
  Node third(e2e::copydoor(dir + "/plain"), hostdir, 1);
  third.run.start();
  ASSERT_TRUE(third.waitafter("End of List  "));
  third.type("");
  ASSERT_TRUE(third.waitafter(PROMPT));
  third.type("5@1");
  ASSERT_TRUE(third.waitafter(PROMPT));
  third.type("");
  ASSERT_EQ(third.run.wait(), 0);
  const std::vector<uint8_t> changed = hostwriter::readfile(lastcomb);
  const uint16_t thirds = static_cast<uint16_t>(messagesin(5));
  ASSERT_EQ(valuein(changed, 1, 5), thirds);
  ASSERT_NE(thirds, values[1][5]);
  EXPECT_EQ(readlines(logfile).size(), lines.size()) << "the third door wrote to the log";

  // The dry run tells what the run will do, and changes nothing.
  DoorRun dry = restore(hostdir, {logfile, "--user", "1", "--dry-run"});
  dry.start();
  EXPECT_EQ(dry.wait(), 1) << dry.out() << dry.err();
  EXPECT_EQ(hostwriter::readfile(lastcomb), changed);
  const size_t fives = static_cast<size_t>(std::count_if(
      expected[1].begin(), expected[1].end(), [](const Set& s) { return s.area == 5; }));
  EXPECT_TRUE(e2e::endswith(dry.out(), "Dry run: " + std::to_string(expected[1].size() - fives) +
                                           " would be restored, " + std::to_string(fives) +
                                           " left alone; nothing was changed.\n"))
      << dry.out();

  DoorRun undo = restore(hostdir, {logfile, "--user", "1"});
  undo.start();
  EXPECT_EQ(undo.wait(), 1) << undo.out() << undo.err();
  EXPECT_EQ(undo.err(), "");
  EXPECT_EQ(undo.out().substr(0, undo.out().find('\n')),
            "time                  node   area    old    new    now  result");

  // Newest first, one row per set line; area 5 is left alone and shown
  // with the value found there.
  const std::vector<std::string> table = rows(undo.out());
  ASSERT_EQ(table.size(), expected[1].size()) << undo.out();
  const std::vector<std::string> drytable = rows(dry.out());
  ASSERT_EQ(drytable.size(), table.size());
  std::map<int, uint16_t> now = values[1];
  now[5] = thirds;
  for (size_t i = 0; i < table.size(); ++i) {
    const Set& s = expected[1][expected[1].size() - 1 - i];
    std::istringstream row(table[i]);
    std::string time, node, result;
    int area = 0;
    unsigned old = 0, value = 0, found = 0;
    row >> time >> node >> area >> old >> value >> found;
    std::getline(row >> std::ws, result);
    EXPECT_EQ(node, "1");
    EXPECT_EQ(area, s.area) << table[i];
    EXPECT_EQ(old, s.old) << table[i];
    EXPECT_EQ(value, s.value) << table[i];
    EXPECT_EQ(found, now[s.area]) << table[i];
    const bool putback = s.area != 5;
    EXPECT_EQ(result, putback ? "restored" : "left alone: changed since") << table[i];
    std::string dryresult = drytable[i].substr(drytable[i].rfind("  ") + 2);
    EXPECT_EQ(dryresult, putback ? "would restore" : "left alone: changed since") << drytable[i];
    EXPECT_EQ(drytable[i].substr(0, drytable[i].rfind("  ")), table[i].substr(0, table[i].rfind("  ")));
    if (putback) now[s.area] = s.old;
  }
  EXPECT_TRUE(e2e::endswith(undo.out(), std::to_string(expected[1].size() - fives) + " restored, " +
                                            std::to_string(fives) + " left alone.\n"));

  // Caller 1's values are back, but for area 5; caller 2's are untouched
  // until their own undo, after which the whole file is as it was but for
  // that one value.
  const std::vector<uint8_t> undone = hostwriter::readfile(lastcomb);
  for (int a = 1; a <= AREAS; ++a) {
    EXPECT_EQ(valuein(undone, 1, a), a == 5 ? thirds : initialvalue(1, a)) << a;
    EXPECT_EQ(valuein(undone, 2, a), values[2][a]) << a;
  }
  DoorRun second = restore(hostdir, {logfile, "--user", "2"});
  second.start();
  EXPECT_EQ(second.wait(), 0) << second.out();
  std::vector<uint8_t> want = original;
  want[valueat(1, 5)] = static_cast<uint8_t>(thirds & 0xFF);
  want[valueat(1, 5) + 1] = static_cast<uint8_t>(thirds >> 8);
  EXPECT_EQ(hostwriter::readfile(lastcomb), want);
}

// A log written by hand: --since leaves out what came before it, other
// events are passed over, lines not in the format (a cut last line among
// them) are reported by number, each set line is undone from its own
// fields, and one that names another file or a place that is not its
// area's is left alone.
TEST(LogE2E, RestoreTakesOnlySetLinesSinceTheTime) {
  const std::string dir = e2e::tempdir("log-since");
  const std::string lastcomb = writehost(dir);
  const std::string full = fs::canonical(lastcomb).string();
  const std::vector<uint8_t> before = hostwriter::readfile(lastcomb);
  auto setline = [&](const std::string& time, int user, int area, uint16_t old, uint16_t value,
                     size_t pos = 0, const std::string& file = "") {
    return time + " node=7 user=" + std::to_string(user) + " pid=99 set area=" + std::to_string(area) +
           " old=" + std::to_string(old) + " new=" + std::to_string(value) +
           " pos=" + std::to_string(pos ? pos : valueat(user, area)) + " lastcomb=\"" +
           (file.empty() ? full : file) + "\" cmd=\"x\"\n";
  };
  // The file holds initialvalue(u, a): each line "wrote" that value.
  const std::string log =
      "2026-01-01T10:00:00Z node=7 user=1 pid=99 start port=1 line=\"/dev/ttyS0\"\n" +
      setline("2026-01-01T10:00:01Z", 1, 3, 1, initialvalue(1, 3)) +
      "this line is no line of the log\n" +
      setline("2026-01-02T09:00:00Z", 1, 4, 2, initialvalue(1, 4)) +
      setline("2026-01-02T09:00:00Z", 2, 4, 3, initialvalue(2, 4)) +
      setline("2026-01-02T12:00:00Z", 1, 8, 9, 9, 0, dir + "/gone/LASTCOMB.BBS") +
      setline("2026-01-02T13:00:00Z", 1, 9, 9, 9, before.size() - 1) +
      setline("2026-01-03T00:00:00Z", 1, 6, 4, initialvalue(1, 6)) +
      "2026-01-03T00:00:01Z node=7 user=1 pid=99 end reason=left\n" +
      setline("2026-01-04T00:00:00Z", 1, 7, 5, initialvalue(1, 7)).substr(0, 60);
  std::ofstream(dir + "/hand.log") << log;
  const std::string unread =
      "line 3 of the log not read: not in the log's format\n"
      "line 10 of the log not read: no line end (cut short, or still being written)\n";

  DoorRun none = restore(dir, {dir + "/hand.log", "--user", "1", "--since", "2026-02-01"});
  none.start();
  EXPECT_EQ(none.wait(), 1);
  EXPECT_EQ(none.out(), unread + "No change of caller record 1 in " + dir +
                            "/hand.log since 2026-02-01.\n2 lines of the log could not be read.\n");

  DoorRun some = restore(dir, {dir + "/hand.log", "--user", "1", "--since", "2026-01-02T09:00Z"});
  some.start();
  EXPECT_EQ(some.wait(), 1) << some.out() << some.err();
  EXPECT_EQ(some.out(),
            unread +
                "time                  node   area    old    new    now  result\n"
                "2026-01-03T00:00:00Z  7         6      4    106    106  restored\n"
                "2026-01-02T13:00:00Z  7         9      9      9      -  left alone: line 7: pos=" +
                std::to_string(before.size() - 1) + " is not the place of area 9 of caller record 1 (" +
                std::to_string(valueat(1, 9)) +
                ")\n"
                "2026-01-02T12:00:00Z  7         8      9      9      -  left alone: line 6: another file, \"" +
                dir +
                "/gone/LASTCOMB.BBS\"\n"
                "2026-01-02T09:00:00Z  7         4      2    104    104  restored\n"
                "2 restored, 2 left alone.\n"
                "2 lines of the log could not be read.\n");
  std::vector<uint8_t> want = before;
  want[valueat(1, 6)] = 4;
  want[valueat(1, 6) + 1] = 0;
  want[valueat(1, 4)] = 2;
  want[valueat(1, 4) + 1] = 0;
  EXPECT_EQ(hostwriter::readfile(lastcomb), want);

  DoorRun missing = restore(dir, {dir + "/no.log", "--user", "1"});
  missing.start();
  EXPECT_EQ(missing.wait(), 2);
  EXPECT_EQ(missing.err(), "keldran-restore: cannot read " + dir + "/no.log: No such file or directory\n");
}

}  // namespace
