// The area command parser.
//
// The rescan form is a sequence of groups: one or more area numbers or
// ranges a-b, then '@' and a count of messages to leave unread. The M= and
// CHANGEAREA forms are a single number. The parser stops at the first
// error; the table may then hold partial marks, which the session ignores.
#include "session/parsecmd.h"

#include "run/runrecords.h"
#include "session/areas.h"
#include "session/session.h"

const char* const CommandErrors[5] = {
    "",
    "\n%sBad area number specified\n\n",
    "\n%sBad command format\n\n",
    "\n%sBad area range specified\n\n",
    "\n%sBad message count, must be from 0 to 16000\n\n",
};

int64_t CmdValue = 0;

namespace {

// Numbers are taken in full; this only keeps a line of 25 digits from
// overflowing, far above every bound a number is tested against.
constexpr int64_t NUMBER_CAP = 1000000000000LL;

bool isdigitch(char c) { return c >= '0' && c <= '9'; }

bool isblankch(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* skipblanks(const char* p) {
  while (isblankch(*p)) ++p;
  return p;
}

const char* skipdigits(const char* p) {
  while (isdigitch(*p)) ++p;
  return p;
}

// Blanks, one optional sign, then the digits; no digits give 0. The scan
// position is left where it was.
int64_t readnumber(const char* p) {
  p = skipblanks(p);
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  int64_t value = 0;
  for (; isdigitch(*p); ++p) {
    if (value < NUMBER_CAP) value = value * 10 + (*p - '0');
  }
  return negative ? -value : value;
}

}  // namespace

int16_t parsecommand(const char* text) {
  const int64_t n = areacount();
  for (int a = 1; a <= n; ++a) AreaRequest[a] = REQ_NONE;

  int16_t state = (ModeFlags & (MODE_AREA | MODE_CHANGEAREA)) ? PS_SINGLE : PS_AREA;
  int16_t error = ERR_NONE;
  const char* p = text;
  int64_t first = 0;  // the last area read, the lower end of a range

  while (error == ERR_NONE && state != PS_DONE) {
    switch (state) {
      case PS_AREA: {
        p = skipblanks(p);
        if (!isdigitch(*p)) {
          error = ERR_BADFORMAT;
          break;
        }
        first = readnumber(p);
        if (first < 1 || first > n) {
          error = ERR_BADAREA;
          break;
        }
        AreaRequest[first] = REQ_CHOSEN;
        p = skipblanks(skipdigits(p));
        if (*p == '@') {
          ++p;
          state = PS_COUNT;
        } else if (*p == '-') {
          ++p;
          state = PS_RANGEEND;
        } else if (!isdigitch(*p)) {
          error = ERR_BADFORMAT;
        }
        break;
      }
      case PS_RANGEEND: {
        int64_t last = readnumber(p);
        if (last < first || last > n) {
          error = ERR_BADRANGE;
          break;
        }
        for (int64_t a = first; a <= last; ++a) AreaRequest[a] = REQ_CHOSEN;
        // A blank or a sign before the number leaves the scan where it is,
        // so what follows is judged from there.
        p = skipblanks(skipdigits(p));
        if (isdigitch(*p)) {
          state = PS_AREA;
        } else if (*p == '@') {
          p = skipblanks(p + 1);
          state = PS_COUNT;
        } else {
          error = ERR_BADFORMAT;
        }
        break;
      }
      case PS_COUNT: {
        p = skipblanks(p);
        if (!isdigitch(*p)) {
          error = ERR_BADFORMAT;
          break;
        }
        int64_t count = readnumber(p);
        if (count > MAX_COUNT) {
          error = ERR_BADCOUNT;
          break;
        }
        for (int a = 1; a <= n; ++a) {
          if (AreaRequest[a] == REQ_CHOSEN) AreaRequest[a] = static_cast<int16_t>(count);
        }
        p = skipblanks(skipdigits(p));
        if (isdigitch(*p)) {
          state = PS_AREA;
        } else if (*p == '\0') {
          state = PS_DONE;
        } else {
          error = ERR_BADFORMAT;
        }
        break;
      }
      case PS_SINGLE: {
        if (!isdigitch(*p)) {
          error = ERR_BADFORMAT;
          break;
        }
        CmdValue = readnumber(p);
        p = skipblanks(skipdigits(p));
        if (*p == '\0') {
          state = PS_DONE;
        } else {
          error = ERR_BADFORMAT;
        }
        break;
      }
      default:
        state = PS_DONE;
        break;
    }
  }
  return error;
}
