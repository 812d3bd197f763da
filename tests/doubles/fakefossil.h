// A FOSSIL driver double: a caller whose bytes are queued by the test,
// whose carrier the test raises and drops, and which records every byte
// transmitted and every driver call made.
//
// For whole sessions run in-process: onstatus runs at every status request
// before it is answered (a script that types when asked, or drops the line
// at a given moment), a lowered DTR can hang up as a modem does, and with
// record off nothing is kept but counts, cheap enough for millions of calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/line/fossil.h"

namespace testsupport {

class FakeFossil : public plat::FossilDriver {
public:
  bool present = true;   // init answers with the signature
  bool carrier = true;   // ST_CARRIER
  bool outroom = true;   // ST_OUT_ROOM (and ST_OUT_EMPTY)
  bool tightroom = false;  // room only at every third status
  bool dtrhangsup = false;  // a lowered DTR drops the carrier
  bool record = true;    // keep calls and sent; off: only the counts
  // Drop the carrier after this many more transmits (-1: never), to test a
  // carrier lost while output waits.
  int dropAfterTransmits = -1;
  // Most bytes one block write takes; a block finds no room without
  // outroom, and ends at the byte after which the carrier drops.
  size_t blockmax = SIZE_MAX;
  std::deque<uint8_t> input;   // bytes the caller has sent
  std::string sent;            // bytes transmitted to the caller
  std::vector<std::string> calls;  // "init 0", "status 0", "dtr 0 0", ...
  uint64_t sentcount = 0;      // bytes transmitted, kept or not
  uint64_t statuses = 0;       // status requests
  std::function<void(FakeFossil&)> onstatus;

  void type(const std::string& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }

  void transmit(uint16_t port, uint8_t ch) override;
  size_t transmitblock(uint16_t port, const uint8_t* bytes, size_t n) override;
  uint16_t receive(uint16_t port) override;
  uint16_t status(uint16_t port) override;
  uint16_t init(uint16_t port) override;
  void deinit(uint16_t port) override;
  void dtr(uint16_t port, bool raise) override;
  void purgeout(uint16_t port) override;
  void purgein(uint16_t port) override;
  uint16_t peek(uint16_t port) override;
  int fd() const override { return -1; }
  bool outpending() const override { return false; }
  void flush() override {}

private:
  void note(const char* name, uint16_t port, const char* more = "");
};

}  // namespace testsupport
