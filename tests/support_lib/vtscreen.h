// What a terminal shows after a stream of output: a small screen of cells
// that takes the door's drawing (cursor moves, erases, colours, UTF-8) so
// a test reads the sysop's screen by rows instead of searching bytes.
// Sequences that move nothing on the screen (colours, modes, character set
// choices) are taken and passed over; autowrap is honoured as set.
#pragma once

#include <string>
#include <vector>

namespace e2e {

class VtScreen {
public:
  explicit VtScreen(int rows = 25, int cols = 80);
  void feed(const std::string& bytes);
  // Row r (from 1) as UTF-8, every column, blanks included.
  std::string row(int r) const;
  // The whole screen, rows joined by newlines, for failure messages.
  std::string text() const;
  int cursorrow() const { return y_ + 1; }
  int cursorcol() const { return x_ + 1; }

private:
  void put(char32_t c);
  void linefeed();
  void csi(char final);
  void escape(char c);
  void lead(char32_t bits, int more);
  void clear(int fromrow, int fromcol, int torow, int tocol);
  int param(size_t i, int dflt) const;

  int rows_, cols_;
  std::vector<char32_t> cells_;
  int x_ = 0, y_ = 0;
  int savedx_ = 0, savedy_ = 0;
  bool autowrap_ = true;
  bool pendingwrap_ = false;
  enum { NORMAL, ESCAPE, CSI, CHARSET, UTF8 } state_ = NORMAL;
  std::string params_;
  bool private_ = false;
  char32_t code_ = 0;
  int need_ = 0;
};

}  // namespace e2e
