// A FOSSIL driver double for unit tests: a caller whose bytes are queued by
// the test, whose carrier the test raises and drops, and which records every
// byte transmitted and every driver call made.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/fossil.h"

namespace plat {

class FakeFossil : public FossilDriver {
public:
  bool present = true;   // init answers with the signature
  bool carrier = true;   // ST_CARRIER
  bool outroom = true;   // ST_OUT_ROOM (and ST_OUT_EMPTY)
  // Drop the carrier after this many more transmits (-1: never), to test a
  // carrier lost while output waits.
  int dropAfterTransmits = -1;
  std::deque<uint8_t> input;   // bytes the caller has sent
  std::string sent;            // bytes transmitted to the caller
  std::vector<std::string> calls;  // "init 0", "status 0", "dtr 0 0", ...

  void type(const std::string& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }

  void transmit(uint16_t port, uint8_t ch) override;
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
};

}  // namespace plat
