// The chat window's records and its frame. The frame goes out as code page
// 437 bytes; the local console shows them as box-drawing characters.
#include "chat/chatwindow.h"

#include "door/ansiseq.h"
#include "door/route.h"
#include "run/runrecords.h"

ChatPane SysopPane;
ChatPane UserPane;
int16_t ChatOwner = CHAT_NONE;
int16_t ChatScrollStep = 1;
ChatGeometry ChatWindow{};

namespace {

constexpr uint8_t CP_TOPLEFT = 0xC9;
constexpr uint8_t CP_TOPRIGHT = 0xBB;
constexpr uint8_t CP_BOTTOMLEFT = 0xC8;
constexpr uint8_t CP_BOTTOMRIGHT = 0xBC;
constexpr uint8_t CP_VERTICAL = 0xBA;
constexpr uint8_t CP_HORIZONTAL = 0xCD;
constexpr uint8_t CP_LEFTTEE = 0xCC;
constexpr uint8_t CP_RIGHTTEE = 0xB9;

const char TOP_LABEL[] = "Sysop[ESC to exit]";
const char BOTTOM_LABEL[] = "User";
const char DIVIDER_LABEL[] = "[CTRL-R:Redraw]";

void frameto(int16_t column, int16_t row) {
  char seq[20];
  dprintf("%s", ansigoto(seq, column, row));
}

// Horizontal line from column `from` up to the column before `to`.
void frameline(int from, int to) {
  for (int c = from; c < to; ++c) dputc(CP_HORIZONTAL);
}

}  // namespace

void chatframe() {
  const int16_t top = ChatWindow.top;
  const int16_t bottom = ChatWindow.bottom;
  const int16_t left = ChatWindow.left;
  const int16_t right = ChatWindow.right;

  if (ChatOwner != CHAT_FRAME) {
    ChatOwner = CHAT_FRAME;
    dprintf("%s", ansicolour(ChatWindowTextColour, ChatWindowBackColour));
  }

  frameto(left, top);
  dputc(CP_TOPLEFT);
  dprintf("%s", TOP_LABEL);
  frameline(left + 1 + static_cast<int>(sizeof TOP_LABEL) - 1, right);
  dputc(CP_TOPRIGHT);

  for (int16_t row = static_cast<int16_t>(top + 1); row < bottom; ++row) {
    frameto(left, row);
    dputc(CP_VERTICAL);
    frameto(right, row);
    dputc(CP_VERTICAL);
  }

  frameto(left, bottom);
  dputc(CP_BOTTOMLEFT);
  dprintf("%s", BOTTOM_LABEL);
  frameline(left + 1 + static_cast<int>(sizeof BOTTOM_LABEL) - 1, right);
  dputc(CP_BOTTOMRIGHT);

  frameto(left, static_cast<int16_t>(top + (bottom - top) / 2));
  dputc(CP_LEFTTEE);
  dprintf("%s", DIVIDER_LABEL);
  frameline(left + 1 + static_cast<int>(sizeof DIVIDER_LABEL) - 1, right);
  dputc(CP_RIGHTTEE);
}
