// One chat pane as a small line editor over fixed lines of fixed width.
//
// The caller sits behind a serial line, so output is kept short: ChatOwner
// says which part of the window last set the colours and the cursor, and a
// pane that owns the screen sends a typed character as that one byte. Only
// a scroll or Ctrl-R rewrites whole panes; an edit rewrites one line from
// the changed column.
#include "chat/chatpane.h"

#include <cstring>

#include "door/ansiseq.h"
#include "door/route.h"
#include "support/gheap.h"

namespace {

constexpr int16_t KEY_SPACE = 32;
constexpr int16_t KEY_LAST_PRINTABLE = 126;
// Code page 437's letters and signs above DEL (é, ü, ñ, box drawing) are
// typed like the printable ones; 255 is a blank the eye cannot tell from
// a space, and stays out.
constexpr int16_t KEY_FIRST_HIGH = 128;
constexpr int16_t KEY_LAST_HIGH = 254;

bool typeable(int16_t key) {
  return (key >= KEY_SPACE && key <= KEY_LAST_PRINTABLE) || (key >= KEY_FIRST_HIGH && key <= KEY_LAST_HIGH);
}

// Carries the last word of a full line; the widest pane (77 columns)
// carries at most 37 characters.
constexpr size_t WORK_BUFFER = 80;
constexpr size_t SEQ_BUFFER = 20;

char* cursorline(ChatPane* pane) { return pane->lines[pane->cursorLine]; }

int16_t length(const char* line) { return static_cast<int16_t>(std::strlen(line)); }

void panegoto(const ChatPane* pane, int16_t col, int16_t line) {
  chatgoto(static_cast<int16_t>(pane->left + col), static_cast<int16_t>(pane->top + line));
}

void colours(ChatPane* pane) {
  chatputs(ansicolour(pane->textColour, pane->backColour));
  ChatOwner = pane->id;
}

// Takes the screen for the pane: colours and the pane's cursor, unless
// they are already in effect.
void takescreen(ChatPane* pane) {
  if (ChatOwner == pane->id) return;
  colours(pane);
  panegoto(pane, pane->cursorCol, pane->cursorLine);
}

// Blanks from the end of the line's text to the pane's right edge.
void pad(const ChatPane* pane, int16_t line) {
  const int16_t n = length(pane->lines[line]);
  panegoto(pane, n, line);
  chatrepeat(' ', pane->width - n);
}

void oneline(ChatPane* pane, int16_t col) {
  pane->redrawCol = col;
  pane->redrawLine = pane->cursorLine;
  pane->redrawEnd = pane->cursorLine;
  chatredraw(pane);
}

// The line is full: its last word moves to the next line when it is short
// enough, and the cursor goes to the next line, scrolling off the last.
void wordwrap(ChatPane* pane) {
  char work[WORK_BUFFER] = "";
  pane->cursorCol = 0;
  char* line = cursorline(pane);
  char* space = std::strrchr(line, ' ');
  if (space != nullptr && length(space + 1) < pane->width / 2) {
    std::strcpy(work, space + 1);
    *space = '\0';
  }
  oneline(pane, 0);

  ++pane->cursorLine;
  if (pane->cursorLine >= pane->lineCount)
    chatscroll(pane);
  else
    panegoto(pane, 0, pane->cursorLine);

  std::strcpy(cursorline(pane), work);
  pane->cursorCol = length(work);
  oneline(pane, 0);
}

void printable(ChatPane* pane, int16_t key) {
  char* line = cursorline(pane);
  // Typing overwrites; at the end of the text the line grows by one.
  if (length(line) == pane->cursorCol) line[pane->cursorCol + 1] = '\0';
  line[pane->cursorCol] = static_cast<char>(key);
  takescreen(pane);
  chatputc(static_cast<uint8_t>(key));
  ++pane->cursorCol;
  if (pane->cursorCol < pane->width) return;
  wordwrap(pane);
}

void enter(ChatPane* pane) {
  pane->cursorCol = 0;
  ++pane->cursorLine;
  if (pane->cursorLine >= pane->lineCount) {
    chatscroll(pane);
    return;
  }
  if (ChatOwner != pane->id) colours(pane);
  panegoto(pane, 0, pane->cursorLine);
}

void backspace(ChatPane* pane) {
  char* line = cursorline(pane);
  const int16_t col = pane->cursorCol;
  const int16_t len = length(line);
  if (col > 0 && len > col) {
    std::memmove(line + col - 1, line + col, static_cast<size_t>(len - col + 1));
    pane->cursorCol = static_cast<int16_t>(col - 1);
    oneline(pane, pane->cursorCol);
  } else if (col > 0) {
    takescreen(pane);
    chatputs("\b \b");
    pane->cursorCol = static_cast<int16_t>(col - 1);
    line[pane->cursorCol] = '\0';
  }
}

void erase(ChatPane* pane) {
  char* line = cursorline(pane);
  const int16_t col = pane->cursorCol;
  const int16_t len = length(line);
  if (len <= col) return;
  std::memmove(line + col, line + col + 1, static_cast<size_t>(len - col));
  oneline(pane, col);
}

// After a one-column move: relative when the pane owns the screen.
void moved(ChatPane* pane, char* (*relative)(char*, int16_t)) {
  if (ChatOwner != pane->id) {
    takescreen(pane);
    return;
  }
  char seq[SEQ_BUFFER];
  chatputs(relative(seq, 1));
}

void left(ChatPane* pane) {
  if (pane->cursorCol == 0) return;
  --pane->cursorCol;
  moved(pane, ansileft);
}

void right(ChatPane* pane) {
  if (length(cursorline(pane)) > pane->cursorCol) {
    ++pane->cursorCol;
    moved(pane, ansiright);
    return;
  }
  chatkey(pane, KEY_SPACE);
}

void wholepane(ChatPane* pane) {
  pane->redrawLine = 0;
  pane->redrawCol = 0;
  pane->redrawEnd = pane->lineCount;
}

void redrawall() {
  chatframe();
  wholepane(&SysopPane);
  wholepane(&UserPane);
  chatredraw(&UserPane);
  chatredraw(&SysopPane);
}

}  // namespace

