// The chat window's records and its frame. The frame goes out as code page
// 437 bytes; the local console shows them as box-drawing characters.
#include "chat/chatwindow.h"

#include <cstddef>
#include <cstring>

#include "door/ansiseq.h"
#include "door/route.h"
#include "run/runrecords.h"

// Draws the chat window's border and collects screen output into larger writes. Text, repeated
// characters and cursor moves are all appended to one shared buffer, which goes to dwrite when it
// is full or when chatsend is called. Bytes therefore reach the screen in the order they were
// added, and a caller that stops drawing must end with chatsend.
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

constexpr size_t GATHER_BUFFER = 512;
constexpr size_t SEQ_BUFFER = 20;

uint8_t Gathered[GATHER_BUFFER];
// Never exceeds GATHER_BUFFER; a buffer filled exactly to the end waits for the next append or
// chatsend.
size_t GatheredLength = 0;

// Horizontal line from column `from` up to the column before `to`.
void frameline(int from, int to) { chatrepeat(CP_HORIZONTAL, to - from); }

}  // namespace

void chatsend() {
  if (GatheredLength == 0) return;
  dwrite(Gathered, GatheredLength);
  GatheredLength = 0;
}

namespace {

// Room for up to n more bytes, after a send when the gathering is full.
size_t room(size_t n) {
  // Sending only at completely full leaves at least one free byte, so the copying loops always
  // advance.
  if (GatheredLength == GATHER_BUFFER) chatsend();
  const size_t left = GATHER_BUFFER - GatheredLength;
  return n < left ? n : left;
}

}  // namespace

void chatputc(uint8_t ch) {
  // Called for its send alone; without it the store below could land past the end.
  room(1);
  Gathered[GatheredLength++] = ch;
}

void chatputs(const char* text) {
  // With an empty buffer, 600 characters go in as 512, a send, then 88.
  for (size_t n = std::strlen(text); n > 0;) {
    const size_t take = room(n);
    std::memcpy(Gathered + GatheredLength, text, take);
    GatheredLength += take;
    text += take;
    n -= take;
  }
}

void chatrepeat(uint8_t ch, int count) {
  for (size_t n = count > 0 ? static_cast<size_t>(count) : 0; n > 0;) {
    const size_t take = room(n);
    std::memset(Gathered + GatheredLength, ch, take);
    GatheredLength += take;
    n -= take;
  }
}

void chatgoto(int16_t column, int16_t row) {
  char seq[SEQ_BUFFER];
  chatputs(ansigoto(seq, column, row));
}

void chatframe() {
  const int16_t top = ChatWindow.top;
  const int16_t bottom = ChatWindow.bottom;
  const int16_t left = ChatWindow.left;
  const int16_t right = ChatWindow.right;

  // The colours are set again only if another part owned the window last.
  if (ChatOwner != CHAT_FRAME) {
    ChatOwner = CHAT_FRAME;
    chatputs(ansicolour(ChatWindowTextColour, ChatWindowBackColour));
  }

  chatgoto(left, top);
  chatputc(CP_TOPLEFT);
  chatputs(TOP_LABEL);
  // sizeof counts the NUL, hence the - 1. With left 1 and right 80, the 18-character label ends at
  // column 19 and 60 line characters fill columns 20 to 79.
  frameline(left + 1 + static_cast<int>(sizeof TOP_LABEL) - 1, right);
  chatputc(CP_TOPRIGHT);

  for (int16_t row = static_cast<int16_t>(top + 1); row < bottom; ++row) {
    chatgoto(left, row);
    chatputc(CP_VERTICAL);
    chatgoto(right, row);
    chatputc(CP_VERTICAL);
  }

  chatgoto(left, bottom);
  chatputc(CP_BOTTOMLEFT);
  chatputs(BOTTOM_LABEL);
  frameline(left + 1 + static_cast<int>(sizeof BOTTOM_LABEL) - 1, right);
  chatputc(CP_BOTTOMRIGHT);

  // Drawn after the sides, since its tees replace the vertical bars of that row. Top 1 and bottom
  // 24 give row 12.
  chatgoto(left, static_cast<int16_t>(top + (bottom - top) / 2));
  chatputc(CP_LEFTTEE);
  chatputs(DIVIDER_LABEL);
  frameline(left + 1 + static_cast<int>(sizeof DIVIDER_LABEL) - 1, right);
  chatputc(CP_RIGHTTEE);
  chatsend();
}
