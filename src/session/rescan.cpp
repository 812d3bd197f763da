// Applying a new last-read pointer to one area: count of messages to leave
// unread in, one report line and one two-byte write out.
#include "session/rescan.h"

#include "door/route.h"
#include "hostdata/hostimages.h"
#include "run/eventlog.h"
#include "run/runrecords.h"
#include "session/areas.h"
#include "session/session.h"

void rescanarea(int a, int32_t count) {
  readarea(MessagesFile, a, AreaRecord);
  const char* name = pstrtoc(AreaRecord + AR_AREANAME, AR_AREANAME_ROOM);
  int32_t total = countmsgs(a);
  // The count comes from the caller and may be anything; 64 bits keep the
  // difference exact before the clamp.
  int64_t read = static_cast<int64_t>(total) - count;
  int32_t lastread = readlastread(LastCombFile, a, userrecord());
  if (read < 0) read = 0;
  if (read > total) read = total;
  int32_t markread = static_cast<int32_t>(read);

  // ansicolour hands out only what changed since its last call, so the
  // slots are asked from the last to the first, as the line was always
  // built; the texts are then printed in the order of the format.
  const char* namecolour = sessioncolour(CLR_AREANAME, CLR_BLACK);
  const char* newcolour = sessioncolour(CLR_AREACOUNT, CLR_BLACK);
  const char* arrowcolour = sessioncolour(CLR_AREALABEL, CLR_BLACK);
  const char* oldcolour = sessioncolour(CLR_AREACOUNT, CLR_BLACK);
  const char* unreadcolour = sessioncolour(CLR_AREALABEL, CLR_BLACK);
  const char* totalcolour = sessioncolour(CLR_AREACOUNT, CLR_BLACK);
  const char* totallabel = sessioncolour(CLR_AREALABEL, CLR_BLACK);
  const char* areacolour = sessioncolour(CLR_AREANUMBER, CLR_BLACK);
  dprintf("%s%s%-4d %sTotal: %s%-5d %sUnRead: %s%5d %s--> %s%-5d %s%-31s\n",
          sessionclreol(), areacolour, a, totallabel, totalcolour, total, unreadcolour,
          oldcolour, total - lastread + 1, arrowcolour, newcolour, total - markread,
          namecolour, name);

  // The log line goes first: a door killed between the two leaves a line
  // whose value never came (the undo passes it by), not a change no line
  // records.
  const uint16_t value = static_cast<uint16_t>(markread + 1);
  const int32_t pos = lastreadat(a, userrecord());
  if (pos < 0) return;
  followfile(LastCombFile);
  logset(a, static_cast<uint16_t>(lastread), value, pos, InputLine);
  storelastread(LastCombFile, pos, value);
}
