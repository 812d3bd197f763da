// The records the whole run shares: the mode flags and the area selection
// of the command line, the program's own place, the KELDRAN.INI values, the
// two host files open for the whole run, the clear-to-end-of-line sequence
// and why the session ended.
//
// Principles of operation: start-up writes them (the switch phase, the
// configuration phase, the host discovery and the session set-up); every
// other part only reads them, save that CHANGEAREA mode leaves the chosen
// area in AreaNumber and the session names the reason it ended. They sit
// below the door, the session and the chat, so each of those reads them
// here and none reaches up into start-up.
// rundefaults, beside their definitions, puts every one of them back.
#pragma once

#include <cstdint>
#include <string>

#include "support/gfile.h"

// The command line.
inline constexpr uint16_t MODE_AREA = 0x01;
inline constexpr uint16_t MODE_GROUP = 0x02;
inline constexpr uint16_t MODE_ALL = 0x04;
inline constexpr uint16_t MODE_CHANGEAREA = 0x08;
inline constexpr uint16_t MODE_RESCAN = 0x10;
inline constexpr uint16_t MODE_NOLOCK = 0x80;

extern uint16_t ModeFlags;
extern int16_t AreaNumber;
extern char GroupLetter;

// The drive and directory of the program's own path, from the switch phase
// (the executable's directory when that path has none).
extern char ProgramDrive[8];
extern char ProgramDir[4096];

// KELDRAN.INI: one variable per key, holding its default from the start.
extern int16_t SysopTextForeColour;
extern int16_t SysopTextBackColour;
extern int32_t InactivityTimeOut;
extern int32_t InactivityWarning;
extern int16_t ChatWindowTop;
extern int16_t ChatWindowBottom;
extern int16_t ChatWindowLeft;
extern int16_t ChatWindowRight;
extern int16_t SysopChatTextColour;
extern int16_t SysopChatBackColour;
extern int16_t UserChatTextColour;
extern int16_t UserChatBackColour;
extern int16_t ChatWindowTextColour;
extern int16_t ChatWindowBackColour;
extern int16_t ChatScrollSize;
// Not 0: the sysop's screen shows a status line below the text window.
extern int16_t StatusLine;
// Not 0: a caller's DEL is Backspace and the terminal's cursor and editing
// keys are one key each (plat::setcallerkeys); 0 takes the bytes as sent.
extern int16_t CallerEditKeys;

// The log of what the door changed (run/eventlog.h): empty, the default,
// keeps none. A relative path is already joined to KELDRAN.INI's directory.
extern std::string LogFile;

// Why the session ended, for the log's end line. Where the session ends it
// names its reason: the empty line, the area chosen, Alt-Q, and the
// end-of-pass checks. Alt-H, and Alt-Q served while output waits, name
// theirs ahead of the carrier check that then ends the session, which keeps
// a reason already named and tells a line given up by the stall rule from
// a caller who went.
enum EndReason : uint8_t {
  END_NONE = 0,   // not ended (yet)
  END_LEFT,       // the caller's empty command line
  END_CHOSEN,     // an area chosen in CHANGEAREA mode
  END_CARRIER,    // the carrier dropped: hang-up by the caller
  END_ALTH,       // the sysop hung up the line
  END_ALTQ,       // the sysop ended the door
  END_INACTIVE,   // no key for longer than InactivityTimeOut
  END_STALLED,    // the line took no byte for too long while output waited
  END_FATAL,      // a fatal end, whose message the log keeps
};
extern EndReason SessionEnd;

// LASTCOMB.BBS and MESSAGES.HBX, open from host discovery to the end.
extern CheckedFile* LastCombFile;
extern CheckedFile* MessagesFile;

// ESC [ K, built by the session set-up.
extern char ClrEolSeq[8];

// Every KELDRAN.INI value back to its default (the console's direct-video
// switch among them).
void configdefaults();

// Every record above back to its value at program start, for tests and
// fuzz targets that run the door many times in one process. The two files
// are forgotten, not closed: their records may live in a heap the caller
// is about to drop, so the caller closes them first.
void rundefaults();
