// The log of what the door changed: with LogFile set, one line for each
// event of the session, in the format of run/logformat.h:
//
//   start   port=<n> line="<what KELDRAN_COM<n> names>"     (port 0: line="local")
//   set     area=<a> old=<L> new=<value> pos=<byte> lastcomb="<path>" cmd="<typed>"
//   choose  area=<a> cmd="<typed>"
//   reopen  file="<path>"    (the path named another file: the door opened that one)
//   headless reason=hangup|eof|error          (the sysop's terminal went)
//   warning message="<the console's warning>"
//   end     reason=left|chosen|hangup|alt-h|alt-q|inactive|stalled|unknown
//   end     reason=fatal message="<the fatal message>"
//
// old is the value the door read before it stored new; pos is the byte of
// the value in LASTCOMB.BBS, whose full path comes with it, so every set
// line can be undone on its own (keldran-restore). A set line goes out
// before its value is stored: a door killed in between leaves a line whose
// value never came, which the undo leaves alone (the value there is not
// new), never a value that no line records.
//
// Principles of operation: the file is opened once, for appending, and
// each line goes out in a single write, so the nodes of a host can share
// one log and no line is ever split by another's. The log never stops the
// session: a log that cannot be opened or written gives one warning on the
// console and is dropped. While the sysop's screen is drawn, the warning
// waits for the end of the session, which it would otherwise tear down.
#pragma once

#include <cstdint>

// Opens the log LogFile names, when it names one, writes the start line
// and hangs the log on every fatal end. Run once the configuration is read,
// once a run: a log still open is closed by logend or logclose first.
void logstart();

void logset(int area, uint16_t old, uint16_t value, int32_t pos, const char* cmd);
void logchoice(int area, const char* cmd);
// The door now holds another file by the same name: the one a host
// utility renamed over the file it had open.
void logreopen(const char* name);

// The sysop's terminal went, and why: the door goes on headless.
void logheadless(const char* reason);

// A warning of start-up, as the console shows it.
void logwarning(const char* message);

// The end line with SessionEnd's reason; the log is closed.
void logend();

// Closes the log without a line (the reset of the run's records).
void logclose();
