// keldran-restore: puts back the last-read values that the door's log
// recorded for one caller record, the newest change first, each only where
// LASTCOMB.BBS still holds the value the door wrote.
//
// Principles of operation: the log is not trusted, since others may be
// able to write it. The one file written is the host's own LASTCOMB.BBS,
// found as the door finds it (HBX, TASK, the host's configuration, the
// drive mapping); the place of each value is worked out from the line's
// area, the caller record asked for and the host's N, and a set line that
// disagrees with that is reported and passed over. Every text taken from
// the log is shown escaped. A line that cannot be read is reported with
// its number, never passed over in silence.
//
// The log is read twice, a line of at most LINE_MAX_BYTES at a time and
// nothing of it kept: forward, to report what cannot be read and to note,
// for each of the caller's places, the value there and the first change
// that started from it; then backward, to undo the newest change first.
// So memory stays the same whatever the log's size: a few buffers and at
// most one note for each of the N places of the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace restore {

// Longer than any line the door writes; a longer one is not read.
inline constexpr size_t LINE_MAX_BYTES = 8192;

// Exit codes.
inline constexpr int EXIT_DONE = 0;   // every change put back or already back, every line read
inline constexpr int EXIT_LEFT = 1;   // a change left alone, a line not read, or a file fault
inline constexpr int EXIT_USAGE = 2;  // a bad command line, no log, no host: nothing was done

struct Options {
  std::string logfile;
  uint16_t user = 0;
  std::string since;
  bool dryrun = false;
};

// Undoes the changes, newest first, printing each row of the table as it
// is done. Returns the exit code. A fault in LASTCOMB.BBS ends the program
// as it ends the door, with its message and exit code 1.
int run(const Options& options);

// A decimal number of 1 to maxdigits digits and nothing else, at most
// limit (maxdigits at most 19, so the number cannot wrap).
bool decimal(std::string_view text, size_t maxdigits, uint64_t limit, uint64_t* out);

// True for a time the log's times can be compared with: 2026-12-23,
// 2026-12-23T23, ...T23:59 or ...T23:59:01, with or without a Z.
bool validsince(const std::string& since);

}  // namespace restore
