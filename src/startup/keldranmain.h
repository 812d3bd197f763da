// Program start-up: finds and loads the host's files, then runs the door.
#pragma once

#include "support/gfile.h"

extern CheckedFile* LastCombFile;
extern CheckedFile* MessagesFile;

int keldranmain(int argc, char** argv);
