#include "support/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/process.h"

const char FATAL_PREFIX[] = "\n\aFatal Error ";
const char FATAL_DEADLOCK[] = "possible system deadlock on file ";

namespace {

// Formats into a string of whatever length the message needs: a file name
// can be as long as the host's paths are, and no buffer may be overrun.
std::string vformat(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

void conprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  if (text.empty()) return;
  plat::conout(text.c_str());
}

FatalHook fatalhook = nullptr;
bool inhook = false;

void fatalmessage(const char* format, va_list args) {
  const std::string text = vformat(format, args);
  gerrout("%s", text.c_str());
  // A hook that ends fatally itself is not asked again.
  if (fatalhook != nullptr && !inhook) {
    inhook = true;
    fatalhook(text.c_str());
    inhook = false;
  }
}

}  // namespace

ErrOut gerrout = conprintf;

std::string gshown(std::string_view text) {
  std::string shown;
  appendshown(shown, text);
  return shown;
}

void appendshown(std::string& to, std::string_view text) {
  to.reserve(to.size() + text.size());
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (controlbyte(u))
      appendhex(to, u);
    else
      to += c;
  }
}

bool controlbyte(unsigned char c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void appendhex(std::string& to, unsigned char c) {
  static constexpr char digits[] = "0123456789abcdef";
  to += "\\x";
  to += digits[c >> 4];
  to += digits[c & 0xF];
}

void setfatalhook(FatalHook hook) { fatalhook = hook; }


void gexit(int code) { plat::terminate(code); }

void gfatalmessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fatalmessage(format, args);
  va_end(args);
}

void gfatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fatalmessage(format, args);
  va_end(args);
  gexit(1);
}
