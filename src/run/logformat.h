// The line format of the log (run/eventlog.h), written by the door and
// read back by keldran-restore: one event a line,
//
//   <time> node=<node> user=<record> pid=<pid> <event> <key>=<value> ...
//
// with the time in UTC as 2026-12-23T23:59:01Z, the fields of each event in
// a fixed order and the free texts (a path, the command typed, a message)
// last, so the numbers keep their places for awk. A text value is always
// quoted: "..." with \" for a quote, \\ for a backslash and \xHH for a
// control byte (below 0x20, and 0x7F to 0x9F, which a terminal may take as
// the start of a sequence), so a line never holds a line feed of its own
// and a line shown on a terminal cannot drive it. The node is TASK's text,
// bare when it is a plain word, else quoted like a text.
//
// Every line is written whole in one write, but a full disk may store only
// the front of one; the next line is then glued to that piece. A reader
// finds the later line by the time stamp that begins it (logtime).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The UTC time as 2026-12-23T23:59:01Z.
std::string isotime(int64_t seconds);

// A text value, quoted and escaped.
std::string logquote(const std::string& text);
// The same escapes without the quotes: a text from the log, or from a
// host file, made safe to show on a terminal.
std::string logescape(const std::string& text);

// Whether text is a time stamp in the log's form, 2026-12-23T23:59:01Z.
bool logtime(std::string_view text);

// The fields every line has after its time: node=, user= and pid=.
std::string linefields(const std::string& node, uint16_t user, long pid);
// A set event with its fields, as the door writes it.
std::string setfields(int area, uint16_t old, uint16_t value, int32_t pos, const std::string& lastcomb,
                      const std::string& cmd);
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
