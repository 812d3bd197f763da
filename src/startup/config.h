// KELDRAN.INI: one variable per key, holding its default from the start.
#pragma once

#include <cstdint>

extern const char* const ConfigKeys[];

extern int16_t SysopTextForeColour;
extern int16_t SysopTextBackColour;
extern int32_t InactivityTimeOut;
extern int32_t InactivityWarning;
extern int16_t ChatWindowTop;
extern int16_t ChatWindowBottom;
extern int16_t ChatWindowLeft;
extern int16_t ChatWindowRight;
extern int16_t SysopChatTextColour;
extern int16_t SysopChatBackColour;
extern int16_t UserChatTextColour;
extern int16_t UserChatBackColour;
extern int16_t ChatWindowTextColour;
extern int16_t ChatWindowBackColour;
extern int16_t ChatScrollSize;

// Puts every value back to its default (for tests).
void configdefaults();

void configphase();
