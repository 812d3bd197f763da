// The sysop chat: a framed split-screen window, the sysop's pane on top and
// the caller's below.
#pragma once

#include "chat/chatwindow.h"

// Repairs the configured geometry into ChatWindow and works out the scroll
// step for panes of the resulting size.
void chatgeometry();

// Runs one chat; eachturn, when given, is called once every turn of its
// loop, for what the session keeps current on the sysop's screen, and rest
// tells how long a turn without a key may sleep for it (milliseconds, or
// plat::WAIT_FOREVER); without it such a turn sleeps until a key comes.
void chat(void (*eachturn)() = nullptr, int (*rest)() = nullptr);
// The two halves of chat around its loop: geometry, pane storage and the
// first drawing; the release of the pane storage.
void chatopen();
void chatclose();
