/*
 * Answers a request for the help text or the version from the program's arguments alone. The scan
 * writes one answer itself through plat::outtext and returns true; with no match it prints nothing
 * and returns false, leaving argv as it was for the switch phase.
 */
#include "startup/longopts.h"

#include <cstring>

#include "platform/process.h"

namespace {

// The switches named here also appear in usage() and are matched through SwitchNames, so a changed
// switch has to be changed in all three.
const char HelpText[] =
    "Usage: keldran [switches]\n"
    "       keldran --help | -h | --version\n"
    "\n"
    "KELDRAN is a message-area door for the Harbex 1.02 bulletin-board host.\n"
    "The host runs it for the caller on line at one node: it lists the message\n"
    "areas the caller may read, with their total and unread counts, and resets\n"
    "the caller's last-read pointers in the host's LASTCOMB.BBS.\n"
    "\n"
    "Environment:\n"
    "  HBX                  the host's directory, a Linux path or a DOS path on a\n"
    "                       mapped drive (required)\n"
    "  TASK                 the node number, the extension of CONFIG.<node> and\n"
    "                       EXITINFO.<node> (1 when unset)\n"
    "  KELDRAN_DRIVE_<L>    the Linux directory that DOS drive <L>: stands for\n"
    "  KELDRAN_COM<n>       what port n of the caller file reaches: a device path,\n"
    "                       fd:<k> or stdio, any of them after telnet: for a telnet\n"
    "                       line (unset: /dev/ttyS<n-1>; port 0: the local console)\n"
    "  KELDRAN_CHARSET      utf8: the caller's terminal takes UTF-8, not CP437\n"
    "\n"
    "Switches (/ or -, any letter case):\n"
    "  /M=<area>            work on one area, whose new last-read number is typed\n"
    "  /G=<letter>, /G      work on one group of areas (/M=12 /G: area 12's group)\n"
    "  /RESCAN, /R          reset last-read pointers (the default)\n"
    "  /CHANGEAREA, /CA     the caller picks one area from the list; the door ends\n"
    "  /NOLOCK              read and write LASTCOMB.BBS without byte-range locks\n"
    "  /NODE=<n>, /N=<n>    accepted; the node comes from TASK\n"
    "  /HELP, /?            the door's own help screen (needs a host)\n"
    "\n"
    "KELDRAN.INI, in the directory of the path the door was started by, sets the\n"
    "inactivity time-out, the chat window and LogFile, a log of every last-read\n"
    "pointer the door changes (keldran-restore undoes them).\n"
    "\n"
    "Exit codes: 0 at a normal end of the session and after a help screen;\n"
    "1 after a fatal error, which one message on the console names.\n";

}  // namespace

bool longoption(int argc, char** argv) {
  // Starts at 1 because argv[0] is the program's path. Other arguments are passed over, so /M=5
  // --help still answers, and the first match wins: --version --help prints the version alone.
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // The comparison is exact, letter case included: -H is no match and is left to swscan.
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      plat::outtext(HelpText);
      return true;
    }
    if (std::strcmp(arg, "--version") == 0) {
      // Adjacent literals are joined at compile time, so KELDRAN_VERSION must expand to a string
      // literal.
      plat::outtext("keldran " KELDRAN_VERSION "\n");
      return true;
    }
  }
  return false;
}
