#include "support_lib/resetdoor.h"

#include <cstring>

#include "chat/chat.h"
#include "door/comport.h"
#include "door/lansi.h"
#include "door/route.h"
#include "hostdata/hostimages.h"
#include "platform/line/fossil.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "run/eventlog.h"
#include "run/runrecords.h"
#include "session/areas.h"
#include "session/checks.h"
#include "session/session.h"
#include "session/sysoprows.h"
#include "startup/swscan.h"

namespace testsupport {

void resetdoor() {
  // Host files left open by a fatal end: their records live in the input's
  // heap, so the handles are closed now, before that heap goes.
  for (CheckedFile* file : {LastCombFile, MessagesFile})
    if (file != nullptr) plat::realfiles().close(file->handle);
  // The run's own records: their reset lies beside their definitions.
  logclose();
  rundefaults();

  std::memset(HostConfig, 0, sizeof HostConfig);
  std::memset(HostConstants, 0, sizeof HostConstants);
  std::memset(ExitInfo, 0, sizeof ExitInfo);
  std::memset(AreaRecord, 0, sizeof AreaRecord);

  SessionState = SS_END;
  CurArea = 1;
  LineCount = 1;
  NonStop = false;
  std::memset(InputLine, 0, sizeof InputLine);
  InputLen = 0;
  InputMax = 0;
  SysopKey = -1;
  CallerKey = -1;
  LastKeySecond = 0;
  sysoprowsreset();

  // A session that ended fatally in the middle of a pass over the areas.
  areapassend();

  IoState = 0;
  ComStatus = 0;
  comsetport(0);
  plat::setcallerkeys(false);
  AnsiParser = AnsiParserState{};
  CallerTextOut = true;
  CallerLastByte = 0;

  SysopPane = ChatPane{};
  UserPane = ChatPane{};
  ChatOwner = CHAT_NONE;

  // The switch scanner back to the start of an argument: a run that ended
  // inside an argument (the help switch) left it there, and the rest of
  // that argument (still alive) is scanned to its end. Each call takes a
  // character or ends a pending switch, so this ends.
  char value[SW_VALUE_SIZE];
  while (swscan(SwitchNames, "", value, 1) != SW_NEXTARG) {
  }
}

}  // namespace testsupport
