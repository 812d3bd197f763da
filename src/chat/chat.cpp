#include "chat/chat.h"

ChatPane SysopPane;
ChatPane UserPane;
int16_t ChatOwner = CHAT_NONE;
int16_t ChatScrollStep = 1;
ChatGeometry ChatWindow{};

void chatgeometry() {}
void chat() {}
void chatframe() {}
