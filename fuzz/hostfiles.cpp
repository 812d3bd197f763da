// The host's files over arbitrary contents: the start-up that loads them,
// the switch rules that read an area record, the area access of the
// session (records, message counts, last-read values) and the rescan that
// writes LASTCOMB.BBS.
//
// Input: pieces separated by "~~KF~~", in this order: CONFIG.1,
// CONSTANT.HBX, MESSAGES.HBX, EXITINFO.1, LASTCOMB.BBS (a missing piece is
// a missing file, an empty piece an empty file); the message header files,
// as six bytes each (area, 16-bit, and records, 32-bit, little-endian),
// made below MSGBASE\ of the host directory; the switches, separated by
// NUL bytes, the first MAX_SWITCHES only; and what the caller types, one
// byte whenever the door waits for a key (by default C, Enter, 1-1024@3,
// Enter, Enter), its first MAX_TYPED bytes only.
//
// A fatal message is a fair answer to bad data; a crash, a sanitizer
// report, or a LASTCOMB.BBS byte changed outside the caller's own values
// is a finding, and so is a lock left held by a run that did not end
// fatally.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzzsupport.h"
#include "support_lib/resetdoor.h"
#include "hostdata/hostimages.h"
#include "platform/console/console.h"
#include "platform/process.h"
#include "session/session.h"
#include "startup/keldranmain.h"

