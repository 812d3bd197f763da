// The FOSSIL double: answers from the fields the test sets, records calls.
#include "platform/fakefossil.h"

namespace plat {

namespace {

// Builds the text a test compares in calls: port 0 gives "init 0", and transmit and dtr append
// their argument.
std::string callname(const char* name, uint16_t port) {
  return std::string(name) + " " + std::to_string(port);
}

}  // namespace

void FakeFossil::transmit(uint16_t port, uint8_t ch) {
  calls.push_back(callname("transmit", port) + " " + std::to_string(ch));
  sent.push_back(static_cast<char>(ch));
  // Set to 2, the first transmit leaves 1 and the second reaches 0 and drops the carrier; the > 0
  // test keeps -1 from counting.
  if (dropAfterTransmits > 0 && --dropAfterTransmits == 0) carrier = false;
}

uint16_t FakeFossil::receive(uint16_t port) {
  calls.push_back(callname("receive", port));
  // A real driver would wait here; the double has nobody to wait for.
  if (input.empty()) return FOSSIL_NOCHAR;
  // Zero-extended to 0 through 255, so a byte of 0xFF stays distinct from FOSSIL_NOCHAR.
  uint8_t ch = input.front();
  input.pop_front();
  return ch;
}

uint16_t FakeFossil::status(uint16_t port) {
  calls.push_back(callname("status", port));
  // The count stays at 0 once spent, so a carrier raised again is dropped here until the test
  // resets the count.
  if (dropAfterTransmits == 0) carrier = false;
  uint16_t word = 0;
  if (carrier) word |= ST_CARRIER;
  if (!input.empty()) word |= ST_INPUT_READY;
  if (outroom) word |= ST_OUT_ROOM | ST_OUT_EMPTY;
  return word;
}

uint16_t FakeFossil::init(uint16_t port) {
  calls.push_back(callname("init", port));
  return present ? FOSSIL_SIGNATURE : 0;
}

void FakeFossil::deinit(uint16_t port) { calls.push_back(callname("deinit", port)); }

void FakeFossil::dtr(uint16_t port, bool raise) {
  calls.push_back(callname("dtr", port) + (raise ? " 1" : " 0"));
}

// Bytes already in sent stay there, since transmit delivers at once.
void FakeFossil::purgeout(uint16_t port) { calls.push_back(callname("purgeout", port)); }

void FakeFossil::purgein(uint16_t port) {
  calls.push_back(callname("purgein", port));
  input.clear();
}

uint16_t FakeFossil::peek(uint16_t port) {
  calls.push_back(callname("peek", port));
  // The byte stays queued for the next receive.
  return input.empty() ? FOSSIL_NOCHAR : input.front();
}

}  // namespace plat
