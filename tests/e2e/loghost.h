// The host, the doors and the keldran-restore runs that the log's end-to-end
// tests share: a host of 32 areas whose nodes 1 and 2 serve callers 1 and 2.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"

namespace loghost {

inline const std::string PROMPT = "\rEnter area-number@msg-count [? = List] : " + std::string(25, ' ') +
                           "\rEnter area-number@msg-count [? = List] : ";

constexpr uint16_t AREAS = 32;
constexpr int NAMED = 20;     // areas 1 to 20 exist
constexpr int CLOSED = 13;    // ... but the callers may not use area 13
constexpr int CALLERS = 4;

inline int messagesin(int a) { return 10 * a + 5; }
inline uint16_t initialvalue(int u, int a) { return static_cast<uint16_t>(100 * u + a); }

inline size_t valueat(int u, int a) {
  return static_cast<size_t>(u) * (AREAS / 16) * 34 + static_cast<size_t>((a - 1) / 16) * 34 +
         static_cast<size_t>((a - 1) % 16) * 2 + 2;
}

inline uint16_t valuein(const std::vector<uint8_t>& file, int u, int a) {
  const size_t at = valueat(u, a);
  return static_cast<uint16_t>(file[at] | file[at + 1] << 8);
}

// A host whose nodes 1 and 2 serve callers 1 and 2 through one CONFIG.HBX;
// adjust may change it before it is written. Returns LASTCOMB.BBS's path.
inline std::string writehost(const std::string& dir, const std::function<void(hostwriter::Host&)>& adjust = {}) {
  hostwriter::Host host;
  host.configHbx = true;
  host.maxMsgAreas = AREAS;
  host.portNumber = 1;
  host.attributes = 0;  // no paging, no colours
  host.lastCombCallers = CALLERS;
  for (int a = 1; a <= NAMED; ++a) {
    hostwriter::Area area;
    area.name = "Area " + std::to_string(a);
    area.messages = messagesin(a);
    area.security = a == CLOSED ? 1000 : 0;
    host.areas.push_back(area);
  }
  for (int u = 0; u < CALLERS; ++u)
    for (int a = 1; a <= AREAS; ++a) host.lastRead[{u, a}] = initialvalue(u, a);
  for (int node = 1; node <= 2; ++node) {
    host.node = std::to_string(node);
    host.userRecord = static_cast<uint16_t>(node);
    if (adjust) adjust(host);
    EXPECT_TRUE(hostwriter::write(host, dir));
  }
  return (host.lastCombPath.empty() ? dir + "/" : host.lastCombPath) + "LASTCOMB.BBS";
}

// One node's door on a pty, typing at its prompt.
struct Node {
  e2e::DoorRun run;
  Node(const std::string& exe, const std::string& hostdir, int node) {
    run.exe = exe;
    run.hostdir = hostdir;
    run.line = e2e::Line::Pty;
    run.env["TASK"] = std::to_string(node);
  }
  size_t mark = 0;
  bool waitafter(const std::string& text) {
    for (int waited = 0; waited < 10000; waited += 10) {
      if (run.caller().find(text, mark) != std::string::npos) return true;
      run.drain(10);
    }
    return false;
  }
  void type(const std::string& line) {
    mark = run.caller().size() + line.size();
    run.sendcaller(line + "\r");
  }
};

// A door of its own in dir, whose KELDRAN.INI names the log; its path.
inline std::string logdoor(const std::string& dir, const std::string& logfile) {
  std::filesystem::create_directories(dir);
  const std::string exe = e2e::copydoor(dir);
  std::ofstream(dir + "/KELDRAN.INI") << "LogFile = " << logfile << "\n";
  return exe;
}

// Starts a node's door and brings it to the prompt, past the area list.
inline bool toprompt(Node& node) {
  node.run.start();
  if (!node.waitafter("End of List  ")) return false;
  node.type("");
  return node.waitafter(PROMPT);
}

// Types each command at the prompt and waits for the prompt after it.
inline bool typeall(Node& node, const std::vector<std::string>& commands) {
  for (const std::string& command : commands) {
    node.type(command);
    if (!node.waitafter(PROMPT)) return false;
  }
  return true;
}

// A whole session of one node: the commands, then an empty line; the
// door's exit code.
inline int session(const std::string& exe, const std::string& hostdir, int node,
                   const std::vector<std::string>& commands) {
  Node door(exe, hostdir, node);
  if (!toprompt(door) || !typeall(door, commands)) return -1;
  door.type("");
  return door.run.wait();
}

inline std::vector<std::string> readlines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Set {
  int area;
  uint16_t old, value;
  std::string cmd;
};

// What one rescan command stores, area by area, from the values before it.
inline std::vector<Set> rescan(std::map<int, uint16_t>& values, int from, int to, int count, const std::string& cmd) {
  std::vector<Set> sets;
  for (int a = from; a <= to; ++a) {
    if (a == CLOSED) continue;
    const int total = messagesin(a);
    int read = total - count;
    if (read < 0) read = 0;
    const uint16_t value = static_cast<uint16_t>(read + 1);
    sets.push_back({a, values[a], value, cmd});
    values[a] = value;
  }
  return sets;
}

inline e2e::DoorRun restore(const std::string& dir, std::vector<std::string> args) {
  e2e::DoorRun tool;
  tool.exe = KELDRAN_RESTORE_EXE;
  tool.hostdir = dir;
  tool.args = std::move(args);
  return tool;
}

// The rows of keldran-restore's table, without the header and the summary.
inline std::vector<std::string> rows(const std::string& out) {
  std::vector<std::string> result;
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line))
    if (line.size() > 20 && line[10] == 'T') result.push_back(line);
  return result;
}

}  // namespace loghost
