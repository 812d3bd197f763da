// A small terminal for the tests: fed what the door writes on the sysop's
// terminal, it keeps the screen a terminal would show. It follows what an
// xterm-like terminal does with the sequences of the xterm, vt100 and
// plain ANSI terminfo entries: cursor addressing and moves, erasing, the
// alternate screen (1049), autowrap (7) with the pending wrap at the last
// column, the insert mode (4) and the insertion of blanks, the new-line mode (20), the DEC line-drawing set through ESC ( 0 or SO after ESC ) 0,
// UTF-8 text, and OSC strings (skipped). Attributes are not kept: the
// tests read text. A resize keeps the top left of the screen, except that rows go off the
// top to keep the cursor on a shorter screen, as xterm does.
#pragma once

#include <string>
#include <vector>

namespace e2e {

class VtScreen {
public:
  explicit VtScreen(int rows = 25, int cols = 80);
  void feed(const std::string& bytes);
  void resize(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // The character at a cell, both counted from 1; U+FFFD for bytes that
  // were not UTF-8.
  char32_t at(int col, int row) const;
  // One row as UTF-8, trailing blanks kept; all rows joined by newlines.
  std::string row(int r) const;
  // n cells of a row from col on, as UTF-8.
  std::string cells(int col, int row, int n) const;
  std::string text() const;
  int cursorcol() const { return x_ + 1; }
  int cursorrow() const { return y_ + 1; }
  bool altscreen() const { return alt_; }
  bool autowrap() const { return autowrap_; }
  int bells() const { return bells_; }

private:
  enum State { GROUND, ESCAPE, CSI, OSC, OSC_ESC, CHARSET };
  using Grid = std::vector<std::u32string>;
  Grid& grid() { return alt_ ? altgrid_ : maingrid_; }
  const Grid& grid() const { return alt_ ? altgrid_ : maingrid_; }
  void put(char32_t c);
  void linefeed();
  void insertblanks(int n);  // at the cursor, pushing the rest of its row right
  void csi(char final);
  void erase(int fromx, int fromy, int tox, int toy);  // inclusive, row-major
  int param(size_t i, int dflt) const;

  int rows_, cols_;
  Grid maingrid_, altgrid_;
  bool alt_ = false;
  int x_ = 0, y_ = 0;
  int savedx_ = 0, savedy_ = 0;
  bool wrapnext_ = false;
  bool autowrap_ = true;
  bool newline_ = false;  // LNM (ESC [ 20 h): a line feed returns as well
  bool insert_ = false;   // IRM (ESC [ 4 h): what is written pushes the row right
  int bells_ = 0;
  bool g0graphics_ = false, g1graphics_ = false, shifted_ = false;
  State state_ = GROUND;
  std::string params_;
  char charsetslot_ = '(';
  // UTF-8 being put together.
  char32_t cp_ = 0;
  int need_ = 0;
};

}  // namespace e2e
