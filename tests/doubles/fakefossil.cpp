// The FOSSIL double: answers from the fields the test sets, records calls.
#include "doubles/fakefossil.h"

namespace testsupport {

void FakeFossil::note(const char* name, uint16_t port, const char* more) {
  calls.push_back(std::string(name) + " " + std::to_string(port) + more);
}

void FakeFossil::transmit(uint16_t port, uint8_t ch) {
  // Turning record off saves only the logs; the byte count and the carrier drop work as before.
  if (record) {
    note("transmit", port, (" " + std::to_string(ch)).c_str());
    sent.push_back(static_cast<char>(ch));
  }
  ++sentcount;
  if (dropAfterTransmits > 0 && --dropAfterTransmits == 0) carrier = false;
}

size_t FakeFossil::transmitblock(uint16_t port, const uint8_t* bytes, size_t n) {
  if (record) note("transmitblock", port, (" " + std::to_string(n)).c_str());
  // Checked after the note, so a refused block still appears in calls.
  if (!outroom || !carrier) return 0;
  size_t taken = n < blockmax ? n : blockmax;
  // The carrier goes with the byte that uses up the transmits left.
  if (dropAfterTransmits > 0) {
    const auto left = static_cast<size_t>(dropAfterTransmits);
    // With 2 transmits left and a blockmax of 2, a block of 5 has 2 bytes taken and the carrier
    // drops; with 3 left, 2 are taken and 1 remains.
    if (left <= taken) {
      taken = left;
      dropAfterTransmits = 0;
      carrier = false;
    } else {
      dropAfterTransmits -= static_cast<int>(taken);
    }
  }
  if (record) sent.append(reinterpret_cast<const char*>(bytes), taken);
  sentcount += taken;
  return taken;
}

uint16_t FakeFossil::receive(uint16_t port) {
  if (record) note("receive", port);
  // A real driver would wait here; the double has nobody to wait for.
  if (input.empty()) return plat::FOSSIL_NOCHAR;
  uint8_t ch = input.front();
  input.pop_front();
  return ch;
}

uint16_t FakeFossil::status(uint16_t port) {
  if (record) note("status", port);
  ++statuses;
  // Runs before the word is built, so a change the hook makes to the carrier, the input or the
  // room shows in this same answer.
  if (onstatus) onstatus(*this);
  // A count of 0 keeps the carrier down at each request, even if the test raises it again; a
  // negative count never drops it.
  if (dropAfterTransmits == 0) carrier = false;
  uint16_t word = 0;
  if (carrier) word |= plat::ST_CARRIER;
  if (!input.empty()) word |= plat::ST_INPUT_READY;
  // With tightroom set, room is reported only when statuses is a multiple of 3, so a sender has to
  // ask repeatedly.
  if (outroom && (!tightroom || statuses % 3 == 0)) word |= plat::ST_OUT_ROOM | plat::ST_OUT_EMPTY;
  return word;
}

uint16_t FakeFossil::init(uint16_t port) {
  if (record) note("init", port);
  return present ? plat::FOSSIL_SIGNATURE : 0;
}

void FakeFossil::deinit(uint16_t port) { note("deinit", port); }

void FakeFossil::dtr(uint16_t port, bool raise) {
  if (record) note("dtr", port, raise ? " 1" : " 0");
  // Raising DTR again does not bring the carrier back.
  if (!raise && dtrhangsup) carrier = false;
}

void FakeFossil::purgeout(uint16_t port) { note("purgeout", port); }

void FakeFossil::purgein(uint16_t port) {
  if (record) note("purgein", port);
  input.clear();
}

uint16_t FakeFossil::peek(uint16_t port) {
  if (record) note("peek", port);
  // The byte stays in the queue, so the next receive returns it again.
  return input.empty() ? plat::FOSSIL_NOCHAR : input.front();
}

}  // namespace testsupport
