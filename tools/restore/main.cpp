// keldran-restore LOGFILE --user N [--since TIME] [--dry-run]
#include <cstdarg>
#include <cstdio>
#include <string>

#include "restore/restore.h"
#include "support/fatal.h"

namespace {

const char Usage[] =
    "usage: keldran-restore LOGFILE --user N [--since TIME] [--dry-run]\n"
    "\n"
    "Puts back the last-read values that the door's log LOGFILE recorded for\n"
    "caller record N, the newest change first, each only where LASTCOMB.BBS\n"
    "still holds the value the door wrote; any other value is left alone and\n"
    "reported. TIME (UTC, as in the log: 2026-12-23, 2026-12-23T18:00 or\n"
    "2026-12-23T18:00:00Z) leaves out the changes before it. --dry-run shows\n"
    "what would be done and changes nothing.\n"
    "\n"
    "Exit codes: 0 every change put back, 1 some left alone or a file fault\n"
    "stopped it, 2 a bad command line or a log that cannot be read.\n";

int usage() {
  std::fputs(Usage, stderr);
  return 2;
}

// The door's fatal messages (a lock that stays taken, a file that cannot be
// opened) on standard error, without the bell the console gets.
void errout(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const char* p = text;
  while (*p == '\n' || *p == '\a') ++p;
  std::fprintf(stderr, "keldran-restore: %s\n", p);
}

// A caller record number: at most five digits, at most 65535.
bool user(const char* text, uint16_t* out) {
  uint64_t v = 0;
  if (!restore::decimal(text, 5, 65535, &v)) return false;
  *out = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  gerrout = errout;
  restore::Options options;
  bool haveuser = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    } else if (arg == "--dry-run") {
      options.dryrun = true;
    } else if (arg == "--user" && i + 1 < argc) {
      if (!user(argv[++i], &options.user)) return usage();
      haveuser = true;
    } else if (arg == "--since" && i + 1 < argc) {
      options.since = argv[++i];
      if (!restore::validsince(options.since)) return usage();
    } else if (!arg.empty() && arg[0] != '-' && options.logfile.empty()) {
      options.logfile = arg;
    } else {
      return usage();
    }
  }
  if (options.logfile.empty() || !haveuser) return usage();
  return restore::run(options);
}
