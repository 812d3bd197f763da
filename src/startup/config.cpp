// KELDRAN.INI: the keys and the configuration phase that reads the file
// beside the program into the run's records.
#include "startup/config.h"

#include <string>

#include "platform/console/console.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/process.h"
#include "run/runrecords.h"
#include "startup/cfgscan.h"
#include "startup/switches.h"
#include "support/fatal.h"

const char* const ConfigKeys[] = {
    "ExitInfoPath",         "SysopTextForeColour",  "SysopTextBackColour", "InactivityTimeOut",
    "InactivityWarning",    "ChatWindowTop",        "ChatWindowBottom",    "ChatWindowLeft",
    "ChatWindowRight",      "SysopChatTextColour",  "SysopChatBackColour", "UserChatTextColour",
    "UserChatBackColour",   "ChatWindowTextColour", "ChatWindowBackColour", "ChatScrollSize",
    "DirectVideo",          "LogFile",              "StatusLine",          "CallerEditKeys",
    nullptr,
};

namespace {

enum : int16_t {
  KEY_EXITINFOPATH = 0, KEY_SYSOPTEXTFORECOLOUR, KEY_SYSOPTEXTBACKCOLOUR, KEY_INACTIVITYTIMEOUT,
  KEY_INACTIVITYWARNING, KEY_CHATWINDOWTOP, KEY_CHATWINDOWBOTTOM, KEY_CHATWINDOWLEFT,
  KEY_CHATWINDOWRIGHT, KEY_SYSOPCHATTEXTCOLOUR, KEY_SYSOPCHATBACKCOLOUR, KEY_USERCHATTEXTCOLOUR,
  KEY_USERCHATBACKCOLOUR, KEY_CHATWINDOWTEXTCOLOUR, KEY_CHATWINDOWBACKCOLOUR, KEY_CHATSCROLLSIZE,
  KEY_DIRECTVIDEO, KEY_LOGFILE, KEY_STATUSLINE, KEY_CALLEREDITKEYS,
};

// The 16-bit variables by key index; the rest are handled on their own.
int16_t* shortvariable(int16_t key) {
  switch (key) {
    case KEY_SYSOPTEXTFORECOLOUR: return &SysopTextForeColour;
    case KEY_SYSOPTEXTBACKCOLOUR: return &SysopTextBackColour;
    case KEY_CHATWINDOWTOP: return &ChatWindowTop;
    case KEY_CHATWINDOWBOTTOM: return &ChatWindowBottom;
    case KEY_CHATWINDOWLEFT: return &ChatWindowLeft;
    case KEY_CHATWINDOWRIGHT: return &ChatWindowRight;
    case KEY_SYSOPCHATTEXTCOLOUR: return &SysopChatTextColour;
    case KEY_SYSOPCHATBACKCOLOUR: return &SysopChatBackColour;
    case KEY_USERCHATTEXTCOLOUR: return &UserChatTextColour;
    case KEY_USERCHATBACKCOLOUR: return &UserChatBackColour;
    case KEY_CHATWINDOWTEXTCOLOUR: return &ChatWindowTextColour;
    case KEY_CHATWINDOWBACKCOLOUR: return &ChatWindowBackColour;
    case KEY_CHATSCROLLSIZE: return &ChatScrollSize;
    case KEY_STATUSLINE: return &StatusLine;
    case KEY_CALLEREDITKEYS: return &CallerEditKeys;
    default: return nullptr;
  }
}

void say(const std::string& text) { plat::conout(text.c_str()); }

// A drive letter is enough: C:door.log counts as absolute and is used as written.
bool absolute(const std::string& path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':'));
}

// A relative log path is taken from KELDRAN.INI's directory, where the
// sysop who wrote it was looking; a path cut to the value buffer's size
// would name some other file, so it keeps no log.
void setlogfile(const std::string& ininame, const char* value) {
  if (cfgcut()) {
    say("\nLog file name too long in " + gshown(ininame) + " : no log is kept");
    LogFile.clear();
    return;
  }
  if (absolute(value)) {
    LogFile = value;
    return;
  }
  const plat::PathParts ini = plat::splitpath(ininame);
  LogFile = plat::makepath(ini.drive, ini.dir, value, "");
}

void store(const std::string& ininame, int16_t key, const char* value) {
  switch (key) {
    // Listed so that the key is accepted without a complaint; its value is dropped.
    case KEY_EXITINFOPATH:
      break;
    case KEY_INACTIVITYTIMEOUT:
      InactivityTimeOut = readdecimal(value);
      break;
    case KEY_INACTIVITYWARNING:
      InactivityWarning = readdecimal(value);
      break;
    case KEY_DIRECTVIDEO:
      // Only the lowest bit counts: 1 and 3 turn it on, 0 and 2 turn it off.
      plat::console().setdirectvideo((readdecimal(value) & 1) != 0);
      break;
    case KEY_LOGFILE:
      setlogfile(ininame, value);
      break;
    default:
      if (int16_t* variable = shortvariable(key)) *variable = readdecimal(value);
      break;
  }
}

// The file is optional: the sysop who reads that it could not be opened
// learns, on the line after, that nothing is wrong with the run and where a
// KELDRAN.INI would have been found.
std::string defaultsused() {
  const std::string dir = std::string(ProgramDrive) + ProgramDir;
  return "Using the defaults; looked for KELDRAN.INI, in any letter case, in " +
         (dir.empty() ? plat::currentdir() : dir);
}

}  // namespace

void configphase() {
  const std::string name = plat::makepath(ProgramDrive, ProgramDir, "KELDRAN", ".INI");
  const char* filename = name.c_str();
  char value[CF_VALUE_SIZE];
  for (;;) {
    const int16_t result = cfgscan(ConfigKeys, filename, value, 0);
    switch (result) {
      case CF_ILLEGAL:
        say("\nIllegal config command ignored in " + gshown(name) + " : '" + gshown(value) + "'");
        break;
      case CF_NOVALUE:
        say("\nMissing parameter in config command in " + gshown(name) + " : '" + gshown(value) + "'");
        // The key's index follows with an empty value; the key keeps what it had.
        (void)cfgscan(ConfigKeys, filename, value, 0);
        break;
      case CF_END:
        say("\nRead config file ...");
        return;
      case CF_READERR:
        say("\nError occurred while reading " + gshown(name) + " : " + plat::errtext(cfgerror()));
        return;
      case CF_OPENERR:
        say("\nCould not open config file " + gshown(name) + " : " + plat::errtext(cfgerror()) + defaultsused());
        return;
      case CF_NONAME:
        say("\nMissing config command name in " + gshown(name) + " : '" + gshown(value) + "'");
        break;
      case CF_SKIPPED:
        break;
      default:
        store(name, result, value);
        break;
    }
  }
}
