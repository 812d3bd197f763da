// keldran-restore: puts back the last-read values that the door's log
// recorded for one caller record, the newest change first, each only where
// LASTCOMB.BBS still holds the value the door wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace restore {

// One set line of the log.
struct Change {
  std::string time;
  std::string node;
  int area = 0;
  uint16_t old = 0;       // the value before the door's change
  uint16_t value = 0;     // the value the door stored
  int32_t pos = 0;        // the value's byte in LASTCOMB.BBS
  std::string lastcomb;   // LASTCOMB.BBS's full path
};

// The set lines of caller record user at or after since (a time in the
// log's form, or a prefix of one; empty: all), in the log's order. Lines
// that are not set lines, or not in the format, are passed over.
std::vector<Change> changesof(const std::string& log, uint16_t user, const std::string& since);

struct Options {
  std::string logfile;
  uint16_t user = 0;
  std::string since;
  bool dryrun = false;
};

// Undoes the changes, newest first, and prints the table. Returns the exit
// code: 0 every change put back (or none logged), 1 some left alone, 2 the
// log could not be read. A fault in LASTCOMB.BBS ends the program as it
// ends the door, with its message and exit code 1.
int run(const Options& options);

// A decimal number of 1 to maxdigits digits and nothing else, at most
// limit (maxdigits at most 19, so the number cannot wrap).
bool decimal(std::string_view text, size_t maxdigits, uint64_t limit, uint64_t* out);

// True for a time the log's times can be compared with: 2026-12-23,
// 2026-12-23T23, ...T23:59 or ...T23:59:01, with or without a Z.
bool validsince(const std::string& since);

}  // namespace restore
