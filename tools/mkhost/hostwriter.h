// The sample-host writer: writes a complete host directory (configuration,
// constants, message areas, caller file, last-read file and message header
// files) from a few options. Used by the demo and by the tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace hostwriter {

struct Area {
  std::string name;          // empty: a record that holds no area
  uint16_t security = 0;     // ReadSecurity
  uint8_t flags[4] = {0, 0, 0, 0};  // ReadFlags
  char group = 'A';          // AreaGroup
  int messages = -1;         // header records; -1: no header file at all
  int nameLengthByte = -1;   // >= 0: store this length byte instead (bad data)
};

struct Host {
  // Configuration file.
  std::string version = "1.02";
  bool configHbx = false;        // CONFIG.HBX instead of CONFIG.<node>
  // Paths stored as given. The files they name are written there when the
  // path is an absolute Linux path, else below dir; a drive letter stands
  // for driveRoot (KELDRAN_DRIVE_<letter>=driveRoot reaches them).
  std::string msgBasePath;       // empty: "<dir>/MSGBASE/" (always created)
  std::string lastCombPath;      // empty: "<dir>/" (LASTCOMB.BBS in dir)
  std::string driveRoot;         // empty: dir
  std::string pressEnterText = "Press [Enter] to continue";
  uint8_t promptColour = 0x1E;
  size_t configSize = 6144;      // bytes of the configuration file written
  // Constants.
  uint16_t maxMsgAreas = 48;
  // Message areas: record a is areas[a-1]; records past the list are not
  // written (MESSAGES.HBX ends there).
  std::vector<Area> areas;
  // Caller file.
  std::string node = "1";        // the TASK text, used as the extension
  bool writeExitInfo = true;
  uint8_t portNumber = 0;
  uint16_t userRecord = 0;
  uint16_t security = 100;
  uint8_t attributes = 0x0C;     // ATTR_PAUSE | ATTR_ANSI
  uint8_t userFlags[4] = {0, 0, 0, 0};
  uint8_t screenLength = 24;
  // LASTCOMB.BBS: this many caller records of (maxMsgAreas / 16) * 34
  // bytes, each value from lastRead or else 0; block words filled with
  // 0xA5A5 so a stray write shows. Negative: no LASTCOMB.BBS at all.
  int lastCombCallers = 4;
  std::map<std::pair<int, int>, uint16_t> lastRead;  // (caller, area) -> L
};

// About 40 areas in a few groups, some closed to the caller, some with
// unread messages: a host that shows the door well.
Host samplehost();

// Writes the host into dir (created if missing). Returns false on failure.
bool write(const Host& host, const std::string& dir);

// The host files in dir itself, in any letter case, sorted: configuration,
// constants, areas, caller files, LASTCOMB.BBS and the message base.
// Empty when dir holds none or does not exist.
std::vector<std::string> hostfiles(const std::string& dir);

// The first configuration file among them (CONFIG.<node> or CONFIG.HBX);
// empty when dir holds no host.
std::string hostconfig(const std::string& dir);

// Adds node host.node to the host in dir: its caller file from the caller
// fields of host, its configuration a copy of hostconfig(dir) (so the
// host's paths stay as they are). Returns false when dir holds no
// configuration or a write fails.
bool addnode(const Host& host, const std::string& dir);

// Reads a whole file (for checks of LASTCOMB.BBS).
std::vector<uint8_t> readfile(const std::string& path);

// The last-read value of area a for caller u in a LASTCOMB.BBS image.
uint16_t lastreadat(const std::vector<uint8_t>& lastcomb, uint16_t n, uint16_t u, uint16_t a);

}  // namespace hostwriter
