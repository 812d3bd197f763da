// The records the whole run shares: the mode flags and the area selection
// of the command line, the program's own place, the KELDRAN.INI values, the
// two host files open for the whole run and the clear-to-end-of-line
// sequence.
//
// Principles of operation: start-up writes them (the switch phase, the
// configuration phase, the host discovery and the session set-up); every
// other part only reads them, save that CHANGEAREA mode leaves the chosen
// area in AreaNumber. They sit below the door, the session and the chat, so
// each of those reads them here and none reaches up into start-up.
// rundefaults, beside their definitions, puts every one of them back.
#pragma once

#include <cstdint>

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

// The drive and directory of the program's own path, from the switch phase.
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
