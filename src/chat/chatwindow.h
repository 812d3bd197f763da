// The chat window as drawn: the records of its two panes, which part of
// the window last set the colours and the cursor, the repaired geometry and
// the scroll step, and the frame. The pane editor and the chat as a whole
// both build on it.
#pragma once

#include <cstdint>

struct ChatPane {
  char** lines = nullptr;
  int16_t textColour = 0;
  int16_t backColour = 0;
  int16_t left = 0;
  int16_t top = 0;
  int16_t cursorCol = 0;
  int16_t cursorLine = 0;
  int16_t redrawCol = 0;
  int16_t redrawLine = 0;
  int16_t redrawEnd = 0;
  int16_t width = 0;
  int16_t lineCount = 0;
  int16_t id = 0;
};

inline constexpr int16_t CHAT_NONE = -1;
inline constexpr int16_t CHAT_SYSOP = 0;
inline constexpr int16_t CHAT_USER = 1;
inline constexpr int16_t CHAT_FRAME = 2;

extern ChatPane SysopPane;
extern ChatPane UserPane;
extern int16_t ChatOwner;
extern int16_t ChatScrollStep;

// The repaired window geometry of the last opening.
struct ChatGeometry {
  int16_t top, bottom, left, right;
};
extern ChatGeometry ChatWindow;

// The frame with its three labels, in the frame's colours.
void chatframe();

// The window's bytes are gathered here and go out to both sides as one
// run (dwrite) when chatsend is called or the gathering is full: the same
// bytes as dputc one at a time, without a driver call for each.
void chatputs(const char* text);
void chatputc(uint8_t ch);
void chatrepeat(uint8_t ch, int count);  // count copies of ch; none below 1
void chatgoto(int16_t column, int16_t row);
void chatsend();
