// The door's /HELP screen as the sysop must see it, for the tests of the
// switch phase in-process and through the real door.
#pragma once

#include <string>

namespace testsupport {

inline const std::string HELP_SCREEN =
    "\nCommand line syntax ...\n\tC:>KELDRAN [switches]\nwhere [switches] are any of the following ...\n"
    "/HELP,/?               ... Display this help screen and exit\n"
    "/NODE=,/N=             ... Accepted for the host; the node comes from TASK\n"
    "/G=,/G                 ... Work on one group of areas (/G: the /M= area's)\n"
    "/M=                    ... Work on one message area only\n"
    "/RESCAN,/R             ... Reset last read pointers (the default)\n"
    "/CHANGEAREA,/CA        ... Change to another mail area and exit\n"
    "/NOLOCK                ... Do not lock LASTCOMB.BBS while using it\n\n"
    "*Note: these command line options overide those in the KELDRAN.INI file.\n"
    "Read the documentation for more information!";

}  // namespace testsupport
