// keldran-restore LOGFILE --user N [--since TIME] [--dry-run]
#include <cstdarg>
#include <cstdio>
#include <string>

#include "restore/restore.h"
#include "run/logformat.h"
#include "support/fatal.h"

namespace {

const char Usage[] =
    "usage: keldran-restore LOGFILE --user N [--since TIME] [--dry-run]\n"
    "\n"
    "Puts back the last-read values that the door's log LOGFILE recorded for\n"
    "caller record N, the newest change first, each only where LASTCOMB.BBS\n"
    "still holds the value the door wrote; any other value is left alone and\n"
    "reported. The one file written is the host's LASTCOMB.BBS, found as the\n"
    "door finds it from HBX and TASK; a line of the log that names another\n"
    "file, or a place that is not the area's in caller record N, is reported\n"
    "and passed over, and so is every line that cannot be read. TIME (UTC, as\n"
    "in the log: 2026-12-23, 2026-12-23T18:00 or 2026-12-23T18:00:00Z) leaves\n"
    "out the changes before it. --dry-run shows what would be done and\n"
    "changes nothing.\n"
    "\n"
    "Exit codes: 0 every change put back (or back already) and every line\n"
    "read, 1 some left alone, a line not read, or a file fault stopped it,\n"
    "2 a bad command line, a log that cannot be read or no host found.\n";

int usage(const std::string& why) {
  std::fprintf(stderr, "keldran-restore: %s\n%s", logescape(why).c_str(), Usage);
  return restore::EXIT_USAGE;
}

// The door's fatal messages (a lock that stays taken, a file that cannot be
// opened) on standard error, without the bell the console gets, on a line
// of their own after every row printed so far.
void errout(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string message = text;
  const size_t start = message.find_first_not_of("\n\a");
  message.erase(0, start == std::string::npos ? message.size() : start);
  while (!message.empty() && message.back() == '\n') message.pop_back();
  std::fflush(stdout);
  std::fprintf(stderr, "keldran-restore: %s\n", logescape(message).c_str());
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
    const bool valued = arg == "--user" || arg == "--since";
    if (valued && i + 1 >= argc) return usage(arg + ": no value after it");
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      return restore::EXIT_DONE;
    } else if (arg == "--dry-run") {
      options.dryrun = true;
    } else if (arg == "--user") {
      const std::string value = argv[++i];
      if (!user(value.c_str(), &options.user)) return usage("--user " + value + ": not a caller record number (0 to 65535)");
      haveuser = true;
    } else if (arg == "--since") {
      options.since = argv[++i];
      if (!restore::validsince(options.since))
        return usage("--since " + options.since + ": not a UTC time such as 2026-12-23 or 2026-12-23T18:00");
    } else if (arg.empty()) {
      return usage("an empty argument");
    } else if (arg[0] == '-') {
      return usage(arg + ": no such option");
    } else if (!options.logfile.empty()) {
      return usage(arg + ": a second LOGFILE (one log at a time)");
    } else {
      options.logfile = arg;
    }
  }
  if (options.logfile.empty()) return usage("no LOGFILE given");
  if (!haveuser) return usage("no --user given");
  return restore::run(options);
}
