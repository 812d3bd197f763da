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
#include "platform/console/console.h"
#include "platform/line/fossil.h"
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

// One axis of the frame: the least distance between its two ends, the
// highest place an end may take, and the ends it falls back to when
// neither end can move far enough.
struct FrameAxis {
  int16_t span;
  int16_t max;
  int16_t fallbacklow;
  int16_t fallbackhigh;
};
constexpr FrameAxis FRAME_COLUMNS{.span = MIN_WIDTH, .max = MAX_COLUMN, .fallbacklow = 20, .fallbackhigh = 60};
constexpr FrameAxis FRAME_ROWS{.span = MIN_HEIGHT, .max = MAX_ROW, .fallbacklow = 2, .fallbackhigh = 11};

// An end out of place goes to the edge; ends too close move apart, the
// low one first, then the high one, else both go to the fallback.
void repairaxis(const FrameAxis& axis, int16_t& low, int16_t& high) {
  if (outside(high, axis.max)) high = axis.max;
  if (outside(low, axis.max)) low = 1;
  if (high - axis.span >= low) return;
  if (high - axis.span >= 1) {
    low = static_cast<int16_t>(high - axis.span);
  } else if (low + axis.span <= axis.max) {
    high = static_cast<int16_t>(low + axis.span);
  } else {
    low = axis.fallbacklow;
    high = axis.fallbackhigh;
  }
}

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

  repairaxis(FRAME_COLUMNS, left, right);
  repairaxis(FRAME_ROWS, top, bottom);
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
