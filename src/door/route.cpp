// Console input and output routing: which side a character goes to and
// which side a key comes from, decided by IoState at the moment of the
// call. The sysop's keys and the caller's keys are read in separate
// halves of dgetkey, so the caller can never type a sysop hot key.
#include "door/route.h"

#include <cstdarg>
#include <cstring>

#include "door/comport.h"
#include "door/dformat.h"
#include "door/lansi.h"
#include "platform/os/clock.h"
#include "platform/console/console.h"

bool CallerTextOut = true;
uint8_t CallerLastByte = 0;

namespace {

char OutBuffer[DOUT_BUFFER];
char LocalBuffer[LOUT_BUFFER];
// The caller's form of one formatted text: a CR may go before each LF.
uint8_t CallerBuffer[2 * DOUT_BUFFER];

constexpr uint16_t REMOTE_OUT_BITS = IO_PORT_OPEN | IO_CARRIER | IO_REMOTE_OUT;
constexpr uint16_t REMOTE_IN_BITS = IO_PORT_OPEN | IO_CARRIER | IO_REMOTE_IN;

bool remoteout() { return (IoState & REMOTE_OUT_BITS) == REMOTE_OUT_BITS; }
bool remotein() { return (IoState & REMOTE_IN_BITS) == REMOTE_IN_BITS; }
bool localin() { return (IoState & IO_LOCAL_IN) != 0; }
bool localout() { return (IoState & IO_LOCAL_OUT) != 0; }

// One key from whichever side is enabled; an extended key is its second
// byte times 256, and a 0 with nothing behind it is dropped.
int16_t readkey(bool pause) {
  if (dkbhit() == 0) return KEY_NONE;
  int first = dgetch();
  if (first != 0) return static_cast<int16_t>(first & 0xFF);
  if (pause) plat::clock().pause(EXTKEY_PAUSE_MS);
  if (dkbhit() == 0) return KEY_NONE;
  return static_cast<int16_t>((dgetch() & 0xFF) << 8);
}

bool needscr(uint8_t ch, uint8_t before) { return ch == '\n' && CallerTextOut && before != '\r'; }

// One byte for the caller, after the CR its line end needs.
void remoteputc(uint8_t ch) {
  if (needscr(ch, CallerLastByte)) computc('\r');
  computc(ch);
  CallerLastByte = ch;
}

// A run of bytes for the caller, the same bytes remoteputc would send one
// by one, handed over a buffer at a time.
void remoteputs(const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  // With no line end to complete, the run goes as it is.
  if (!CallerTextOut || std::memchr(bytes, '\n', count) == nullptr) {
    comwrite(bytes, count);
    CallerLastByte = bytes[count - 1];
    return;
  }
  // The stretches between line ends are copied whole.
  const uint8_t* const end = bytes + count;
  while (bytes < end) {
    const size_t left = static_cast<size_t>(end - bytes);
    const uint8_t* const last = bytes + (left < DOUT_BUFFER ? left : DOUT_BUFFER);
    size_t out = 0;
    while (bytes < last) {
      const auto* lf = static_cast<const uint8_t*>(std::memchr(bytes, '\n', static_cast<size_t>(last - bytes)));
      const uint8_t* const stop = lf != nullptr ? lf : last;
      std::memcpy(CallerBuffer + out, bytes, static_cast<size_t>(stop - bytes));
      out += static_cast<size_t>(stop - bytes);
      if (stop > bytes) CallerLastByte = stop[-1];
      bytes = stop;
      if (lf == nullptr) break;
      if (needscr('\n', CallerLastByte)) CallerBuffer[out++] = '\r';
      CallerBuffer[out++] = '\n';
      CallerLastByte = '\n';
      ++bytes;
    }
    comwrite(CallerBuffer, out);
  }
}

}  // namespace

int dkbhit() {
  int waiting = 0;
  if (localin() && plat::console().kbhit()) waiting += 1;
  if (remotein() && compeek() != -1) waiting += 2;
  return waiting;
}

int dgetch() {
  if (localin() && plat::console().kbhit()) return plat::console().getch();
  if (remotein() && compeek() != -1) return comgetc();
  return -1;
}

void dgetkey(int16_t* sysopkey, int16_t* callerkey) {
  if ((IoState & IO_CARRIER) != 0) {
    IoState &= static_cast<uint16_t>(~IO_LOCAL_IN);
    *callerkey = readkey(true);
    IoState |= IO_LOCAL_IN;
    IoState &= static_cast<uint16_t>(~IO_REMOTE_IN);
    *sysopkey = readkey(false);
    IoState |= IO_REMOTE_IN;
  } else {
    IoState |= IO_LOCAL_IN;
    *callerkey = readkey(false);
    *sysopkey = KEY_NONE;
  }
}

int16_t dtakekey(std::initializer_list<int16_t> keys) {
  uint8_t scans[8];
  size_t n = 0;
  for (int16_t key : keys)
    if (n < sizeof scans && (key & 0xFF) == 0) scans[n++] = static_cast<uint8_t>((key >> 8) & 0xFF);
  const uint8_t scan = plat::console().takeextended(scans, n);
  return scan == 0 ? KEY_NONE : plat::extendedkey(scan);
}

void dputc(int ch) {
  if (localout()) lputc(ch & 0xFF);
  if (remoteout()) remoteputc(static_cast<uint8_t>(ch));
}

void dwrite(const uint8_t* bytes, size_t n) {
  if (localout()) lputrun(bytes, n);
  if (remoteout()) remoteputs(bytes, n);
}

void dprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A text too long for the buffer is cut; nothing is written past it.
  const size_t n = dformat(OutBuffer, sizeof OutBuffer, format, args);
  va_end(args);
  // The local screen shows what lprintf's buffer would take of the text,
  // without formatting it a second time.
  const auto* text = reinterpret_cast<const uint8_t*>(OutBuffer);
  if (localout()) lputrun(text, n < LOUT_BUFFER ? n : LOUT_BUFFER - 1);
  if (remoteout()) remoteputs(text, n);
}

void lprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const size_t n = dformat(LocalBuffer, sizeof LocalBuffer, format, args);
  va_end(args);
  lputrun(reinterpret_cast<const uint8_t*>(LocalBuffer), n);
}
