// The sysop's terminal as its terminfo entry describes it.
//
// Principles of operation:
// - The entry named by TERM is read once with ncurses' terminfo library
//   (setupterm, tigetstr, tigetnum, tigetflag) and the capabilities the
//   console's back end uses are copied out; the library's own record is let
//   go at once. Parameters are filled in with tiparm. Nothing of curses'
//   screen management is used.
// - Padding ("$<5>", "$<2*/>") is dropped from every string: the terminals
//   this door is watched on need none, and tputs would send it as NULs.
// - A TERM that is unset or has no entry gets plain ANSI (cursor moves,
//   clear, eight colours, bold, autowrap off and on; no alternate screen,
//   no line-drawing set). An entry that cannot move the cursor (dumb)
//   cannot show the screen at all.
// - Built without the library (where the build machine has none), the
//   door knows that one description: every TERM but dumb gets plain ANSI.
#pragma once

#include <string>

namespace plat {

struct TermCaps {
  bool entry = false;       // from the terminfo entry (false: plain ANSI)
  std::string cup;          // cursor to row, column (both from 0)
  std::string clear;        // clear the screen, cursor home
  std::string sgr0;         // every attribute off
  std::string bold;         // the bright foreground of an eight-colour terminal
  std::string setaf, setab; // ANSI colour numbers
  std::string setf, setb;   // PC colour numbers, for entries without setaf
  int colors = 0;           // 0: monochrome
  std::string smcup, rmcup; // the alternate screen, in and out
  std::string enacs;        // makes the line-drawing set available
  std::string smacs, rmacs; // line-drawing set on and off
  char acs[128] = {};       // what the terminal takes for each VT100 letter; 0 none
  bool am = false;          // writes at the last column wrap
  std::string rmam, smam;   // autowrap off and on
  std::string smir, rmir;   // insert mode on and off
  std::string ich1, ich;    // insert one blank, insert n blanks
};

// Whether entries are read from the terminfo database: false when the
// door was built without the library.
bool terminfolibrary();

// Reads the entry of term (nullptr: TERM) into caps. False when the
// terminal cannot show the screen: its entry has no cursor addressing.
bool termcaps(const char* term, TermCaps& caps);

// The capability with its parameters filled in; empty when cap is.
std::string termparm(const std::string& cap, int p1, int p2 = 0);

// The capability without its padding.
std::string nopadding(const char* cap);

}  // namespace plat
