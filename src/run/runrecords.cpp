// The records the whole run shares, with their values at program start.
#include "run/runrecords.h"

#include <cstring>

#include "platform/console/console.h"

// Holds the run-wide variables and states each default twice: in the initialiser, for program
// start, and in the reset functions, for a further run in the same process. Change both together,
// or a second run starts differently from the first.
uint16_t ModeFlags = 0;
int16_t AreaNumber = 1;
char GroupLetter = '\0';

char ProgramDrive[8];
char ProgramDir[4096];

int16_t SysopTextForeColour = 7;
int16_t SysopTextBackColour = 0;
int32_t InactivityTimeOut = 180;
int32_t InactivityWarning = 180;
int16_t ChatWindowTop = 2;
int16_t ChatWindowBottom = 20;
int16_t ChatWindowLeft = 5;
int16_t ChatWindowRight = 75;
int16_t SysopChatTextColour = 14;
int16_t SysopChatBackColour = 0;
int16_t UserChatTextColour = 10;
int16_t UserChatBackColour = 0;
int16_t ChatWindowTextColour = 4;
int16_t ChatWindowBackColour = 14;
int16_t ChatScrollSize = 50;
int16_t StatusLine = 0;
int16_t CallerEditKeys = 0;
std::string LogFile;

EndReason SessionEnd = END_NONE;

CheckedFile* LastCombFile = nullptr;
CheckedFile* MessagesFile = nullptr;

char ClrEolSeq[8];

void configdefaults() {
  SysopTextForeColour = 7;
  SysopTextBackColour = 0;
  InactivityTimeOut = 180;
  InactivityWarning = 180;
  ChatWindowTop = 2;
  ChatWindowBottom = 20;
  ChatWindowLeft = 5;
  ChatWindowRight = 75;
  SysopChatTextColour = 14;
  SysopChatBackColour = 0;
  UserChatTextColour = 10;
  UserChatBackColour = 0;
  ChatWindowTextColour = 4;
  ChatWindowBackColour = 14;
  ChatScrollSize = 50;
  StatusLine = 0;
  CallerEditKeys = 0;
  LogFile.clear();
  plat::console().setdirectvideo(true);
}

void rundefaults() {
  ModeFlags = 0;
  AreaNumber = 1;
  GroupLetter = '\0';
  std::memset(ProgramDrive, 0, sizeof ProgramDrive);
  std::memset(ProgramDir, 0, sizeof ProgramDir);
  configdefaults();
  // endofpass names END_CARRIER only over END_NONE, so a reason left from an earlier run would
  // mask a dropped carrier.
  SessionEnd = END_NONE;
  LastCombFile = nullptr;
  MessagesFile = nullptr;
  std::memset(ClrEolSeq, 0, sizeof ClrEolSeq);
}
