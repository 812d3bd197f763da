// The door inside the benchmark process: the host loaded into the images
// and the two long-lived files opened as start-up does, a headless local
// screen, and the caller's port opened on a given descriptor.
#pragma once

#include <cstdint>
#include <string>

#include "platform/fossil.h"

namespace bench {

// Loads the host in hostdir (node 1) and opens LASTCOMB.BBS and
// MESSAGES.HBX; rescan mode over all areas. Exits with a message when the
// host cannot be loaded.
void loaddoor(const std::string& hostdir);

// Opens port 1 on the descriptor through the real FOSSIL adapter
// (KELDRAN_COM1=fd:<fd>); true when a caller is on line.
bool opencaller(int fd);

// A FOSSIL driver that only counts what it is given to send: a caller who
// is always on line and never types.
class CountingFossil : public plat::FossilDriver {
public:
  uint64_t sent = 0;

  void transmit(uint16_t, uint8_t) override { ++sent; }
  uint16_t receive(uint16_t) override { return plat::FOSSIL_NOCHAR; }
  uint16_t status(uint16_t) override {
    return plat::ST_CARRIER | plat::ST_OUT_ROOM | plat::ST_OUT_EMPTY;
  }
  uint16_t init(uint16_t) override { return plat::FOSSIL_SIGNATURE; }
  void deinit(uint16_t) override {}
  void dtr(uint16_t, bool) override {}
  void purgeout(uint16_t) override {}
  void purgein(uint16_t) override {}
  uint16_t peek(uint16_t) override { return plat::FOSSIL_NOCHAR; }
  int fd() const override { return -1; }
  bool outpending() const override { return false; }
  void flush() override {}
};

}  // namespace bench
