// The three phases before the session: switches, configuration file, and
// the door session set-up (port and screen).
#pragma once

void doorsetup(int argc, char** argv);
void sessionsetup();
