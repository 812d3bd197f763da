// The three phases before the session: switches, configuration file, and
// the door session set-up (port and screen).
#pragma once

void doorsetup(int argc, char** argv);
// A warning, on the console and in the log, when LASTCOMB.BBS lies on a
// mount whose byte-range locks stay on this machine.
void lockwarning();
void sessionsetup();