void chatkey(ChatPane* pane, int16_t key) {
  switch (key) {
    case KEY_BACKSPACE:
      backspace(pane);
      break;
    case KEY_ENTER:
      enter(pane);
      break;
    case KEY_CTRL_R:
      redrawall();
      break;
    case KEY_LEFT:
      left(pane);
      break;
    case KEY_RIGHT:
      right(pane);
      break;
    case KEY_DELETE:
      erase(pane);
      break;
    default:
      if (typeable(key)) printable(pane, key);
      break;
  }
  chatsend();
}

void chatredraw(ChatPane* pane) {
  if (ChatOwner != pane->id) colours(pane);
  const char* first = pane->lines[pane->redrawLine];
  panegoto(pane, pane->redrawCol, pane->redrawLine);
  chatputs(first + pane->redrawCol);
  pad(pane, pane->redrawLine);
  for (int16_t line = static_cast<int16_t>(pane->redrawLine + 1); line < pane->redrawEnd; ++line) {
    panegoto(pane, 0, line);
    chatputs(pane->lines[line]);
    pad(pane, line);
  }
  panegoto(pane, pane->cursorCol, pane->cursorLine);
  chatsend();
}

void chatpad(ChatPane* pane, int16_t line) {
  pad(pane, line);
  chatsend();
}

void chatscroll(ChatPane* pane) {
  const int16_t count = pane->lineCount;
  const int16_t step = ChatScrollStep;
  char** fresh = static_cast<char**>(gmalloc(static_cast<uint16_t>(count), sizeof(char*)));
  for (int16_t i = 0; i < count - step; ++i) fresh[i] = pane->lines[i + step];
  // The dropped top lines' buffers come back empty at the bottom.
  for (int16_t i = 0; i < step; ++i) {
    pane->lines[i][0] = '\0';
    fresh[count - step + i] = pane->lines[i];
  }
  gfree(pane->lines);
  pane->lines = fresh;
  pane->cursorLine = static_cast<int16_t>(pane->cursorLine - step);
  if (pane->cursorLine < 0) pane->cursorLine = 0;
  wholepane(pane);
  chatredraw(pane);
}
