// The saved states: everything the door changed on a descriptor or a
// signal, and the one way to put it all back.
//
// Principles of operation:
// - Before the door changes a descriptor's termios or its file status
//   flags, or the disposition of SIGHUP, the original goes into one fixed
//   table; so does a string to write to a descriptor on the way out (the
//   sysop's terminal gets its main screen, autowrap and attributes back; a
//   terminal slow to take it gets a few short waits, then loses what it had
//   not read yet, so the string fits).
// - Each entry belongs to an owner (the caller's line, the sysop's console,
//   a console message being written), which puts back its own.
// - restoreall() puts back everyone's, last change first, and neither
//   allocates nor takes a lock: the death signals call it.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>

namespace plat {

enum SaveOwner : uint8_t {
  SO_LINE,     // the caller's line
  SO_CONSOLE,  // the sysop's terminal
  SO_MESSAGE,  // a console message, while it is written
};

inline constexpr size_t SAVED_MAX = 8;   // entries in the table
inline constexpr size_t RESET_MAX = 64;  // bytes of one reset string

// Each records the state before the owner changes it (the reset string: the
// bytes to write on restore). False when the table is full or the string
// too long: the owner must then leave the state as it is.
bool savetermios(SaveOwner owner, int fd, const termios& before);
bool saveflags(SaveOwner owner, int fd, int before);
bool savereset(SaveOwner owner, int fd, const char* bytes, size_t n);
// Sets SIGHUP to be ignored, keeping the disposition it had; once only,
// however often asked. False when it could not be set.
bool ignoresighup(SaveOwner owner);

// True while the owner has something recorded.
bool holdssaved(SaveOwner owner);
// Puts back the owner's entries, last first, and forgets them.
void restoresaved(SaveOwner owner);
// Puts back every entry, last first, and forgets them. Async-signal-safe.
void restoreall();

}  // namespace plat
