// The sample-host writer. It lays the host's files down byte by byte at the
// offsets the host uses, on its own: it shares no code with the door's
// readers, so a reader that looks at the wrong offset disagrees with it.
// Bytes the door never reads carry a non-zero pattern for the same reason.
#include "mkhost/hostwriter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace hostwriter {

namespace {

namespace fs = std::filesystem;

// Layout of the host's files.
constexpr size_t CONFIG_IMAGE = 6144;
// The writer takes the room of a text field from the next offset in this list, so moving one
// offset also resizes the field before it. The message base path gets 757 - 452 = 305 bytes, of
// which putpstr uses the length byte and at most 255 characters.
constexpr size_t CONFIG_VERSION = 0;
constexpr size_t CONFIG_MSGBASE = 452;
constexpr size_t CONFIG_LASTCOMB = 757;
constexpr size_t CONFIG_PRESSENTER = 1905;
constexpr size_t CONFIG_PROMPTCOLOUR = 4299;
constexpr size_t CONSTANT_SIZE = 2046;
constexpr size_t CONSTANT_MAXAREAS = 159;
constexpr size_t AREA_SIZE = 177;
constexpr size_t AREA_NAME = 0;
constexpr size_t AREA_SECURITY = 86;
constexpr size_t AREA_FLAGS = 88;
constexpr size_t AREA_GROUP = 159;
constexpr size_t EXIT_SIZE = 1018;
constexpr size_t EXIT_PORT = 4;
constexpr size_t EXIT_USERRECORD = 7;
constexpr size_t EXIT_SECURITY = 97;
constexpr size_t EXIT_ATTRIBUTES = 99;
constexpr size_t EXIT_USERFLAGS = 103;
constexpr size_t EXIT_SCREENLENGTH = 191;
constexpr size_t HEADER_SIZE = 186;
// One block is the two-byte block word and 16 two-byte values: 2 + 16 * 2 = 34. BLOCK_SIZE and
// AREAS_PER_BLOCK have to change together.
constexpr size_t BLOCK_SIZE = 34;
constexpr size_t AREAS_PER_BLOCK = 16;
constexpr uint16_t BLOCK_WORD = 0xA5A5;

// Fill for bytes nobody reads: never zero, never a plausible length.
void fillpattern(std::vector<uint8_t>& bytes, uint8_t seed) {
  // The pattern runs through 0xC0 to 0xFF and repeats every 64 bytes; the seed only shifts where
  // it starts. With seed 3, byte 0 is 0xC3 and byte 61 wraps round to 0xC0.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xC0 | ((i + seed) & 0x3F));
}

// Low byte first: 0x0102 is stored as 02 01. The caller must have sized bytes so that offset + 1
// lies inside.
void put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// A length-prefixed text in a field of room bytes (length byte included).
void putpstr(std::vector<uint8_t>& bytes, size_t offset, size_t room, const std::string& text,
             int lengthbyte = -1) {
  // One byte of room goes to the length, and a single length byte can count no further than 255.
  // An area name with room 86 is cut to 85 characters; room must be at least 1. What the text
  // leaves free keeps the fill pattern.
  size_t n = std::min({text.size(), room - 1, size_t{255}});
  // A forced length byte changes the stored count only, not what is copied: "Chat" with 200 stores
  // the byte 200 and then four characters.
  bytes[offset] = static_cast<uint8_t>(lengthbyte >= 0 ? lengthbyte : static_cast<int>(n));
  std::copy_n(text.begin(), n, bytes.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

bool save(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  // The result in ec is not looked at: a directory that could not be made shows as a failed open
  // below.
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string withslash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// Where a path stored in the configuration lands on this machine: an
// absolute Linux path as it is, a path on a drive below the drive's root,
// anything else below the host directory. Only the directory part counts
// (up to the last separator).
fs::path localdir(const std::string& stored, const fs::path& dir, const fs::path& driveroot) {
  // A stored "C:\HBX\MSGBASE\" becomes "C:/HBX/MSGBASE/", then "/HBX/MSGBASE/" with ondrive set,
  // and ends as HBX/MSGBASE/ below driveroot. Turning the backslashes first leaves one separator
  // to look for in all later steps.
  std::string s = stored;
  std::replace(s.begin(), s.end(), '\\', '/');
  size_t cut = s.find_last_of('/');
  // A text without any separator has no directory part, so it ends up as dir itself.
  s = (cut == std::string::npos) ? std::string() : s.substr(0, cut + 1);
  const bool ondrive = s.size() >= 2 && s[1] == ':';
  if (ondrive) s.erase(0, 2);
  // With the drive cut off, a drive path starts with a slash too, so ondrive is what tells it from
  // an absolute Linux path.
  if (!s.empty() && s[0] == '/' && !ondrive) return fs::path(s);
  while (!s.empty() && s[0] == '/') s.erase(0, 1);
  // The leading slashes had to go first: joining a path with an absolute one drops the left side,
  // and the files would land outside driveroot.
  return (ondrive ? driveroot : dir) / s;
}

// configHbx wins over the node; without it an empty node gives the bare name with no dot. The
// caller file's name follows the node alone, even beside a CONFIG.HBX.
std::string configname(const Host& host) {
  return host.configHbx ? "CONFIG.HBX" : (host.node.empty() ? "CONFIG" : "CONFIG." + host.node);
}

std::string exitinfoname(const Host& host) { return host.node.empty() ? "EXITINFO" : "EXITINFO." + host.node; }

// Both write and addnode take the caller file from here, so a node added later has the same layout
// as the first one. The fill has to come before the fields, since it covers the whole image.
std::vector<uint8_t> exitinfoimage(const Host& host) {
  std::vector<uint8_t> exitinfo(EXIT_SIZE);
  fillpattern(exitinfo, 3);
  exitinfo[EXIT_PORT] = host.portNumber;
  put16(exitinfo, EXIT_USERRECORD, host.userRecord);
  put16(exitinfo, EXIT_SECURITY, host.security);
  exitinfo[EXIT_ATTRIBUTES] = host.attributes;
  std::copy_n(host.userFlags, 4, exitinfo.begin() + EXIT_USERFLAGS);
  exitinfo[EXIT_SCREENLENGTH] = host.screenLength;
  return exitinfo;
}

std::string upper(std::string text) {
  // toupper takes only unsigned char values and EOF; without the cast a file name byte above 0x7F
  // could arrive negative.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Searching backwards from position 0 can match only at the very start, so this tests the head and
// nothing further in.
bool startswith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

// Names as the host and the door find them, in any letter case. AREA<d>
// directories stand in the host directory when MsgBasePath names it.
bool isconfig(const std::string& name) {
  const std::string u = upper(name);
  return u == "CONFIG" || startswith(u, "CONFIG.");
}

// Decides what hostfiles lists, and through it what the command line tool refuses to write over. A
// new kind of file written into the host directory needs its name here as well.
bool ishostfile(const std::string& name) {
  const std::string u = upper(name);
  if (isconfig(u) || u == "EXITINFO" || startswith(u, "EXITINFO.")) return true;
  if (u == "CONSTANT.HBX" || u == "MESSAGES.HBX" || u == "LASTCOMB.BBS" || u == "MSGBASE") return true;
  // The size test demands at least one digit, because all_of is true for an empty range: AREA1
  // counts, AREA and AREAS do not.
  return u.size() > 4 && startswith(u, "AREA") &&
         std::all_of(u.begin() + 4, u.end(), [](char c) { return c >= '0' && c <= '9'; });
}

uint16_t lastreadof(const Host& host, int u, int a) {
  // find instead of the index operator, which would insert missing keys and does not work on a
  // const map. Areas count from 1 here, as in the map's keys.
  auto it = host.lastRead.find({u, a});
  return it == host.lastRead.end() ? 0 : it->second;
}

}  // namespace

Host samplehost() {
  Host h;
  h.maxMsgAreas = 48;
  // The local console: a sample run never opens a serial port that may be
  // the machine's own console.
  h.portNumber = 0;
  h.security = 100;
  h.attributes = 0x0C;
  h.userFlags[0] = 0x01;  // the caller holds flag A1 only
  h.screenLength = 24;
  struct Row {
    const char* name;
    char group;
    uint16_t security;
    uint8_t flag;
    int messages;
    int unread;  // -1: none read yet (last-read 0)
  };
  static const Row rows[] = {
      {"General Chatter", 'A', 0, 0, 142, 12},
      {"Sysop Announcements", 'A', 0, 0, 18, 0},
      {"New Users Welcome", 'A', 0, 0, 35, 3},
      {"Local Events", 'A', 10, 0, 64, 0},
      {"Buy, Sell and Trade", 'A', 10, 0, 97, 25},
      {"Jokes and Humour", 'A', 10, 0, 210, 0},
      {"Movies and Television", 'A', 20, 0, 77, 7},
      {"Music Lovers", 'A', 20, 0, 0, 0},
      {"Sports Talk", 'A', 20, 0, 121, 40},
      {"Cooking and Recipes", 'A', 20, 0, 43, 0},
      {"Gardening Corner", 'A', 20, 0, 12, 2},
      {"Pets and Animals", 'A', 20, 0, 29, 0},
      {"", 'A', 0, 0, -1, 0},
      {"Co-Sysop Lounge", 'A', 200, 0, 15, 15},
      {"Sysop Only", 'A', 255, 0, 6, 6},
      {"Debate Club", 'A', 50, 0, 88, 0},
      {"MS-DOS Help", 'B', 0, 0, 301, 14},
      {"Windows 3.1", 'B', 0, 0, 156, 0},
      {"OS/2 Warp", 'B', 10, 0, 47, 5},
      {"Programming in C", 'B', 10, 0, 233, 33},
      {"Pascal and Delphi", 'B', 10, 0, 61, 0},
      {"Assembly Language", 'B', 20, 0, 19, 0},
      {"Modems and Comms", 'B', 20, 0, 180, 21},
      {"FOSSIL Drivers", 'B', 20, 0, 22, 0},
      {"BBS Software", 'B', 20, 0, 140, 9},
      {"Door Programs", 'B', 20, 0, 58, 0},
      {"Hardware Help", 'B', 20, 0, 266, 50},
      {"Beta Testers", 'B', 100, 0x02, 31, 31},
      {"Viruses and Security", 'B', 30, 0, 40, 0},
      {"Amiga Users", 'B', 30, 0, 0, 0},
      {"Shareware Releases", 'B', 30, 0, 412, 60},
      {"Hackers Den", 'B', 150, 0, 9, 9},
      {"Network Echoes", 'C', 0, 0x01, 520, 100},
      {"Fidonet Sysops", 'C', 50, 0x01, 75, 0},
      {"Internet Gateway", 'C', 50, 0x01, 133, 17},
      {"Science Fiction", 'C', 10, 0, 91, 0},
      {"Role Playing Games", 'C', 10, 0, 205, 44},
      {"Ham Radio", 'C', 10, 0, 38, 0},
      {"Genealogy", 'C', 10, 0, 14, 1},
      {"Writers Workshop", 'C', 10, 0x04, 27, 27},
      {"Net Mail Admin", 'C', 250, 0x01, 3, 3},
      {"Regional Echo", 'C', 20, 0, 66, 0},
  };
  int a = 0;
  for (const Row& r : rows) {
    ++a;
    Area area;
    area.name = r.name;
    area.group = r.group;
    area.security = r.security;
    area.flags[0] = r.flag;
    area.messages = r.messages;
    h.areas.push_back(area);
    // T - L + 1 are unread, so L = T - unread + 1.
    if (r.messages >= 0) h.lastRead[{0, a}] = static_cast<uint16_t>(r.messages - r.unread + 1);
  }
  return h;
}

// Writes the files one after another and stops at the first save that fails; what was written
// before that stays on disk. The paths are kept in two forms: the stored text goes into the
// configuration, and localdir turns the same text into the place where the files are put.
bool write(const Host& host, const std::string& dirname) {
  std::error_code ec;
  fs::create_directories(dirname, ec);
  fs::path dir = fs::absolute(dirname, ec);
  // fs::absolute resets ec, so a directory that could not be created is noticed by the
  // is_directory test, as is a plain file of that name.
  if (ec || !fs::is_directory(dir)) return false;
  const std::string hostdir = withslash(dir.string());
  // The defaults store this machine's absolute path in the configuration, so a host directory
  // moved afterwards still points to its old place.
  const std::string msgbase = host.msgBasePath.empty() ? hostdir + "MSGBASE/" : host.msgBasePath;
  const std::string lastcomb = host.lastCombPath.empty() ? hostdir : host.lastCombPath;
  const fs::path driveroot = host.driveRoot.empty() ? dir : fs::absolute(host.driveRoot, ec);

  // Host configuration.
  std::vector<uint8_t> config(std::max(host.configSize, CONFIG_IMAGE));
  // The image is built with at least 6144 bytes so that the fixed offsets fit, whatever configSize
  // says. The resize further down then cuts it: with a configSize of 4000 the prompt colour at
  // 4299 is gone from the file.
  fillpattern(config, 1);
  putpstr(config, CONFIG_VERSION, CONFIG_MSGBASE - CONFIG_VERSION, host.version);
  putpstr(config, CONFIG_MSGBASE, CONFIG_LASTCOMB - CONFIG_MSGBASE, msgbase);
  putpstr(config, CONFIG_LASTCOMB, CONFIG_PRESSENTER - CONFIG_LASTCOMB, lastcomb);
  putpstr(config, CONFIG_PRESSENTER, CONFIG_PROMPTCOLOUR - CONFIG_PRESSENTER, host.pressEnterText);
  config[CONFIG_PROMPTCOLOUR] = host.promptColour;
  config.resize(host.configSize);
  if (!save(dir / configname(host), config)) return false;

  // Constants.
  std::vector<uint8_t> constants(CONSTANT_SIZE);
  fillpattern(constants, 2);
  put16(constants, CONSTANT_MAXAREAS, host.maxMsgAreas);
  if (!save(dir / "CONSTANT.HBX", constants)) return false;

  // Message areas.
  std::vector<uint8_t> messages;
  for (const Area& area : host.areas) {
    std::vector<uint8_t> rec(AREA_SIZE);
    // The seed is the index of the record, taken from the bytes gathered so far: 354 / 177 = 2 for
    // the third. Neighbouring records thus differ in their fill, and a reader that is one record
    // off sees other bytes.
    fillpattern(rec, static_cast<uint8_t>(messages.size() / AREA_SIZE));
    putpstr(rec, AREA_NAME, AREA_SECURITY - AREA_NAME, area.name, area.nameLengthByte);
    put16(rec, AREA_SECURITY, area.security);
    std::copy_n(area.flags, 4, rec.begin() + AREA_FLAGS);
    rec[AREA_GROUP] = static_cast<uint8_t>(area.group);
    messages.insert(messages.end(), rec.begin(), rec.end());
  }
  if (!save(dir / "MESSAGES.HBX", messages)) return false;

  // Caller file.
  if (host.writeExitInfo && !save(dir / exitinfoname(host), exitinfoimage(host))) return false;

  // Combined last-read file.
  if (host.lastCombCallers >= 0) {
    // The division drops a remainder: 48 areas give 3 blocks, 47 only 2, and areas past the last
    // whole block get no last-read value. Four callers with 3 blocks make 4 * 3 * 34 = 408 bytes.
    const size_t blocks = host.maxMsgAreas / AREAS_PER_BLOCK;
    std::vector<uint8_t> lc(static_cast<size_t>(host.lastCombCallers) * blocks * BLOCK_SIZE);
    for (int u = 0; u < host.lastCombCallers; ++u) {
      for (size_t b = 0; b < blocks; ++b) {
        // Caller 1, block 2 of 3 starts at (1 * 3 + 2) * 34 = 170. Area 35 is k = 2 there, so its
        // value lies at 170 + 2 + 4 = 176, the same place lastreadat works out.
        size_t at = (static_cast<size_t>(u) * blocks + b) * BLOCK_SIZE;
        put16(lc, at, BLOCK_WORD);
        for (size_t k = 0; k < AREAS_PER_BLOCK; ++k)
          put16(lc, at + 2 + 2 * k, lastreadof(host, u, static_cast<int>(b * AREAS_PER_BLOCK + k + 1)));
      }
    }
    if (!save(localdir(lastcomb, dir, driveroot) / "LASTCOMB.BBS", lc)) return false;
  }

  // Message header files: only their sizes matter to the door. The message
  // base itself exists on every host, even one whose areas have no files.
  const fs::path base = localdir(msgbase, dir, driveroot);
  fs::create_directories(base, ec);
  for (size_t i = 0; i < host.areas.size(); ++i) {
    const Area& area = host.areas[i];
    // A skipped area still uses up its number, since a comes from the index. An area with 0
    // messages is different: it gets an empty header file.
    if (area.messages < 0) continue;
    int a = static_cast<int>(i) + 1;
    char name[32];
    // The number is padded to three digits, and each AREA directory takes a hundred areas: area
    // 100 goes to AREA1 as MSGH100.BBS, area 101 to AREA2.
    std::snprintf(name, sizeof name, "MSGH%3.3d.BBS", a);
    std::vector<uint8_t> headers(static_cast<size_t>(area.messages) * HEADER_SIZE);
    fillpattern(headers, 4);
    if (!save(base / ("AREA" + std::to_string((a - 1) / 100 + 1)) / name, headers)) return false;
  }
  return true;
}

std::vector<std::string> hostfiles(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A directory that is missing or cannot be read sets ec and ends the loop, so the caller gets an
  // empty list and no exception.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (ishostfile(name)) names.push_back(name);
  }
  // Directory order is not defined. Sorting makes the choice in hostconfig repeatable: with
  // CONFIG.1 and CONFIG.2 present it takes CONFIG.1.
  std::sort(names.begin(), names.end());
  return names;
}

std::string hostconfig(const std::string& dir) {
  for (const std::string& name : hostfiles(dir))
    if (isconfig(name)) return name;
  return {};
}

bool addnode(const Host& host, const std::string& dir) {
  const std::string from = hostconfig(dir);
  if (from.empty()) return false;
  // The source is read completely before save opens its target with truncation, because both may
  // be the same file when a node is written over.
  const std::vector<uint8_t> config = readfile((fs::path(dir) / from).string());
  return save(fs::path(dir) / configname(host), config) &&
         save(fs::path(dir) / exitinfoname(host), exitinfoimage(host));
}

// A file that cannot be opened gives the same empty result as a file without content.
std::vector<uint8_t> readfile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Mirrors the layout loop in write, so the two have to change together. n must be the area count
// the file was written with, as it sets how many blocks each caller takes.
uint16_t lastreadat(const std::vector<uint8_t>& lastcomb, uint16_t n, uint16_t u, uint16_t a) {
  const size_t blocks = n / AREAS_PER_BLOCK;
  const size_t k = static_cast<size_t>(a) - 1;
  size_t at = static_cast<size_t>(u) * blocks * BLOCK_SIZE + (k / AREAS_PER_BLOCK) * BLOCK_SIZE +
              (k % AREAS_PER_BLOCK) * 2 + 2;
  // For area 0 the subtraction above has wrapped round and the offset means nothing, hence the
  // test before any byte is read. A value that does not lie fully inside the image reads as 0,
  // just like a stored 0.
  if (a == 0 || at + 2 > lastcomb.size()) return 0;
  return static_cast<uint16_t>(lastcomb[at] | (lastcomb[at + 1] << 8));
}

}  // namespace hostwriter
