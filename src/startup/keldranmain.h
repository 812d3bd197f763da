// Program start-up: finds and loads the host's files, then runs the door.
#pragma once

int keldranmain(int argc, char** argv);
