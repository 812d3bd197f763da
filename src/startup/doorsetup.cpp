// The door session set-up: the caller's port, the local text window and
// the clear-to-end-of-line sequence, after the switches and KELDRAN.INI.
// A door without the sysop's terminal (headless) needs a caller on line.
#include "startup/doorsetup.h"

#include <string>

#include "door/ansiseq.h"
#include "door/comport.h"
#include "hostdata/hostimages.h"
#include "platform/console/console.h"
#include "platform/line/fossil.h"
#include "platform/line/line.h"
#include "platform/os/mounts.h"
#include "platform/os/files.h"
#include "platform/process.h"
#include "run/eventlog.h"
#include "run/runrecords.h"
#include "startup/config.h"
#include "startup/switches.h"
#include "support/fatal.h"
#include "support/gfile.h"

void doorsetup(int argc, char** argv) {
  switchphase(argc, argv);
  configphase();
  // Before the port opens, so a port that fails is logged as the end.
  logstart();
  lockwarning();
  sessionsetup();
}

// The door cannot tell a mount that keeps its locks on this machine from
// one that passes them on: both grant every lock. The kernel's account of
// the mount is all there is to go by, and one machine is still served.
void lockwarning() {
  if ((ModeFlags & MODE_NOLOCK) != 0 || LastCombFile == nullptr) return;
  const std::string path = plat::files().fullname(LastCombFile->name);
  plat::Mount mount;
  if (path.empty() || !plat::mountof(path, &mount)) return;
  const std::string option = plat::locallocks(mount);
  if (option.empty()) return;
  const std::string text = "\nLocks on LASTCOMB.BBS stay on this machine (" + mount.point + ": " + mount.type +
                           ", " + option + "): nodes on other machines are not excluded";
  plat::conout(text.c_str());
  logwarning(text.c_str());
}

void sessionsetup() {
  const uint8_t port = portnumber();
  comsetport(port);
  plat::setcallerkeys(CallerEditKeys != 0);
  // Port 0 is a session at the local console: no driver needed there.
  // The line layer knows why the line did not open: the sysop reads it on
  // the line after the message.
  if (!cominit() && port != 0) {
    const std::string& why = plat::lineerror();
    gfatal("\n\aFossil initialisation error%s%s", why.empty() ? "" : "\n", gshown(why).c_str());
  }

  // Without the sysop's terminal no key can ever come: a door with nobody
  // to serve ends at once, before anything is shown.
  // No message reaches the terminal while we draw, and a terminal without a
  // main screen to go back to is left with its cursor on a line of its own.
  if (plat::attachsysop() && plat::console().leaveslinestart()) plat::conlinestart();
  if (!plat::console().keyboard()) {
    if (port == 0) gfatal("\n\aLocal session needs a terminal");
    if ((IoState & IO_CARRIER) == 0) {
      plat::conout("\nNo caller on line");
      comdeinit();
      gexit(0);
    }
  }
  plat::Console& screen = plat::console();
  const int rows = screen.rows();
  screen.window(1, 1, plat::CONSOLE_COLUMNS, rows);
  screen.clrscr();
  // The two bottom rows stay blank for the rest of the run; a window set
  // puts the cursor at its top left.
  screen.window(1, 1, plat::CONSOLE_COLUMNS, rows - 2);

  ansiclreol(ClrEolSeq);
}
