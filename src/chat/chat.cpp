// The sysop chat as a whole: the window's place taken from KELDRAN.INI and
// repaired, the two panes set up with their storage, and the loop that
// hands each side's keys to its own pane.
//
// Everything is drawn with ANSI sequences, gathered and sent to both sides
// as runs, so the caller and the local screen see the same window whatever
// the caller's ANSI setting.
#include "chat/chat.h"

#include <cstdint>

#include "chat/chatpane.h"
#include "door/comport.h"
#include "door/route.h"
#include "platform/console.h"
#include "platform/fossil.h"
#include "platform/process.h"
#include "run/runrecords.h"
#include "support/gheap.h"

namespace {

// The frame must hold the 19-character top label and leave at least one
// line to each pane.
constexpr int16_t MIN_WIDTH = 20;
constexpr int16_t MIN_HEIGHT = 9;
constexpr int16_t MAX_COLUMN = 79;
constexpr int16_t MAX_ROW = 23;

bool outside(int16_t value, int16_t high) { return value < 1 || value > high; }

void panesetup(ChatPane* pane, int16_t top, int16_t textcolour, int16_t backcolour,
               int16_t id) {
  pane->left = static_cast<int16_t>(ChatWindow.left + 1);
  pane->width = static_cast<int16_t>(ChatWindow.right - ChatWindow.left - 1);
  pane->lineCount = static_cast<int16_t>((ChatWindow.bottom - ChatWindow.top) / 2 - 1);
  pane->top = top;
  pane->textColour = textcolour;
  pane->backColour = backcolour;
  pane->id = id;
  pane->cursorCol = 0;
  pane->cursorLine = 0;
}

void panelines(ChatPane* pane) {
  for (int16_t i = 0; i < pane->lineCount; ++i) {
    pane->lines[i] = static_cast<char*>(gmalloc(static_cast<uint16_t>(pane->width + 1), 1));
    pane->lines[i][0] = '\0';
  }
}

void panerelease(ChatPane* pane) {
  if (pane->lines == nullptr) return;
  for (int16_t i = 0; i < pane->lineCount; ++i) gfree(pane->lines[i]);
  gfree(pane->lines);
  pane->lines = nullptr;
}

void wholepane(ChatPane* pane) {
  pane->redrawLine = 0;
  pane->redrawCol = 0;
  pane->redrawEnd = pane->lineCount;
}

bool goeson(int16_t sysopkey, int16_t callerkey) {
  // The sysop's terminal went: no ESC can come, so its going is the ESC.
  if (plat::console().gone() != plat::CG_NONE) return false;
  if (IoState & IO_CARRIER) {
    if (sysopkey == KEY_ESC) return false;
    return (comstatus() & plat::ST_CARRIER) != 0;
  }
  return callerkey != KEY_ESC;
}

}  // namespace

void chatgeometry() {
  // Working copies: the configured values stay as read, so every chat
  // starts again from them.
  int16_t top = ChatWindowTop;
  int16_t bottom = ChatWindowBottom;
  int16_t left = ChatWindowLeft;
  int16_t right = ChatWindowRight;

  if (outside(right, MAX_COLUMN)) right = MAX_COLUMN;
  if (outside(left, MAX_COLUMN)) left = 1;
  if (right - MIN_WIDTH < left) {
    if (right - MIN_WIDTH >= 1) {
      left = static_cast<int16_t>(right - MIN_WIDTH);
    } else if (left + MIN_WIDTH <= MAX_COLUMN) {
      right = static_cast<int16_t>(left + MIN_WIDTH);
    } else {
      left = 20;
      right = 60;
    }
  }
  if (outside(top, MAX_ROW)) top = 1;
  if (outside(bottom, MAX_ROW)) bottom = MAX_ROW;
  if (bottom - MIN_HEIGHT < top) {
    if (bottom - MIN_HEIGHT >= 1) {
      top = static_cast<int16_t>(bottom - MIN_HEIGHT);
    } else if (top + MIN_HEIGHT <= MAX_ROW) {
      bottom = static_cast<int16_t>(top + MIN_HEIGHT);
    } else {
      top = 2;
      bottom = 11;
    }
  }
  if ((bottom - top) % 2 != 0) --bottom;
  ChatWindow = ChatGeometry{top, bottom, left, right};

  const int32_t linecount = (bottom - top) / 2 - 1;
  int32_t step = static_cast<int32_t>(ChatScrollSize) * linecount / 100;
  if (step > linecount) step = linecount;
  if (step < 1) step = 1;
  ChatScrollStep = static_cast<int16_t>(step);
}

void chatopen() {
  chatgeometry();
  CallerTextOut = false;  // the window has no line ends: its bytes go as they are

  panesetup(&SysopPane, static_cast<int16_t>(ChatWindow.top + 1), SysopChatTextColour,
            SysopChatBackColour, CHAT_SYSOP);
  panesetup(&UserPane, static_cast<int16_t>(ChatWindow.top + SysopPane.lineCount + 2),
            UserChatTextColour, UserChatBackColour, CHAT_USER);

  const uint16_t count = static_cast<uint16_t>(SysopPane.lineCount);
  SysopPane.lines = static_cast<char**>(gmalloc(count, sizeof(char*)));
  UserPane.lines = static_cast<char**>(gmalloc(count, sizeof(char*)));
  panelines(&SysopPane);
  panelines(&UserPane);

  ChatOwner = CHAT_NONE;
  chatframe();
  wholepane(&SysopPane);
  wholepane(&UserPane);
  chatredraw(&UserPane);
  chatredraw(&SysopPane);
}

void chatclose() {
  panerelease(&SysopPane);
  panerelease(&UserPane);
  CallerTextOut = true;
}

void chat(void (*eachturn)(), int (*rest)()) {
  chatopen();
  int16_t sysopkey = KEY_NONE;
  int16_t callerkey = KEY_NONE;
  while (goeson(sysopkey, callerkey)) {
    dgetkey(&sysopkey, &callerkey);
    chatkey(&SysopPane, sysopkey);
    chatkey(&UserPane, callerkey);
    if (eachturn != nullptr) eachturn();
    // A turn that saw the sysop's terminal go does not sleep: the test
    // before the next turn ends the chat.
    if (sysopkey == KEY_NONE && callerkey == KEY_NONE && plat::console().gone() == plat::CG_NONE)
      plat::waitinput(rest != nullptr ? rest() : plat::WAIT_FOREVER);
  }
  chatclose();
}
