// Text console: the stand-in for a PC text screen and its keyboard.
//
// Principles of operation: an in-memory screen of 80 columns and R rows of
// cells (a CP437 character and a PC attribute each) is the truth. When the
// program's standard input and output are a terminal that is not the
// caller's line, the back end (terminal.cpp) draws that screen on it and
// decodes its keys from the terminal's character set into CP437 and into
// DOS key bytes: Alt+letter (ESC, letter) reads as 0
// and the scan code, arrows, Delete and function keys as 0 and theirs, a
// lone ESC as 27. Attaching fixes R from the terminal's rows (25, 43 or 50:
// never fewer than the PC's 25); the terminal shows the screen, or the part
// of it that holds the cursor, and drawing never waits for it. Without such
// a terminal the console is headless: the model is kept, nothing is drawn,
// and only keys pushed by tests arrive. A terminal that goes while the
// door runs (end of file, an error, a hang-up) leaves it headless too.
//
// While the door is busy, the terminal's keys are read at most once a
// millisecond, as the caller's line is looked at; an idle wait that ends
// has them read at once.
//
// Coordinates are counted from 1 and are relative to the current text
// window, as on the PC console; a move outside the window is ignored.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace plat {

inline constexpr int CONSOLE_COLUMNS = 80;
inline constexpr size_t CONSOLE_WAIT_FDS = 2;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;  // background << 4 | foreground
};

class ConsoleBackend;

// Why the sysop's terminal went, once it has.
enum ConsoleGone : uint8_t {
  CG_NONE,    // attached, or never was
  CG_EOF,     // end of file on its keys
  CG_ERROR,   // an error reading or drawing
  CG_HANGUP,  // hung up (with SIGHUP ignored, the door lives on)
};

class Console {
public:
  explicit Console(int rows = 25);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Screen information and window.
  int rows() const { return rows_; }
  void window(int left, int top, int right, int bottom);
  int winleft() const { return wl_; }
  int wintop() const { return wt_; }
  int winright() const { return wr_; }
  int winbottom() const { return wb_; }

  void clrscr();   // clear the window in the current colours, cursor home
  void clreol();   // clear from the cursor to the window's right edge
  int wherex() const;  // window-relative column of the cursor
  int wherey() const;  // window-relative row of the cursor
  void gotoxy(int x, int y);
  void textcolor(int fg);       // 0 to 15
  void textbackground(int bg);  // 0 to 7
  int attribute() const { return attr_; }
  // Writes one character: bell, backspace, CR and LF are handled (LF moves
  // down without returning), others are drawn; wraps and scrolls inside
  // the window.
  void putch(int c);
  // Writes n characters exactly as putch one by one would, a stretch of
  // drawn characters at a time.
  void putrun(const uint8_t* text, size_t n);

  void setdirectvideo(bool on) { directvideo_ = on; }
  bool directvideo() const { return directvideo_; }

  // Keyboard: the key-waiting test and the unechoed read of one key byte.
  bool kbhit();
  int getch();  // -1 when nothing waits
  // Takes the first waiting extended key (0 and a scan code) whose scan
  // code is among the n given out of the keys, leaving every other key in
  // its place; returns its scan code, or 0 when none of them waits.
  uint8_t takeextended(const uint8_t* scans, size_t n);

  // Linux additions.
  const Cell& cell(int col, int row) const;  // absolute screen position
  int cursorcol() const { return cx_; }      // absolute
  int cursorrow() const { return cy_; }      // absolute
  void pushkeys(const std::vector<uint8_t>& bytes);  // for tests
  void flush();                  // draw changed cells on the terminal, never waiting
  int keyfd() const;             // descriptor to poll for keys, -1 headless
  bool drawing() const;          // a terminal back end is attached
  // Keys can come: the sysop's terminal is attached, or a test that pushes
  // the keys has said they stand for it (standin). A door without either
  // is headless.
  bool keyboard() const { return standin_ || drawing(); }
  void standin(bool on) { standin_ = on; }  // for tests
  bool utf8() const;             // the attached terminal takes UTF-8 (its locale)
  // Attach the sysop's terminal on the given descriptors (raw mode; the
  // settings are restored by detach() and on every way out) and size the
  // screen for it. Returns false when they are not a terminal, or when
  // TERM's entry cannot address the cursor (dumb): no screen can be shown.
  bool attach(int infd, int outfd);
  void detach();                 // restore the terminal; stay headless
  // The terminal, given back, leaves its cursor at the start of a line of
  // its own (it has no main screen to go back to).
  bool leaveslinestart() const { return leaveslinestart_; }
  // The sysop's terminal went while attached (end of file, an error or a
  // hang-up on it, seen wherever it is read or drawn on): the console has
  // detached and is headless from then on. CG_NONE while it is there, or
  // when none ever was.
  ConsoleGone gone() const { return gone_; }
  void resize(int rows);         // headless only: a screen of another size
  // Writes text (CP437) over a whole screen row, counted from 1 whatever
  // the window, in the attribute, blanks after it to the last column. The
  // cursor, the window and the colours stay: it is for the rows the door
  // keeps outside its text window.
  void putrow(int row, const char* text, uint8_t attr);
  // Milliseconds until a held key is due (a lone ESC waits to see whether
  // a sequence follows); -1 when none is held. For idle waits.
  int keywait() const;
  // For the idle wait: the descriptors whose events end it on the sysop's
  // side (the keys; the terminal, while a frame waits for room in it), at
  // most CONSOLE_WAIT_FDS, written to fds; returns how many. And the end
  // of the wait: the next key test reads the terminal at once.
  size_t waitfds(pollfd* fds) const;
  void rested() { keylook_ = 0; }
  // What the terminal has sent so far that tells of eight-bit Alt keys
  // (InputDecoder::eightbit); 0 headless.
  unsigned highkeys() const;

private:
  Cell& at(int col, int row);  // absolute position, inside the screen
  void scrollup();
  void pollkeys();

  void resetrows();
  void lost();
  void jobcontrol();

  int rows_;
  std::vector<Cell> cells_;
  // Where each screen row's cells are kept: a scroll of a full-width
  // window turns this table instead of moving the rows' cells.
  std::vector<Cell*> row_;
  int wl_ = 1, wt_ = 1, wr_ = CONSOLE_COLUMNS, wb_;
  int cx_ = 1, cy_ = 1;  // absolute, 1-based
  uint8_t attr_ = 0x07;
  bool directvideo_ = true;
  bool standin_ = false;
  bool leaveslinestart_ = false;
  ConsoleGone gone_ = CG_NONE;
  std::deque<uint8_t> keys_;
  int64_t keylook_ = 0;  // when the terminal's keys were last read (coarsens)
  unsigned bells_ = 0;  // bells written since the last flush
  ConsoleBackend* backend_ = nullptr;
  friend class ConsoleBackend;
};

Console& console();
// Attaches the sysop's terminal on standard input and output when they are
// a terminal and not the caller's line. Returns true when attached.
bool attachsysop();
void setconsole(Console* c);  // nullptr restores the program's own
// Tests stand in for the read of the terminal's keys (nullptr restores
// read(2)), to make it fail the ways a terminal's read can.
using KeyReadHook = ssize_t (*)(int fd, void* buf, size_t n);
void setkeyread(KeyReadHook hook);

}  // namespace plat
