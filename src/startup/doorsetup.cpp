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
#include "platform/process.h"
#include "run/eventlog.h"
#include "run/runrecords.h"
#include "startup/config.h"
#include "startup/switches.h"
#include "support/fatal.h"

void doorsetup(int argc, char** argv) {
  switchphase(argc, argv);
  configphase();
  // Before the port opens, so a port that fails is logged as the end.
  logstart();
  sessionsetup();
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
  // The two bottom rows stay blank for the rest of the run.
  screen.window(1, 1, plat::CONSOLE_COLUMNS, rows - 2);
  screen.gotoxy(1, 1);

  ansiclreol(ClrEolSeq);
}
