// The chat pane editor over arbitrary key sequences: typing, wraps,
// scrolls, cursor keys, Backspace, Delete, Enter and Ctrl-R, in windows of
// any configured geometry, with both panes on screen.
//
// Input: bytes 0 to 9 are five signed 16-bit values (ChatWindowTop,
// ChatWindowBottom, ChatWindowLeft, ChatWindowRight, ChatScrollSize); the
// rest are keys: 0xF0 hands the following keys to the other pane, 0xF1
// to 0xF3 are Left, Right and Delete, 0xF4 takes the next two bytes as a
// raw key value, any other byte is that key.
//
// A wrap keeps every character of the full line but the blank it cuts at.
#include <cstring>
#include <memory>
#include <string>

#include "chat/chat.h"
#include "chat/chatpane.h"
#include "door/ansiseq.h"
#include "door/comport.h"
#include "door/route.h"
#include "fuzzsupport.h"
#include "support_lib/resetdoor.h"
#include "platform/console/console.h"
#include "run/runrecords.h"

namespace {

int16_t s16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

void checkpane(const ChatPane& pane) {
  if (pane.lineCount < 3 || pane.width < 19) fuzz::fail("pane smaller than the repair allows");
  if (pane.cursorLine < 0 || pane.cursorLine >= pane.lineCount) fuzz::fail("cursor line outside the pane");
  const size_t length = std::strlen(pane.lines[pane.cursorLine]);
  if (pane.cursorCol < 0 || static_cast<size_t>(pane.cursorCol) > length) fuzz::fail("cursor past its line");
  if (length >= static_cast<size_t>(pane.width)) fuzz::fail("cursor line full after a key");
  for (int16_t i = 0; i < pane.lineCount; ++i) {
    const size_t n = std::strlen(pane.lines[i]);
    if (n > static_cast<size_t>(pane.width)) fuzz::fail("a line longer than the pane");
    if (i > pane.cursorLine && n != 0) fuzz::fail("text below the cursor line");
  }
}

// Every character a pane holds is one its own keys typed (a blank comes
// from the Right arrow and the wrap too), never the other pane's nor one
// of no key at all.
void checkkept(const ChatPane& pane, const bool typed[256]) {
  for (int16_t i = 0; i < pane.lineCount; ++i)
    for (const char* c = pane.lines[i]; *c != '\0'; ++c)
      if (*c != ' ' && !typed[static_cast<uint8_t>(*c)]) fuzz::fail("a pane holds a character its keys did not type");
}

// A key that fills the cursor line wraps it: the line keeps all its
// characters, or it is cut at its last blank, which alone is lost, and the
// short word after it starts the new cursor line with the cursor after it.
void checkwrap(const ChatPane& pane, const std::string& full) {
  const std::string now = pane.lines[pane.cursorLine];
  if (pane.cursorCol != static_cast<int16_t>(now.size())) fuzz::fail("cursor not after the carried word");
  // A scroll by the whole pane leaves no line above the new one.
  if (pane.cursorLine == 0) {
    if (!now.empty() && full.compare(full.size() - now.size(), now.size(), now) != 0) fuzz::fail("the carried word is not the line's end");
    return;
  }
  const std::string left = pane.lines[pane.cursorLine - 1];
  const size_t blank = full.rfind(' ');
  const bool cut = blank != std::string::npos && full.size() - blank - 1 < static_cast<size_t>(pane.width / 2);
  const bool kept = cut ? left == full.substr(0, blank) && now == full.substr(blank + 1) : left == full && now.empty();
  if (!kept) fuzz::fail("a wrap lost or moved a typed character: \"" + full + "\" became \"" + left + "\" and \"" + now + "\"");
}

void checkwindow() {
  const ChatGeometry& w = ChatWindow;
  if (w.left < 1 || w.right > 79 || w.right - w.left < 20) fuzz::fail("window columns not repaired");
  if (w.top < 1 || w.bottom > 23 || w.bottom - w.top < 8 || (w.bottom - w.top) % 2 != 0)
    fuzz::fail("window rows not repaired");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  fuzz::FreshHeap heap;
  testsupport::resetdoor();
  auto con = std::make_unique<plat::Console>(25);
  fuzz::Caller line;
  testsupport::DoubleGuard guard;
  guard.console(*con);
  con->window(1, 1, plat::CONSOLE_COLUMNS, 23);
  guard.fossil(line);
  comsetport(1);
  cominit();  // a caller on line: every byte goes to both screens
  ansiinit();

  ChatWindowTop = s16(data);
  ChatWindowBottom = s16(data + 2);
  ChatWindowLeft = s16(data + 4);
  ChatWindowRight = s16(data + 6);
  ChatScrollSize = s16(data + 8);

  try {
    chatopen();
    checkwindow();
    if (ChatScrollStep < 1 || ChatScrollStep > SysopPane.lineCount) fuzz::fail("scroll step out of range");
    ChatPane* pane = &SysopPane;
    bool typed[2][256] = {};  // the key bytes each pane was given
    for (size_t i = 10; i < size; ++i) {
      int16_t key = data[i];
      switch (data[i]) {
        case 0xF0:
          pane = pane == &SysopPane ? &UserPane : &SysopPane;
          continue;
        case 0xF1: key = KEY_LEFT; break;
        case 0xF2: key = KEY_RIGHT; break;
        case 0xF3: key = KEY_DELETE; break;
        case 0xF4:
          if (i + 2 >= size) break;
          key = s16(data + i + 1);
          i += 2;
          break;
        default: break;
      }
      if (key > 0 && key < 256) typed[pane == &SysopPane ? 0 : 1][key] = true;
      // The line this key fills, if it fills one: a character typed, or the
      // Right arrow's blank at the end of the text, in the last column.
      const char* line = pane->lines[pane->cursorLine];
      const bool atend = line[pane->cursorCol] == '\0';
      const bool fills = pane->cursorCol == pane->width - 1 &&
                         ((key >= 32 && key <= 126) || (key == KEY_RIGHT && atend));
      std::string full;
      if (fills) {
        full.assign(line, static_cast<size_t>(pane->cursorCol));
        full.push_back(key == KEY_RIGHT ? ' ' : static_cast<char>(key));
      }
      chatkey(pane, key);
      if (fills) checkwrap(*pane, full);
      checkpane(SysopPane);
      checkpane(UserPane);
      checkkept(SysopPane, typed[0]);
      checkkept(UserPane, typed[1]);
      if (ChatOwner < CHAT_NONE || ChatOwner > CHAT_FRAME) fuzz::fail("unknown screen owner");
    }
    chatclose();
  } catch (const testsupport::FatalExit&) {
    fuzz::fail("the chat ended the program");
  }
  if (SysopPane.lines != nullptr || UserPane.lines != nullptr) fuzz::fail("pane storage kept after the end");
  IoState = 0;
  return 0;
}
