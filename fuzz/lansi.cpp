// The local ANSI interpreter with the screen model over arbitrary byte
// streams, in text windows of every size the screen allows.
//
// Input: byte 0 the screen's rows (3 to 66), bytes 1 to 4 the text window
// (left, top, right, bottom, each brought inside the screen); the rest is
// the stream, written through lputc, and every 64 bytes also once through
// the local print of the routing layer. Then the same stream goes through
// the character path (lputc) and through the run path (lputrun, cut at
// places the input decides) onto two fresh screens, which must come out
// the same: the fast path does what the slow one does.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// A screen of the size and window the input asks for.
std::unique_ptr<plat::Console> screen(int rows, int left, int top, int right, int bottom) {
  auto con = std::make_unique<plat::Console>(rows);
  con->window(left, top, right, bottom);
  return con;
}

// Where the run path cuts the stream: pseudo-random lengths of 1 to 97,
// seeded by the input, so each input always cuts the same way.
class Cuts {
public:
  Cuts(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) seed_ = (seed_ ^ data[i]) * 0x100000001B3ull;
  }
  size_t next() {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 7;
    seed_ ^= seed_ << 17;
    return 1 + seed_ % 97;
  }

private:
  uint64_t seed_ = 0xCBF29CE484222325ull;
};

void same(const plat::Console& a, const plat::Console& b, const AnsiParserState& pa,
          const AnsiParserState& pb) {
  for (int row = 1; row <= a.rows(); ++row)
    for (int col = 1; col <= plat::CONSOLE_COLUMNS; ++col)
      if (a.cell(col, row).ch != b.cell(col, row).ch || a.cell(col, row).attr != b.cell(col, row).attr)
        fuzz::fail("the run path left another screen than the character path");
  if (a.cursorcol() != b.cursorcol() || a.cursorrow() != b.cursorrow())
    fuzz::fail("the run path left the cursor elsewhere");
  if (a.attribute() != b.attribute()) fuzz::fail("the run path left other colours");
  if (pa.state != pb.state || pa.length != pb.length || pa.savedcol != pb.savedcol ||
      pa.savedrow != pb.savedrow || pa.bright != pb.bright ||
      std::memcmp(pa.collected, pb.collected, static_cast<size_t>(pa.length)) != 0)
    fuzz::fail("the run path left the interpreter in another state");
}

// ESC [ r ; c H with r and c inside the window puts the cursor at column c
// of row r of the window, wherever it stood; leading zeros change nothing.
void lands(plat::Console& con, uint64_t seed) {
  const int width = con.winright() - con.winleft() + 1;
  const int height = con.winbottom() - con.wintop() + 1;
  const int row = 1 + static_cast<int>(seed % static_cast<uint64_t>(height));
  const int col = 1 + static_cast<int>((seed >> 16) % static_cast<uint64_t>(width));
  const char* zeros = (seed >> 40) & 1 ? "0" : "";
  char seq[32];
  std::snprintf(seq, sizeof seq, "\x1b[%s%d;%s%dH", zeros, row, zeros, col);
  AnsiParser = AnsiParserState{};
  for (const char* p = seq; *p != '\0'; ++p) lputc(static_cast<uint8_t>(*p));
  if (con.wherex() != col || con.wherey() != row) fuzz::fail("ESC [ r ; c H inside the window landed elsewhere");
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

  // The same stream, by character and by runs.
  const uint8_t* stream = data + 5;
  const size_t n = size - 5;
  auto bychar = screen(rows, left, top, right, bottom);
  guard.console(*bychar);
  AnsiParser = AnsiParserState{};
  for (size_t i = 0; i < n; ++i) lputc(stream[i]);
  const AnsiParserState charstate = AnsiParser;

  auto byrun = screen(rows, left, top, right, bottom);
  guard.console(*byrun);
  AnsiParser = AnsiParserState{};
  Cuts cuts(data, size);
  for (size_t at = 0; at < n;) {
    const size_t len = std::min(cuts.next(), n - at);
    lputrun(stream + at, len);
    at += len;
  }
  same(*bychar, *byrun, charstate, AnsiParser);
  uint64_t seed = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 0x100000001B3ull;
  lands(*byrun, seed);
  IoState = 0;
  return 0;
}
