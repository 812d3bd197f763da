#include "inprocdoor.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/ansiseq.h"
#include "door/comport.h"
#include "doubles/doubleguard.h"
#include "hostdata/hostimages.h"
#include "platform/console/console.h"
#include "platform/os/files.h"
#include "run/runrecords.h"
#include "support/gfile.h"

namespace bench {

namespace {

// The sysop's screen of the benchmark: kept, never drawn, so a benchmark
// run from a terminal does not paint over it. Installed for the whole run.
plat::Console Screen(25);
testsupport::DoubleGuard ScreenGuard;

void loadimage(const std::string& name, uint8_t* image, size_t size) {
  CheckedFile* file = gopen(name.c_str(), plat::ACC_READ, plat::SH_DENYWR, plat::PERM_READ);
  // The size is passed as 16 bits, so an image has to stay below 65536 bytes.
  gread(file, image, static_cast<uint16_t>(size));
  gclose(file);
}

}  // namespace

void loaddoor(const std::string& hostdir) {
  static bool colours = false;
  if (!colours) {
    ansiinit();
    colours = true;
  }
  const std::string dir = hostdir + "/";
  loadimage(dir + "CONFIG.1", HostConfig, HOSTCONFIG_SIZE);
  // These work on the loaded bytes of HostConfig, so they must follow the load.
  pstrtoc(HostConfig + HC_MSGBASEPATH, HC_MSGBASEPATH_ROOM);
  pstrtoc(HostConfig + HC_LASTCOMBPATH, HC_LASTCOMBPATH_ROOM);
  pstrtoc(HostConfig + HC_PRESSENTERTEXT, HC_PRESSENTERTEXT_ROOM);
  pstrtoc(HostConfig + HC_VERSIONTEXT, HC_VERSIONTEXT_ROOM);
  loadimage(dir + "CONSTANT.HBX", HostConstants, HOSTCONSTANTS_SIZE);
  loadimage(dir + "EXITINFO.1", ExitInfo, EXITINFO_SIZE);
  LastCombFile = gopen((dir + "LASTCOMB.BBS").c_str(), plat::ACC_READWRITE, plat::SH_DENYNO,
                       plat::PERM_READ | plat::PERM_WRITE);
  MessagesFile = gopen((dir + "MESSAGES.HBX").c_str(), plat::ACC_READ, plat::SH_DENYWR, plat::PERM_READ);
  ModeFlags = MODE_ALL | MODE_RESCAN;

  ScreenGuard.console(Screen);
  Screen.window(1, 1, plat::CONSOLE_COLUMNS, Screen.rows());
  Screen.clrscr();
  // The whole screen is cleared first; then the window shrinks to leave the bottom two rows out,
  // ending at row 23 of 25.
  Screen.window(1, 1, plat::CONSOLE_COLUMNS, Screen.rows() - 2);
  ansiclreol(ClrEolSeq);
}

bool opencaller(int fd) {
  std::string line = "fd:" + std::to_string(fd);
  // Overwrites the value of an earlier call, and must come before the port is opened.
  setenv("KELDRAN_COM1", line.c_str(), 1);
  comsetport(1);
  cominit();
  return (IoState & IO_CARRIER) != 0;
}

}  // namespace bench
