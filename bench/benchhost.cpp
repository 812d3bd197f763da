#include "benchhost.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace bench {

namespace {

std::vector<std::string>& made() {
  static std::vector<std::string> dirs;
  return dirs;
}

void removeall() {
  if (std::getenv("KELDRAN_KEEP_TMP")) return;
  std::error_code ec;
  for (const std::string& d : made()) std::filesystem::remove_all(d, ec);
}

const char* const Topics[] = {
    "General", "Sysop Announcements", "Programming in C", "Fidonet Sysops",
    "Role Playing Games and Adventures", "Ham Radio", "Shareware", "Net Mail",
};

}  // namespace

hostwriter::Host largehost(int areas) {
  hostwriter::Host h;
  h.maxMsgAreas = static_cast<uint16_t>(areas);
  h.portNumber = 1;
  h.userRecord = BENCH_USER;
  h.security = 100;
  h.attributes = 0x08;  // ANSI, no paging
  h.screenLength = 24;
  h.lastCombCallers = 4;
  for (int a = 1; a <= areas; ++a) {
    hostwriter::Area area;
    char name[64];
    std::snprintf(name, sizeof name, "%s %d", Topics[a % 8], a);
    area.name = name;
    area.group = static_cast<char>('A' + a % 3);
    // Area 3 gets 111 messages and a last-read value of 111 / 2 + 1 = 56; area 50 gets -1, which
    // also keeps it out of lastRead.
    area.messages = a % 50 == 0 ? -1 : (a * 37) % 211;
    h.areas.push_back(area);
    if (area.messages > 0 && a % 3 == 0)
      h.lastRead[{BENCH_USER, a}] = static_cast<uint16_t>(area.messages / 2 + 1);
  }
  return h;
}

hostwriter::Host benchsample() {
  hostwriter::Host h = hostwriter::samplehost();
  h.portNumber = 1;     // the caller on KELDRAN_COM1
  h.attributes = 0x08;  // ANSI, no paging
  return h;
}

std::string tempdir(const std::string& tag) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/keldran-bench-" + tag + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  // made() has run before atexit is called, so its static vector is destroyed only after removeall
  // has used it.
  if (made().empty()) std::atexit(removeall);
  made().push_back(buf.data());
  return buf.data();
}

std::string writehost(const hostwriter::Host& host, const std::string& tag) {
  std::string dir = tempdir(tag);
  if (!hostwriter::write(host, dir)) {
    std::fprintf(stderr, "cannot write the host into %s\n", dir.c_str());
    std::exit(2);
  }
  return dir;
}

std::string headerpath(const std::string& hostdir, int a) {
  char name[64];
  // A directory holds 100 areas: 100 gives AREA1/MSGH100.BBS, 101 gives AREA2/MSGH101.BBS.
  std::snprintf(name, sizeof name, "/MSGBASE/AREA%d/MSGH%3.3d.BBS", (a - 1) / 100 + 1, a);
  return hostdir + name;
}

}  // namespace bench
