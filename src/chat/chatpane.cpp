#include "chat/chatpane.h"

void chatkey(ChatPane*, int16_t) {}
void chatredraw(ChatPane*) {}
void chatpad(ChatPane*, int16_t) {}
void chatscroll(ChatPane*) {}
