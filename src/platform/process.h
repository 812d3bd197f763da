// Process services: the console message stream, the way out of the program
// and the idle wait.
#pragma once

#include <poll.h>

#include <cstddef>

namespace plat {

// Puts the null device on each of descriptors 0, 1 and 2 that is closed,
// so that nothing the door opens later (a host file, the log, the line)
// takes one of them and receives what is meant for standard I/O. False,
// with the system's error number in *error, when it cannot be opened.
// Tests may name another device (nullptr: /dev/null again).
bool fillstdio(int* error);
void setnulldevice(const char* path);

// Writes text to the local console's message stream: standard output, or
// standard error when the caller is on standard I/O. When the screen is
// drawn on the sysop's terminal, the terminal is restored first so the
// message reads as plain text. A message waits at most CONSOLE_WAIT_MS for
// a terminal that does not read; what it has not taken by then is dropped,
// and the messages after that one do not wait until one goes whole.
inline constexpr int CONSOLE_WAIT_MS = 2000;
void conout(const char* text);
// The stream stands at the start of a line again, though its last message
// did not end one: the sysop's terminal, given back, leaves its cursor on a
// line of its own.
void conlinestart();

// Writes text to standard output, whatever the caller's line is: the
// answers to --help and --version.
void outtext(const char* text);

// The process's id, which tells apart the lines of doors sharing a log.
int processid();

// Ends the program with the exit code after restoring the sysop's terminal
// and the caller's line. Tests may install a hook that throws instead.
[[noreturn]] void terminate(int code);
using ExitHook = void (*)(int code);
// Ends at once with the exit code, after only the restores that need no
// memory (those a signal makes) and lastwords written as they are to the
// console's stream: for a way out that can no longer allocate.
[[noreturn]] void terminatenow(int code, const char* lastwords);
void setexithook(ExitHook hook);  // nullptr restores the real exit

// Tests may catch the console message stream (nullptr restores it); either
// way the stream starts at a line's start.
using ConoutHook = void (*)(const char* text);
void setconouthook(ConoutHook hook);

// Every way out (terminate(), a normal return through runcleanup(), every
// signal whose default ends the process, and std::terminate) puts back
// every descriptor the door changed (restoreall, os/savedstate.h) and
// ends the console's last line where a message left it open.
// terminate() and runcleanup() first send what is queued for the caller,
// within the line's stall bound; a signal cannot wait for that.
void runcleanup();

// Restores terminals on every signal whose default ends the process (then
// dies of the signal by its default action, with a core dump where that
// gives one) and on std::terminate; ignores SIGPIPE. A signal the program
// was started with ignored stays ignored.
void installsignals();
// A program that runs the door inside itself (a fuzzer) keeps its own
// signal handlers: it reports crashes and times out inputs with them.
void keepsignals(bool keep);

// The idle wait. Flushes the caller's output and the screen, then sleeps
// until a byte arrives on either side, the caller's line hangs up, or ms
// milliseconds have passed (WAIT_FOREVER: no time of its own), and no
// longer than the two sides allow: a key the console holds is due (a lone
// ESC), a frame waits for room in the sysop's terminal, the terminal is
// resized, or the line must be looked at (FossilDriver::lookdue). With
// nothing to watch at all, nothing could wake it: it rests a clock tick
// at most.
inline constexpr int WAIT_FOREVER = -1;
void waitinput(int ms);
// The wait under both: sleeps until one of the n descriptors (at most
// WAIT_FDS_MAX) shows an event it asks for, with their revents set, or the
// sysop's side has something (a key, a held key due, room for a frame, a
// resize), or ms milliseconds have passed, as waitinput does. The
// sysop's keys are left for the next key test, which reads them at once.
inline constexpr size_t WAIT_FDS_MAX = 2;
void waitevents(pollfd* fds, size_t n, int ms);

}  // namespace plat