namespace {

const char* const HOSTFILES[5] = {"CONFIG.1", "CONSTANT.HBX", "MESSAGES.HBX", "EXITINFO.1", "LASTCOMB.BBS"};
constexpr size_t PIECE_HEADERS = 5, PIECE_SWITCHES = 6, PIECE_CALLER = 7;
// Enough records to pass every 16-bit bound; the files are sparse.
constexpr uint32_t MAX_RECORDS = 70000;
constexpr size_t MAX_HEADERFILES = 16;
constexpr unsigned IDLE_BUDGET = 300;
// Each key costs the door a pass; past a few hundred keys a run only adds
// passes, and with them the inactivity time-out of a caller whose keys
// change nothing, which the session target reaches with a short one.
constexpr size_t MAX_TYPED = 512;
// Each switch is scanned on its own, and whatever it cannot use is warned
// of; past a few, a run only adds warnings. A mutated input often takes
// kilobytes of a host file for its switches, hundreds of them, and spent
// most of its time warning.
constexpr size_t MAX_SWITCHES = 16;
constexpr unsigned UNANSWERED_BUDGET = 3;
// Past every offset a 32-bit seek reaches: a write far out grows
// LASTCOMB.BBS sparse, as on the disk.
constexpr uint64_t FILE_LIMIT = uint64_t{1} << 32;

// The host directory exists only in memory; relative names (an empty
// MsgBasePath, LASTCOMB.BBS with no directory) are taken from it, as from
// the working directory of a door started there.
std::string hostdir;
std::vector<std::string> hostpaths;  // HOSTFILES in the host directory, and the program
testsupport::MemoryFiles* files;
// The header files an input made.
std::vector<std::string> made;
std::vector<fuzz::Piece> pieces;

void hostfile(size_t i) {
  if (i < pieces.size()) files->put(hostpaths[i], pieces[i]);
}

// A 16-bit field as the zero-filled image of a file holds it: a file cut
// inside the field leaves its high byte zero.
uint16_t le16(fuzz::Piece bytes, size_t at) {
  const unsigned low = bytes.size() > at ? bytes[at] : 0;
  const unsigned high = bytes.size() > at + 1 ? bytes[at + 1] : 0;
  return static_cast<uint16_t>(low | (high << 8));
}

void headerfiles(fuzz::Piece list) {
  for (size_t i = 0; i + 6 <= list.size() && made.size() < MAX_HEADERFILES; i += 6) {
    const int a = list[i] | (list[i + 1] << 8);
    uint32_t records = list[i + 2] | (list[i + 3] << 8) | (list[i + 4] << 16) | (uint32_t{list[i + 5]} << 24);
    if (records > MAX_RECORDS) records = MAX_RECORDS;
    char name[64];
    std::snprintf(name, sizeof name, "/MSGBASE/AREA%d/MSGH%3.3d.BBS", (a - 1) / 100 + 1, a);
    made.push_back(hostdir + name);
    files->sized(made.back(), static_cast<uint64_t>(records) * MSGHEADER_SIZE);
  }
}

bool waitsforkey() {
  return SessionState == SS_WAITENTER || SessionState == SS_EDIT || SessionState == SS_WAITMORE;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet();
  plat::keepsignals(true);  // libFuzzer's handlers find the crashes and time-outs
  hostdir = fuzz::workdir() + "/host";
  files = new testsupport::MemoryFiles;
  files->limit = FILE_LIMIT;
  files->here = hostdir;
  files->directory(hostdir + "/MSGBASE");
  for (const char* name : HOSTFILES) hostpaths.push_back(hostdir + "/" + name);
  hostpaths.push_back(hostdir + "/KELDRAN");  // the program
  made.reserve(MAX_HEADERFILES);
  setenv("HBX", hostdir.c_str(), 1);
  setenv("TASK", "1", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::split({data, size}, "~~KF~~", pieces);
  for (size_t i = 0; i < 5; ++i) hostfile(i);
  if (pieces.size() > PIECE_HEADERS) headerfiles(pieces[PIECE_HEADERS]);

  // The switches, each ending in its NUL, in one buffer that stays.
  static std::vector<char> switches;
  static std::vector<char*> argv;
  switches.assign(hostpaths[5].begin(), hostpaths[5].end());
  switches.push_back('\0');
  if (pieces.size() > PIECE_SWITCHES && !pieces[PIECE_SWITCHES].empty()) {
    switches.insert(switches.end(), pieces[PIECE_SWITCHES].begin(), pieces[PIECE_SWITCHES].end());
    switches.push_back('\0');
  }
  argv.clear();
  for (size_t at = 0; at < switches.size() && argv.size() <= MAX_SWITCHES; at += std::strlen(switches.data() + at) + 1)
    argv.push_back(switches.data() + at);
  std::string_view typed = "C\r1-1024@3\r\r";
  if (pieces.size() > PIECE_CALLER)
    typed = {reinterpret_cast<const char*>(pieces[PIECE_CALLER].data()),
             std::min(pieces[PIECE_CALLER].size(), MAX_TYPED)};

  fuzz::FreshHeap heap;
  testsupport::resetdoor();
  auto con = std::make_unique<plat::Console>(25);
  fuzz::Caller line;
  fuzz::PassClock clock;
  testsupport::TableMounts nomounts;  // the host is in memory: no mount to ask about
  testsupport::DoubleGuard guard;
  guard.console(*con).fossil(line).clock(clock).files(*files).mounts(nomounts);

  size_t next = 0;
  unsigned idle = 0, unanswered = 0;
  // The clock is read once a pass, after the state's step: the caller
  // answers what the door now waits for. Once the typing is used up, a
  // door still at work goes on for the idle budget; one that waits for a
  // key nobody will press loses its caller after a few passes, since a
  // wait far short of the inactivity time-out changes nothing.
  clock.onticks = [&] {
    const bool waiting = waitsforkey() && line.input.empty();
    if (waiting && next < typed.size()) line.input.push_back(static_cast<uint8_t>(typed[next++]));
    if (next == typed.size() && line.input.empty() &&
        (++idle > IDLE_BUDGET || (waiting && ++unanswered > UNANSWERED_BUDGET)))
      line.carrier = false;
  };

  bool fatal = false;
  try {
    keldranmain(static_cast<int>(argv.size()), argv.data());
  } catch (const testsupport::FatalExit&) {
    // Refusing bad host data with a message is what the door should do;
    // its end gives back the locks it held, as a process's end does.
    fatal = true;
  }
  testsupport::resetdoor();
  // Each lock is given back in the same call that took it.
  if (!fatal && files->held() != 0) fuzz::fail(std::to_string(files->held()) + " locks left held");
  // A run ended fatally leaves its files open.
  files->closeall();

  if (pieces.size() > 4) {
    const uint16_t n = le16(pieces.size() > 1 ? pieces[1] : fuzz::Piece{}, CN_MAXMSGAREAS);
    const uint16_t u = le16(pieces.size() > 3 ? pieces[3] : fuzz::Piece{}, EI_USERRECORD);
    std::string why;
    if (!fuzz::lastcombintact(pieces[4], *files, hostpaths[4], n, u, &why))
      fuzz::fail("LASTCOMB.BBS: " + why);
  }
  // Every file goes with its input: what an input made it also frees, as
  // the fuzzer's leak check wants.
  for (const std::string& path : made) files->remove(path);
  made.clear();
  for (size_t i = 0; i < 5; ++i) files->remove(hostpaths[i]);
  fuzz::done(!fuzz::showing() ? "" : "sent " + std::to_string(line.sentcount) + " bytes, " + std::to_string(clock.readings) + " passes");
  return 0;
}
