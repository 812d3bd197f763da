// The door inside the benchmark process: the host loaded into the images
// and the two long-lived files opened as start-up does, a headless local
// screen, and the caller's port opened on a given descriptor.
#pragma once

#include <string>

namespace bench {

// Loads the host in hostdir (node 1) and opens LASTCOMB.BBS and
// MESSAGES.HBX; rescan mode over all areas. Exits with a message when the
// host cannot be loaded.
void loaddoor(const std::string& hostdir);

// Opens port 1 on the descriptor through the real FOSSIL adapter
// (KELDRAN_COM1=fd:<fd>); true when a caller is on line.
bool opencaller(int fd);

}  // namespace bench
