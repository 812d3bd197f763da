// The caller's port through the FOSSIL driver. Nothing here fails loudly:
// whether the port is usable is told by IoState alone.
#include "door/comport.h"

#include "platform/os/clock.h"
#include "platform/line/fossil.h"

uint16_t IoState = 0;
uint16_t ComStatus = 0;

namespace {

constexpr unsigned HANGUP_MS = 2000;

uint16_t ComPort = 0;

// The driver numbers its ports from 0: port number 0 (a local run) becomes
// index 0xFFFF, which the driver answers like any other port.
uint16_t portindex() { return static_cast<uint16_t>(ComPort - 1); }

bool allset(uint16_t bits) { return (IoState & bits) == bits; }

}  // namespace

void comsetport(uint16_t port) { ComPort = port; }

uint16_t comgetport() { return ComPort; }

int cominit() {
  uint16_t answer = plat::fossil().init(portindex());
  IoState = IO_LOCAL_OUT | IO_LOCAL_IN;
  if (answer != plat::FOSSIL_SIGNATURE) return 0;
  IoState |= IO_PORT_OPEN;
  if (comstatus() & plat::ST_CARRIER) IoState |= IO_REMOTE_OUT | IO_REMOTE_IN | IO_CARRIER;
  return 1;
}

void comdeinit() {
  if (!(IoState & IO_PORT_OPEN)) return;
  plat::fossil().deinit(portindex());
  IoState &= static_cast<uint16_t>(~(IO_PORT_OPEN | IO_REMOTE_OUT | IO_REMOTE_IN | IO_CARRIER));
}

uint16_t comstatus() {
  if (!(IoState & IO_PORT_OPEN)) return 0;
  ComStatus = plat::fossil().status(portindex());
  return ComStatus;
}

void computc(uint8_t ch) {
  if (!allset(IO_PORT_OPEN | IO_CARRIER | IO_REMOTE_OUT)) return;
  for (;;) {
    uint16_t st = comstatus();
    if (!(st & plat::ST_CARRIER)) return;
    if (st & (plat::ST_OUT_ROOM | plat::ST_OUT_EMPTY)) {
      plat::fossil().transmit(portindex(), ch);
      comstatus();
      return;
    }
    plat::fossil().waitroom();
  }
}

void comwrite(const uint8_t* bytes, size_t n) {
  if (n == 0 || !allset(IO_PORT_OPEN | IO_CARRIER | IO_REMOTE_OUT)) return;
  for (;;) {
    // After the last block this is the status read once more.
    uint16_t st = comstatus();
    if (!(st & plat::ST_CARRIER) || n == 0) return;
    if (st & (plat::ST_OUT_ROOM | plat::ST_OUT_EMPTY)) {
      const size_t taken = plat::fossil().transmitblock(portindex(), bytes, n);
      bytes += taken;
      n -= taken;
    } else {
      plat::fossil().waitroom();
    }
  }
}

int comgetc() {
  if (!allset(IO_PORT_OPEN | IO_REMOTE_IN | IO_CARRIER)) return -1;
  for (;;) {
    uint16_t st = comstatus();
    if (!(st & plat::ST_CARRIER)) return -1;
    if (st & plat::ST_INPUT_READY) {
      uint16_t ax = plat::fossil().receive(portindex());
      comstatus();
      return ax & 0xFF;
    }
  }
}

int compeek() {
  if (!allset(IO_PORT_OPEN | IO_CARRIER | IO_REMOTE_IN)) return -1;
  if (!(comstatus() & plat::ST_INPUT_READY)) return -1;
  uint16_t ax = plat::fossil().peek(portindex());
  comstatus();
  if (ax == plat::FOSSIL_NOCHAR) return -1;
  return ax & 0xFF;
}

void compurgeout() {
  if (!(IoState & IO_PORT_OPEN)) return;
  plat::fossil().purgeout(portindex());
  comstatus();
}

void compurgein() {
  if (!(IoState & IO_PORT_OPEN)) return;
  plat::fossil().purgein(portindex());
  comstatus();
}

// Works whatever IoState says; the lost carrier shows in the next status.
void comhangup() {
  plat::fossil().dtr(portindex(), false);
  plat::clock().pause(HANGUP_MS);
  plat::fossil().dtr(portindex(), true);
}

bool comstalled() { return (IoState & IO_PORT_OPEN) != 0 && plat::fossil().stalledout(); }

std::string comlinename() {
  if (!(IoState & IO_PORT_OPEN)) return "local";
  std::string name = plat::fossil().linename();
  return name.empty() ? "port " + std::to_string(ComPort) : name;
}
