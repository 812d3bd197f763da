// The terminfo look-up. See terminfo.h. Only this file sees <term.h>,
// whose capability macros would clash with ordinary names; built without
// the library, it holds the one description the door then knows.
#include "platform/console/terminfo.h"

#if KELDRAN_TERMINFO_LIBRARY
#include <term.h>
#endif

#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

// What a terminal without an entry is taken to understand.
void plainansi(TermCaps& caps) {
  caps = TermCaps{};
  caps.cup = "\x1b[%i%p1%d;%p2%dH";
  caps.clear = "\x1b[H\x1b[2J";
  caps.sgr0 = "\x1b[m";
  caps.bold = "\x1b[1m";
  caps.setaf = "\x1b[3%p1%dm";
  caps.setab = "\x1b[4%p1%dm";
  caps.colors = 8;
  caps.am = true;
  caps.rmam = "\x1b[?7l";
  caps.smam = "\x1b[?7h";
}

}  // namespace

std::string nopadding(const char* cap) {
  std::string out;
  if (cap == nullptr) return out;
  for (const char* p = cap; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

#if KELDRAN_TERMINFO_LIBRARY

namespace {

// tigetstr answers nullptr for an absent capability and -1 for one that
// is not a string.
std::string getstr(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return nopadding(s);
}

}  // namespace

bool terminfolibrary() { return true; }

std::string termparm(const std::string& cap, int p1, int p2) {
  if (cap.empty()) return {};
  const char* s = tiparm(cap.c_str(), p1, p2);
  return s != nullptr ? std::string(s) : std::string();
}

bool termcaps(const char* term, TermCaps& caps) {
  int err = 0;
  if (setupterm(term, -1, &err) != 0) {
    // A hard-copy terminal has an entry and no screen.
    if (err == 1) return false;
    // No entry, or no database: the plain ANSI every common terminal takes.
    plainansi(caps);
    return true;
  }
  caps = TermCaps{};
  caps.entry = true;
  caps.cup = getstr("cup");
  caps.clear = getstr("clear");
  caps.sgr0 = getstr("sgr0");
  caps.bold = getstr("bold");
  caps.setaf = getstr("setaf");
  caps.setab = getstr("setab");
  caps.setf = getstr("setf");
  caps.setb = getstr("setb");
  const int colors = tigetnum("colors");
  caps.colors = colors > 0 ? colors : 0;
  caps.smcup = getstr("smcup");
  caps.rmcup = getstr("rmcup");
  caps.enacs = getstr("enacs");
  caps.smacs = getstr("smacs");
  caps.rmacs = getstr("rmacs");
  const std::string acsc = getstr("acsc");
  for (size_t i = 0; i + 1 < acsc.size(); i += 2) {
    const auto letter = static_cast<unsigned char>(acsc[i]);
    if (letter < sizeof caps.acs) caps.acs[letter] = acsc[i + 1];
  }
  caps.am = tigetflag("am") > 0;
  caps.rmam = getstr("rmam");
  caps.smam = getstr("smam");
  caps.smir = getstr("smir");
  caps.rmir = getstr("rmir");
  caps.ich1 = getstr("ich1");
  caps.ich = getstr("ich");
  del_curterm(cur_term);
  return !caps.cup.empty();
}

#else

bool terminfolibrary() { return false; }

// The plain ANSI description's strings take no more of the parameter
// language than %i (rows and columns from 1), %p1, %p2 and %d.
std::string termparm(const std::string& cap, int p1, int p2) {
  int params[2] = {p1, p2};
  int top = 0;
  std::string out;
  for (size_t i = 0; i < cap.size(); ++i) {
    if (cap[i] != '%' || i + 1 == cap.size()) {
      out += cap[i];
      continue;
    }
    switch (cap[++i]) {
      case 'i':
        ++params[0];
        ++params[1];
        break;
      case 'p':
        if (i + 1 < cap.size()) {
          const char k = cap[++i];
          top = k == '1' ? params[0] : k == '2' ? params[1] : 0;
        }
        break;
      case 'd':
        out += std::to_string(top);
        break;
      case '%':
        out += '%';
        break;
      default:
        break;
    }
  }
  return out;
}

bool termcaps(const char* term, TermCaps& caps) {
  if (term == nullptr) term = std::getenv("TERM");
  // The one name every system gives a terminal that cannot move its cursor.
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  plainansi(caps);
  return true;
}

#endif

}  // namespace plat
