// The sysop chat: a framed split-screen window, the sysop's pane on top and
// the caller's below.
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

// Repairs the configured geometry into ChatWindow and works out the scroll
// step for panes of the resulting size.
void chatgeometry();

void chat();
// The two halves of chat around its loop: geometry, pane storage and the
// first drawing; the release of the pane storage.
void chatopen();
void chatclose();
void chatframe();
