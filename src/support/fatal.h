// Fatal ends: every condition the program cannot go on from writes its
// message on the local console and leaves with exit code 1.
//
// Principles of operation: the message goes through gerrout, never to the
// caller's line; the way out is gexit, which runs the clean-ups registered
// with the platform (the sysop's terminal and the caller's line put back)
// before the process ends. gfatal is the two together, for a message that
// needs nothing between them; the heap failures dump the heap there, so
// they make the two calls themselves.
#pragma once

#include <string>
#include <string_view>

extern const char FATAL_PREFIX[];    // "\n\aFatal Error "
extern const char FATAL_DEADLOCK[];  // "possible system deadlock on file "

// The error-output hook: a printf-style print to the local console.
using ErrOut = void (*)(const char* format, ...);
extern ErrOut gerrout;

// Ends the program with the exit code (through the platform's way out,
// which also ends the console's last line when a message left it open).
[[noreturn]] void gexit(int code);

// A text from outside the door (a host file, the environment, the command
// line, KELDRAN.INI) as a console message shows it: each control byte
// (below 0x20, 0x7F, 0x80 to 0x9F) as \xHH, as the log writes one, so
// none reaches the sysop's terminal as a command. The messages' own
// newlines and bells are theirs, outside these texts.
std::string gshown(std::string_view text);
// gshown's text appended to a message.
void appendshown(std::string& to, std::string_view text);
// The bytes a terminal takes as controls, which gshown and the log write
// as \xHH: below 0x20, DEL, and 0x80 to 0x9F.
bool controlbyte(unsigned char c);
// Appends c as \xHH.
void appendhex(std::string& to, unsigned char c);

// The formatted message through gerrout, then exit code 1.
[[noreturn]] void gfatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The formatted message of a fatal end through gerrout, handed to the fatal
// hook, without leaving yet: for an end that writes more (a heap dump)
// before its gexit. gfatal is this and gexit(1).
void gfatalmessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Learns the message of every fatal end, once written, before the way out:
// the log's end line. Layers above register it; nullptr removes it.
using FatalHook = void (*)(const char* message);
void setfatalhook(FatalHook hook);
