// The local ANSI interpreter with the screen model over arbitrary byte
// streams, in text windows of every size the screen allows.
//
// Input: byte 0 the screen's rows (3 to 66), bytes 1 to 4 the text window
// (left, top, right, bottom, each brought inside the screen); the rest is
// the stream, written through lputc, and every 64 bytes also once through
// the local print of the routing layer.
#include <memory>
#include <string>

#include "door/comport.h"
#include "door/lansi.h"
#include "door/route.h"
#include "fuzzsupport.h"
#include "platform/console/console.h"

namespace {

void inwindow(const plat::Console& con) {
  if (con.cursorcol() < con.winleft() || con.cursorcol() > con.winright() ||
      con.cursorrow() < con.wintop() || con.cursorrow() > con.winbottom())
    fuzz::fail("cursor outside the text window");
  if (AnsiParser.length < 0 || AnsiParser.length >= static_cast<int16_t>(ANSI_COLLECT))
    fuzz::fail("collected length out of the buffer");
  if (AnsiParser.state < ANSI_NORMAL || AnsiParser.state > ANSI_PARAMS) fuzz::fail("unknown state");
  if (AnsiParser.bright != 0 && AnsiParser.bright != 8) fuzz::fail("bright neither 0 nor 8");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int rows = 3 + data[0] % 64;
  auto con = std::make_unique<plat::Console>(rows);
  testsupport::DoubleGuard guard;
  guard.console(*con);
  const int left = 1 + data[1] % plat::CONSOLE_COLUMNS;
  const int top = 1 + data[2] % rows;
  const int right = left + data[3] % (plat::CONSOLE_COLUMNS - left + 1);
  const int bottom = top + data[4] % (rows - top + 1);
  con->window(left, top, right, bottom);
  AnsiParser = AnsiParserState{};
  IoState = IO_LOCAL_OUT;

  std::string chunk;
  for (size_t i = 5; i < size; ++i) {
    lputc(data[i]);
    inwindow(*con);
    if (data[i] != 0) chunk += static_cast<char>(data[i]);
    if (chunk.size() == 64) {
      lprintf("%s", chunk.c_str());
      inwindow(*con);
      chunk.clear();
    }
  }
  IoState = 0;
  return 0;
}
