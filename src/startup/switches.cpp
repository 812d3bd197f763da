// The switch phase: reads every argument through swscan, sets the mode
// flags, the M= area and the G= letter, warns about whatever it cannot use,
// and settles the area selection once the whole line is read.
#include "startup/switches.h"

#include <cstring>
#include <string>

#include "hostdata/hostimages.h"
#include "platform/os/paths.h"
#include "platform/process.h"
#include "run/runrecords.h"
#include "session/areas.h"
#include "startup/swscan.h"
#include "support/fatal.h"

namespace {

enum : int16_t {
  SWITCH_HELP = 0, SWITCH_QUERY = 1, SWITCH_NODE = 2, SWITCH_N = 3, SWITCH_GROUPVALUE = 4,
  SWITCH_GROUP = 5, SWITCH_AREA = 6, SWITCH_RESCAN = 7, SWITCH_R = 8, SWITCH_CHANGEAREA = 9,
  SWITCH_CA = 10, SWITCH_NOLOCK = 11,
};

// One message built in one buffer: a command line of many bad switches
// warns of each.
void warn(const char* text, const char* value) {
  std::string message;
  message.reserve(std::strlen(text) + std::strlen(value) + 1);
  message += text;
  appendshown(message, value);
  message += '\'';
  plat::conout(message.c_str());
}

bool isletter(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// Copies text into a fixed field; a text that does not fit is fatal, since
// a cut directory would name some other place.
void setfield(char* field, size_t size, const std::string& text) {
  if (text.size() >= size) gfatal("%s%s", FATAL_PREFIX, "program path too long");
  text.copy(field, text.size());
  field[text.size()] = '\0';
}

// A door started through PATH has a program path without a directory;
// its KELDRAN.INI is then the one beside the executable, not whatever the
// current directory holds. A path that has a directory keeps it, so a
// per-node link to the door keeps its own KELDRAN.INI beside it.
void programplace(const char* path) {
  plat::PathParts parts = plat::splitpath(path ? path : "");
  if (parts.drive.empty() && parts.dir.empty()) parts = plat::splitpath(plat::programfile());
  setfield(ProgramDrive, sizeof ProgramDrive, parts.drive);
  setfield(ProgramDir, sizeof ProgramDir, parts.dir);
}

void act(int16_t result, const char* value) {
  switch (result) {
    case SWITCH_HELP:
    case SWITCH_QUERY:
      usage();
      gexit(0);
    case SWITCH_NODE:
    case SWITCH_N:
      // Accepted for the host's sake; the node comes from TASK.
      (void)readdecimal(value);
      break;
    case SWITCH_GROUPVALUE:
    case SWITCH_GROUP:
      ModeFlags |= MODE_GROUP;
      GroupLetter = value[0];
      break;
    case SWITCH_AREA:
      ModeFlags |= MODE_AREA;
      AreaNumber = readdecimal(value);
      break;
    case SWITCH_RESCAN:
    case SWITCH_R:
      ModeFlags |= MODE_RESCAN;
      ModeFlags &= static_cast<uint16_t>(~MODE_CHANGEAREA);
      break;
    case SWITCH_CHANGEAREA:
    case SWITCH_CA:
      ModeFlags |= MODE_CHANGEAREA;
      ModeFlags &= static_cast<uint16_t>(~MODE_RESCAN);
      break;
    case SWITCH_NOLOCK:
      ModeFlags |= MODE_NOLOCK;
      break;
    case SW_EXTRA:
      warn("\n\aExtra parameters ignored in switch '", value);
      break;
    case SW_BADSWITCH:
      warn("\n\aIllegal command line switch ignored '", value);
      break;
    case SW_ARGUMENT:
      warn("\n\aIllegal command line argument ignored '", value);
      break;
    default:
      break;
  }
}

// M= and G= together: G= wins, unless its letter is no letter, in which
// case the M= area lends its group (so /M=12 /G means "area 12's group").
void settleareas() {
  if (!(ModeFlags & (MODE_AREA | MODE_GROUP))) ModeFlags |= MODE_ALL;
  if ((ModeFlags & MODE_AREA) && (ModeFlags & MODE_GROUP)) {
    ModeFlags &= static_cast<uint16_t>(~MODE_AREA);
    if (!isletter(GroupLetter)) {
      readarea(MessagesFile, AreaNumber, AreaRecord);
      if (AreaRecord[AR_AREANAME] != 0) GroupLetter = static_cast<char>(AreaRecord[AR_AREAGROUP]);
    }
  }
}

}  // namespace

int16_t readdecimal(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  // Unsigned 16-bit arithmetic wraps modulo 65536 without overflow.
  uint16_t number = 0;
  while (*p >= '0' && *p <= '9') number = static_cast<uint16_t>(number * 10u + static_cast<unsigned>(*p++ - '0'));
  if (negative) number = static_cast<uint16_t>(0u - number);
  return static_cast<int16_t>(number);
}

void usage() {
  plat::conout("\nCommand line syntax ...");
  plat::conout(
      "\n\tC:>KELDRAN [switches]\n"
      "where [switches] are any of the following ...\n"
      "/HELP,/?               ... Display this help screen and exit\n"
      "/NODE=,/N=             ... Accepted for the host; the node comes from TASK\n"
      "/G=,/G                 ... Work on one group of areas (/G: the /M= area's)\n"
      "/M=                    ... Work on one message area only\n"
      "/RESCAN,/R             ... Reset last read pointers (the default)\n"
      "/CHANGEAREA,/CA        ... Change to another mail area and exit\n"
      "/NOLOCK                ... Do not lock LASTCOMB.BBS while using it\n"
      "\n"
      "*Note: these command line options overide those in the KELDRAN.INI file.\n"
      "Read the documentation for more information!");
}

void switchphase(int argc, char** argv) {
  programplace(argc > 0 ? argv[0] : nullptr);
  char value[SW_VALUE_SIZE];
  for (int i = 1; i < argc; ++i) {
    int16_t result;
    while ((result = swscan(SwitchNames, argv[i], value, 1)) != SW_NEXTARG) act(result, value);
  }
  settleareas();
}
