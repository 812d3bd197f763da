// Program start-up: finds the host through HBX and TASK, checks that the
// host is Harbex 1.02, loads its configuration, constants and caller file,
// opens LASTCOMB.BBS and MESSAGES.HBX for the whole run, then runs the door.
//
// Everything printed here goes to the local console only: the caller's line
// is opened later, by doorsetup. Paths are kept in std::string, so no host
// path is cut short or written past a buffer; a name Linux refuses
// ends the run with the open message of gopen.
#include "startup/keldranmain.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "door/ansiseq.h"
#include "hostdata/hostimages.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/process.h"
#include "run/eventlog.h"
#include "run/runrecords.h"
#include "session/session.h"
#include "startup/doorsetup.h"
#include "startup/longopts.h"
#include "support/fatal.h"
#include "support/gfile.h"
#include "support/gheap.h"

namespace {

bool endsinseparator(const std::string& path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

// The separator to append to HBX: the one the path already uses, so a
// Linux path stays a Linux path; a DOS path gets the backslash.
char separatorfor(const std::string& path) {
  if (path.find('\\') == std::string::npos && path.find('/') != std::string::npos) return '/';
  return '\\';
}

bool exists(const std::string& name) {
  uint64_t size = 0;
  return plat::findfile(name, &size);
}

// A host path on a drive letter that no KELDRAN_DRIVE_<letter> maps
// reaches nothing: its files would all be missing, and a message base there
// would count 0 messages in every area, so a rescan would wipe the caller's
// pointers. The sysop is told which variable to set.
void needdrive(const char* what, const std::string& path) {
  const char letter = plat::unmappeddrive(path);
  if (letter != 0)
    gfatal("\n\aDrive %c: of %s=%s is not mapped: set KELDRAN_DRIVE_%c", letter, what, gshown(path).c_str(),
           letter);
}

// The directory of a host path as Linux reaches it, for the line that
// tells the sysop where the door looked for a file (its drive, if any, is
// known to be mapped by then).
std::string searched(const plat::PathParts& where) {
  const std::string dir = where.drive + where.dir;
  const std::string reached = plat::hostpath(dir);
  return reached.empty() ? dir : reached;
}

// One read of at most the image's size from the start of the file.
void loadimage(const std::string& name, uint8_t* image, size_t size) {
  CheckedFile* file = gopen(name.c_str(), plat::ACC_READ, plat::SH_DENYWR, plat::PERM_READ);
  gread(file, image, static_cast<uint16_t>(size));
  gclose(file);
}

}  // namespace

int keldranmain(int argc, char** argv) {
  // A host that started us with standard output (or input, or error)
  // closed would see LASTCOMB.BBS opened as that descriptor, and the
  // console's messages written into it.
  int nullerror = 0;
  if (!plat::fillstdio(&nullerror))
    gfatal("\n\aCannot open /dev/null : %s", plat::errtext(plat::DOSERR_SYSTEM + nullerror));
  // From here on a door short of memory says so, and ends with exit code 1.
  gheapguard();

  // --help and --version answer without a host, before anything else.
  if (longoption(argc, argv)) return 0;

  // The colour tables must exist before anything is printed.
  ansiinit();
  plat::installsignals();

  // The banner, ahead of every message of the start-up.
  plat::conout("KELDRAN v" KELDRAN_VERSION "\n");

  // Everything is found from the host directory.
  const char* hbx = std::getenv("HBX");
  if (hbx == nullptr || *hbx == '\0') gfatal("\n\aCannot find HBX= environment variable");

  // HostDir always ends in a separator, so C:\BBS and C:\BBS\ give the
  // same names.
  needdrive("HBX", hbx);
  std::string hostdir = hbx;
  if (!endsinseparator(hostdir)) hostdir += separatorfor(hostdir);
  const plat::PathParts host = plat::splitpath(hostdir);

  // The node number, used as the extension of the per-node files.
  if (std::getenv("TASK") == nullptr) {
    plat::conout("\nCannot find TASK= environment variable, using '1'");
    setenv("TASK", "1", 1);
  }
  const std::string node = std::getenv("TASK");
  const std::string nodeext = node.empty() ? std::string() : "." + node;

  // The host configuration: this node's own, else the common one.
  std::string config = plat::makepath(host.drive, host.dir, "CONFIG", nodeext);
  if (!exists(config)) {
    config = plat::makepath(host.drive, host.dir, "CONFIG", ".HBX");
    if (!exists(config))
      gfatal("\n\aCannot open harbex config file\nLooked for CONFIG%s and CONFIG.HBX, in any letter case, in %s",
             gshown(nodeext).c_str(), gshown(searched(host)).c_str());
  }
  loadimage(config, HostConfig, HOSTCONFIG_SIZE);

  // The configuration's four texts, the version last since it is tested
  // at once.
  pstrtoc(HostConfig + HC_MSGBASEPATH, HC_MSGBASEPATH_ROOM);
  pstrtoc(HostConfig + HC_LASTCOMBPATH, HC_LASTCOMBPATH_ROOM);
  pstrtoc(HostConfig + HC_PRESSENTERTEXT, HC_PRESSENTERTEXT_ROOM);
  pstrtoc(HostConfig + HC_VERSIONTEXT, HC_VERSIONTEXT_ROOM);
  if (std::strcmp(versiontext(), "1.02") != 0)
    gfatal("\n\aThis program requires Harbex v1.02\nYou are using version %s", gshown(versiontext()).c_str());
  // The host's own paths must reach something before any area is counted:
  // a message base that is not there would read as areas without messages.
  needdrive("MsgBasePath", msgbasepath());
  needdrive("LastCombPath", lastcombpath());
  const plat::PathParts msgbase = plat::splitpath(msgbasepath());
  const std::string msgbasedir = msgbase.drive + msgbase.dir;
  if (!plat::finddir(msgbasedir))
    gfatal("\n\aCannot find MsgBasePath directory %s", gshown(msgbasedir).c_str());

  // The host constants.
  loadimage(plat::makepath(host.drive, host.dir, "CONSTANT", ".HBX"), HostConstants, HOSTCONSTANTS_SIZE);

  // LASTCOMB.BBS lives in the directory of LastCombPath; a file name
  // after its last separator means nothing to us.
  const plat::PathParts lastcomb = plat::splitpath(lastcombpath());
  LastCombFile = gopen(plat::makepath(lastcomb.drive, lastcomb.dir, "LASTCOMB", ".BBS").c_str(),
                       plat::ACC_READWRITE, plat::SH_DENYNO, plat::PERM_READ | plat::PERM_WRITE);

  // The message areas, read during the whole run.
  MessagesFile = gopen(plat::makepath(host.drive, host.dir, "MESSAGES", ".HBX").c_str(), plat::ACC_READ,
                       plat::SH_DENYWR, plat::PERM_READ);

  // The caller file: the host directory first, else the current one.
  std::string exitinfo = plat::makepath(host.drive, host.dir, "EXITINFO", nodeext);
  if (!exists(exitinfo)) {
    exitinfo = plat::makepath("", "", "EXITINFO", nodeext);
    if (!exists(exitinfo))
      gfatal("\n\aCannot open %s file\nLooked for %s, in any letter case, in %s and in the current directory, %s",
             gshown(exitinfo).c_str(), gshown(exitinfo).c_str(), gshown(searched(host)).c_str(),
             gshown(plat::currentdir()).c_str());
  }
  loadimage(exitinfo, ExitInfo, EXITINFO_SIZE);

  // The door itself: its switches, KELDRAN.INI, the line and the screen,
  // then the session.
  doorsetup(argc, argv);
  mailsession();
  logend();

  // The two long-lived files are closed before the way out.
  gclose(LastCombFile);
  LastCombFile = nullptr;
  gclose(MessagesFile);
  MessagesFile = nullptr;

  // What is queued for the caller goes out, then the line and the
  // terminal are put back as they were.
  plat::runcleanup();
  return 0;
}
