// Chat pane editing: typing with word wrap, cursor keys, Backspace and
// Delete, Enter, the Ctrl-R rewrite and the scroll of a full pane.
#pragma once

#include <cstdint>

#include "chat/chatwindow.h"

void chatkey(ChatPane* pane, int16_t key);
void chatredraw(ChatPane* pane);
void chatpad(ChatPane* pane, int16_t line);
void chatscroll(ChatPane* pane);
