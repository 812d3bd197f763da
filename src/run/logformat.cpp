#include "run/logformat.h"

#include <cstdio>
#include <ctime>
#include <string_view>

#include "support/fatal.h"

namespace {

// Explicit ranges keep the answer free of the locale; logparse() accepts keys by the same set.
bool plainchar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

int hexdigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted value from text at pos (on its opening quote); pos ends
// past the closing one.
bool unquote(const std::string& text, size_t* pos, std::string* value) {
  // pos moves only on success, while value may hold a part after a failure. An escaped quote is
  // consumed inside the loop, so it does not end the value.
  size_t p = *pos + 1;
  value->clear();
  while (p < text.size() && text[p] != '"') {
    char c = text[p++];
    if (c == '\\') {
      if (p >= text.size()) return false;
      c = text[p++];
      if (c == 'x') {
        // Both hex digits must be there: \x0a gives 0 * 16 + 10, a line feed.
        if (p + 1 >= text.size()) return false;
        const int hi = hexdigit(text[p]), lo = hexdigit(text[p + 1]);
        if (hi < 0 || lo < 0) return false;
        c = static_cast<char>(hi * 16 + lo);
        p += 2;
      } else if (c != '"' && c != '\\') {
        return false;
      }
    }
    *value += c;
  }
  if (p >= text.size()) return false;
  *pos = p + 1;
  return true;
}

}  // namespace

std::string isotime(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm utc{};
  // gmtime_r fails when the year does not fit, and the fixed text keeps the line's shape.
  if (::gmtime_r(&t, &utc) == nullptr) return "0000-00-00T00:00:00Z";
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::string logescape(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += c;
    } else if (controlbyte(u)) {
      appendhex(escaped, u);
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string logquote(const std::string& text) { return "\"" + logescape(text) + "\""; }

bool logtime(std::string_view text) {
  static constexpr std::string_view form = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (form[i] == 'd' ? !digit : text[i] != form[i]) return false;
  }
  return true;
}

std::string linefields(const std::string& node, uint16_t user, long pid) {
  return "node=" + logword(node) + " user=" + std::to_string(user) + " pid=" + std::to_string(pid);
}

std::string setfields(int area, uint16_t old, uint16_t value, int32_t pos, const std::string& lastcomb,
                      const std::string& cmd) {
  return "set area=" + std::to_string(area) + " old=" + std::to_string(old) + " new=" + std::to_string(value) +
         " pos=" + std::to_string(pos) + " lastcomb=" + logquote(lastcomb) + " cmd=" + logquote(cmd);
}

std::string logword(const std::string& text) {
  // An empty value has no character to fail the test below, so it is quoted here and shows as "".
  if (text.empty()) return logquote(text);
  for (const char c : text)
    if (!plainchar(c)) return logquote(text);
  return text;
}

// The pointer is into fields and lasts only while they stay unchanged.
const std::string* LogLine::field(const std::string& key) const {
  for (const auto& [k, v] : fields)
    if (k == key) return &v;
  return nullptr;
}

// After a false return, out may hold the items read so far.
bool logparse(const std::string& line, LogLine* out) {
  *out = LogLine{};
  size_t pos = line.find(' ');
  if (pos == std::string::npos || pos == 0) return false;
  out->time = line.substr(0, pos);
  while (pos < line.size()) {
    // Exactly one space comes before each item: a trailing space fails here, a doubled one as an
    // empty key, and text straight after a closing quote fails too.
    if (line[pos++] != ' ' || pos >= line.size()) return false;
    size_t start = pos;
    while (pos < line.size() && plainchar(line[pos])) ++pos;
    if (pos == start) return false;
    std::string key = line.substr(start, pos - start);
    if (pos >= line.size() || line[pos] == ' ') {
      // The one bare word of a line is its event.
      if (!out->event.empty()) return false;
      out->event = key;
      continue;
    }
    if (line[pos++] != '=') return false;
    std::string value;
    if (pos < line.size() && line[pos] == '"') {
      if (!unquote(line, &pos, &value)) return false;
    } else {
      // A bare value runs to the next space and may be empty.
      start = pos;
      while (pos < line.size() && line[pos] != ' ') ++pos;
      value = line.substr(start, pos - start);
    }
    out->fields.emplace_back(std::move(key), std::move(value));
  }
  return !out->event.empty();
}
