// The line format of the log (run/eventlog.h), written by the door and
// read back by keldran-restore: one event a line,
//
//   <time> node=<node> user=<record> pid=<pid> <event> <key>=<value> ...
//
// with the time in UTC as 2026-12-23T23:59:01Z, the fields of each event in
// a fixed order and the free texts (a path, the command typed, a message)
// last, so the numbers keep their places for awk. A text value is always
// quoted: "..." with \" for a quote, \\ for a backslash and \xHH for a
// control byte, so a line never holds a line feed of its own. The node is
// TASK's text, bare when it is a plain word, else quoted like a text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The UTC time as 2026-12-23T23:59:01Z.
std::string isotime(int64_t seconds);

// A text value, quoted and escaped.
std::string logquote(const std::string& text);
// A value bare when it is a plain word (letters, digits, '.', '_', '-'),
// else quoted.
std::string logword(const std::string& text);

// One line taken apart: the time, the event word and the key=value fields
// in their order, each value unquoted.
struct LogLine {
  std::string time;
  std::string event;
  std::vector<std::pair<std::string, std::string>> fields;
  // The value of the first field named key, or nullptr.
  const std::string* field(const std::string& key) const;
};

// False for a line that is not in the format (a cut last line, say).
bool logparse(const std::string& line, LogLine* out);
