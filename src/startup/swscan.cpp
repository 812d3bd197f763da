// The switch scanner. One argument may hold several switches (/M=5/RESCAN)
// and a switch given a value it does not take is reported twice: first as
// SW_EXTRA with the whole switch as typed, then as itself without a value.
//
// Only the space counts as a blank here; '/' and '-' start a switch, and a
// token ends at '/', '-', a space or the end of the argument. The value
// buffer holds SW_VALUE_SIZE - 1 characters: a longer token is cut there
// and the rest of it is passed over, so one token gives one result.
#include "startup/swscan.h"

#include <cstddef>

const char* const SwitchNames[] = {
    "HELP", "?", "NODE=", "N=", "G=", "G", "M=", "RESCAN", "R", "CHANGEAREA", "CA", "NOLOCK",
    nullptr,
};

namespace {

int16_t State = SWS_START;
const char* Position = nullptr;
int16_t Pending = 0;

bool isprefix(char c) { return c == '/' || c == '-'; }
bool istokenend(char c) { return c == '\0' || c == ' ' || isprefix(c); }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Compares the n characters of name with the text at p. The text may be
// shorter than the name: its NUL then differs from the name's character.
bool namematches(const char* name, size_t n, const char* p, int ignorecase) {
  if (ignorecase != 0 && ignorecase != 1) return false;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == '\0') return false;
    if (ignorecase ? upper(p[i]) != upper(name[i]) : p[i] != name[i]) return false;
  }
  return true;
}

size_t namelength(const char* name) {
  size_t n = 0;
  while (name[n] != '\0') ++n;
  return n;
}

// Skips blanks, then copies one token into value from index at on; the
// position stays on the character that ended the token.
void copytoken(char* value, size_t at) {
  while (*Position == ' ') ++Position;
  while (!istokenend(*Position)) {
    if (at < SW_VALUE_SIZE - 1) value[at++] = *Position;
    ++Position;
  }
  value[at] = '\0';
}

}  // namespace

int16_t swscan(const char* const* names, const char* text, char* value, int ignorecase) {
  switch (State) {
    case SWS_START:
      Position = text ? text : "";
      State = SWS_SCAN;
      break;
    case SWS_SCAN:
      break;
    case SWS_DONE:
      State = SWS_START;
      value[0] = '\0';
      return SW_NEXTARG;
    case SWS_PENDING:
      State = SWS_SCAN;
      value[0] = '\0';
      return Pending;
    case SWS_PENDING_DONE:
      State = SWS_DONE;
      value[0] = '\0';
      return Pending;
  }

  int16_t result;
  value[0] = '\0';
  while (*Position == ' ') ++Position;

  if (isprefix(*Position)) {
    const char prefix = *Position++;
    result = SW_BADSWITCH;
    bool matched = false;
    for (int16_t i = 0; names[i] != nullptr; ++i) {
      const char* name = names[i];
      const size_t n = namelength(name);
      if (n == 0 || !namematches(name, n, Position, ignorecase)) continue;
      const char last = name[n - 1];
      const char after = Position[n];
      if (last == '=' || last == ':') {
        Position += n;
        result = i;
        copytoken(value, 0);
        matched = true;
        break;
      }
      if (after == '=' || after == ':') {
        // Shown from the prefix on, so the warning names the whole switch.
        value[0] = prefix;
        Pending = i;
        State = SWS_PENDING;
        result = SW_EXTRA;
        copytoken(value, 1);
        matched = true;
        break;
      }
      if (istokenend(after)) {
        Position += n;
        result = i;
        matched = true;
        break;
      }
    }
    if (!matched) {
      value[0] = prefix;
      copytoken(value, 1);
    }
  } else {
    result = SW_ARGUMENT;
    copytoken(value, 0);
  }

  if (*Position == '\0') State = (State == SWS_PENDING) ? SWS_PENDING_DONE : SWS_DONE;
  return result;
}
