// The mail-area session: the caller-facing loop.
//
// Principles of operation: one pass polls one key from each side (when its
// state acts on a key), serves the sysop's hot keys, performs one step of
// the state machine and runs the end-of-pass checks. A pass never blocks
// on input; only a pass that looked for a key, had none and sits in a
// state waiting for one sleeps, until a byte comes or the next moment
// something is due (rest.h), so an idle door costs no CPU while the list
// still runs at full speed.
//
// A caller's line that takes no output holds up a pass. While it does, the
// sysop's Alt-H and Alt-Q are served from inside the wait (servesysop);
// every other key the sysop types waits at the keyboard for its pass.
//
// Colours: ansicolour returns only what changed since its previous call,
// so whenever one print carries several colour slots they are asked for
// from the last slot of the format to the first, explicitly, before the
// print; the order of C++ argument evaluation never decides the bytes.
#include "session/session.h"

#include <cstring>

#include "chat/chat.h"
#include "door/ansiseq.h"
#include "door/comport.h"
#include "door/route.h"
#include "platform/line/ansicodes.h"
#include "platform/console/console.h"
#include "platform/line/fossil.h"
#include "platform/os/paths.h"
#include "platform/process.h"
#include "run/eventlog.h"
#include "run/runrecords.h"
#include "session/areas.h"
#include "session/checks.h"
#include "session/parsecmd.h"
#include "session/rescan.h"
#include "session/rest.h"
#include "session/sysoprows.h"

int16_t SessionState = SS_END;
uint16_t CurArea = 1;
uint16_t LineCount = 1;
bool NonStop = false;
char InputLine[INPUT_LINE_MAX + 1];
int16_t InputLen = 0;
int16_t InputMax = 0;
int16_t SysopKey = KEY_NONE;
int16_t CallerKey = KEY_NONE;
bool AreaAllowed[MAX_AREAS + 1];
int16_t AreaRequest[MAX_AREAS + 1];

namespace {

bool Chatting = false;  // the chat is open: the status line says so

struct Prompt {
  uint16_t mode;  // the mode bit that selects it; 0 for the default
  int16_t inputmax;
  const char* format;
};

// The first row whose mode is set wins.
constexpr Prompt Prompts[] = {
    {MODE_CHANGEAREA, 4,
     "%s%sChange to another mail area [?=list] : %s    \r%sChange to another mail area [?=list] : %s"},
    {MODE_AREA, 5,
     "%s%s                                     %s     \r%sEnter new Last Read Message Number : %s"},
    {0, 25,
     "%s%sEnter area-number@msg-count [? = List] : %s                         \r%sEnter area-number@msg-count [? = List] : %s"},
};

bool ansi() { return (userattributes() & ATTR_ANSI) != 0; }

// An area the table knows and the caller may use; numbers outside 1 to N
// never index the table.
bool allowed(int64_t a) { return a >= 1 && a <= areacount() && AreaAllowed[a]; }

int16_t keyupper(int16_t key) { return (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key; }

bool editable(int16_t key) {
  return (key >= '0' && key <= '9') || key == ' ' || (key >= 33 && key <= 47) ||
         (key >= 58 && key <= 64) || (key >= 91 && key <= 96) || (key >= 123 && key <= 126);
}

const char* promptcolourseq() {
  if (!ansi()) return "";
  return ansicolour(static_cast<int16_t>(promptforeground()),
                    static_cast<int16_t>(promptbackground()));
}

void fillallowed() {
  const uint16_t n = areacount();
  const bool all = (ModeFlags & MODE_ALL) != 0;
  const bool group = (ModeFlags & MODE_GROUP) != 0;
  std::memset(AreaAllowed, 0, sizeof AreaAllowed);
  for (int a = 1; a <= n; ++a) {
    readarea(MessagesFile, a, AreaRecord);
    if (AreaRecord[AR_AREANAME] == 0) continue;
    bool ingroup = all || (group && static_cast<char>(AreaRecord[AR_AREAGROUP]) == GroupLetter);
    if (!ingroup) continue;
    if (usersecurity() < rd16(AreaRecord, AR_READSECURITY)) continue;
    bool flags = true;
    for (int k = 0; k < 4; ++k) {
      uint8_t need = AreaRecord[AR_READFLAGS + k];
      if ((need & userflags()[k]) != need) flags = false;
    }
    AreaAllowed[a] = flags;
  }
}

void listline() {
  readarea(MessagesFile, CurArea, AreaRecord);
  int32_t total = countmsgs(CurArea);
  int32_t lastread = readlastread(LastCombFile, CurArea, userrecord());
  int32_t unread = total - lastread + 1;
  const char* name = pstrtoc(AreaRecord + AR_AREANAME, AR_AREANAME_ROOM);

  const char* namecolour = sessioncolour(CLR_AREANAME, CLR_BLACK);
  const char* unreadcolour = sessioncolour(CLR_AREACOUNT, CLR_BLACK);
  const char* unreadlabel = sessioncolour(CLR_AREALABEL, CLR_BLACK);
  const char* totalcolour = sessioncolour(CLR_AREACOUNT, CLR_BLACK);
  const char* totallabel = sessioncolour(CLR_AREALABEL, CLR_BLACK);
  const char* areacolour = sessioncolour(CLR_AREANUMBER, CLR_BLACK);
  dprintf("\r%s%-4d  %sTotal: %s%-5d %sUnRead: %s%-5d %s%-31s\n", areacolour, CurArea,
          totallabel, totalcolour, total, unreadlabel, unreadcolour, unread, namecolour, name);
}

void steplist() {
  areapass();
  const bool single = (ModeFlags & MODE_AREA) != 0;
  if (single) {
    if (!areaaddressable(AreaNumber)) {
      // An M= area the host does not have reaches no file. A single area
      // lists one line at a time, so the line count is still 1.
      SessionState = SS_PROMPT;
      return;
    }
    CurArea = static_cast<uint16_t>(AreaNumber);
  } else {
    while (CurArea != 0 && !allowed(CurArea)) {
      ++CurArea;
      if (CurArea > areacount()) CurArea = 0;
    }
  }
  if (CurArea == 0) {
    LineCount = 1;
    CurArea = 1;
    SessionState = SS_ENDLIST;
    return;
  }

  listline();

  ++LineCount;
  if (LineCount == screenlength() && !NonStop) {
    LineCount = 1;
    SessionState = SS_MORE;
  } else if (single) {
    LineCount = 1;
    SessionState = SS_PROMPT;
  } else if (keyupper(CallerKey) == 'S') {
    LineCount = 1;
    compurgeout();
    SessionState = SS_MORE;
  }
  ++CurArea;
}

// The prompt of the mode, the cursor left where the input begins.
void showprompt() {
  const Prompt* prompt = &Prompts[0];
  for (const Prompt& p : Prompts) {
    prompt = &p;
    if (p.mode == 0 || (ModeFlags & p.mode) != 0) break;
  }
  InputMax = prompt->inputmax;
  dprintf("\r");
  const char* echocolour = sessioncolour(CLR_FORCE_BRIGHTWHITE, CLR_BLUE);
  const char* againcolour = sessioncolour(CLR_FORCE_BRIGHTWHITE, CLR_BLACK);
  const char* fieldcolour = sessioncolour(CLR_FORCE_BRIGHTWHITE, CLR_BLUE);
  const char* textcolour = sessioncolour(CLR_BRIGHTWHITE, CLR_BLACK);
  dprintf(prompt->format, sessionclreol(), textcolour, fieldcolour, againcolour, echocolour);
}

void stepprompt() {
  showprompt();
  InputLen = 0;
  SessionState = SS_EDIT;
}

void stepedit() {
  if (editable(CallerKey) && InputLen < InputMax) {
    InputLine[InputLen++] = static_cast<char>(CallerKey);
    dputc(CallerKey);
  } else if (CallerKey == KEY_BACKSPACE && InputLen > 0) {
    --InputLen;
    dprintf("\b \b");
  } else if (CallerKey == KEY_ENTER) {
    InputLine[InputLen] = '\0';
    dprintf("%s\n", sessioncolour(CLR_FORCE_BRIGHTWHITE, CLR_FORCE_BLACK));
    SessionState = SS_COMMAND;
  }
}

void stepwaitmore() {
  if (CallerKey == KEY_NONE) return;
  switch (keyupper(CallerKey)) {
    case 'C':
      NonStop = true;
      SessionState = SS_LIST;
      break;
    case KEY_ENTER:
    case 'Y':
      SessionState = SS_LIST;
      break;
    case 'N':
    case 'S':
      SessionState = SS_PROMPT;
      break;
    default:
      break;
  }
}

void badarea() { dprintf(CommandErrors[ERR_BADAREA], sessioncolour(CLR_RED, CLR_BLACK)); }

// The M= form: the number typed is the new last-read message number. The
// area is rescanned with the count that leaves messages L to T unread, so
// the stored value is L held to 1 ... T + 1.
void setlastread() {
  if (!areaaddressable(AreaNumber)) {
    badarea();
    return;
  }
  int64_t count = static_cast<int64_t>(countmsgs(AreaNumber)) - CmdValue + 1;
  if (count < 0) count = 0;
  if (count > INT32_MAX) count = INT32_MAX;
  rescanarea(AreaNumber, static_cast<int32_t>(count));
}

void stepcommand() {
  const char* rest = InputLine;
  while (*rest == ' ') ++rest;
  if (std::strchr(rest, '?') != nullptr) {
    SessionState = SS_LIST;
    return;
  }
  if (*rest == '\0') {
    SessionState = SS_END;
    SessionEnd = END_LEFT;
    return;
  }
  int16_t error = parsecommand(rest);
  if (error != ERR_NONE) {
    dprintf(CommandErrors[error], sessioncolour(CLR_RED, CLR_BLACK));
    SessionState = SS_PROMPT;
    return;
  }
  if (ModeFlags & MODE_CHANGEAREA) {
    if (allowed(CmdValue)) {
      AreaNumber = static_cast<int16_t>(CmdValue);
      logchoice(AreaNumber, InputLine);
      SessionState = SS_END;
      SessionEnd = END_CHOSEN;
    } else {
      SessionState = SS_PROMPT;
    }
  } else if (ModeFlags & MODE_AREA) {
    areapass();
    setlastread();
    SessionState = SS_PROMPT;
  } else {
    const uint16_t n = areacount();
    areapass();
    for (int a = 1; a <= n; ++a) {
      if (AreaRequest[a] >= 0 && AreaAllowed[a]) rescanarea(a, AreaRequest[a]);
    }
    SessionState = SS_PROMPT;
  }
}

// After the chat: its window leaves both screens and the session shows
// again what it was showing, so its next output does not land in the old
// frame. At a prompt that is the prompt with what was typed so far; a
// list goes on with its next area on the cleared window.
void afterchat() {
  char home[16];
  ansigoto(home, 1, 1);
  if (ansi()) {
    dprintf("%s%c[2J%s", sessioncolour(CLR_WHITE, CLR_BLACK), plat::ESC, home);
  } else {
    // No sequences for this caller: a fresh line there, while the local
    // screen is cleared all the same.
    lprintf("%s%c[2J%s", ansicolour(CLR_WHITE, CLR_BLACK), plat::ESC, home);
    computc('\r');
    computc('\n');
  }
  switch (SessionState) {
    case SS_EDIT:
      showprompt();
      dprintf("%.*s", InputLen, InputLine);
      break;
    case SS_WAITMORE:
      SessionState = SS_MORE;
      break;
    case SS_WAITENTER:
      SessionState = SS_ENDLIST;
      break;
    default:
      // The list, and the states that show themselves in their step.
      break;
  }
}

void hotkeys() {
  const bool remote = (IoState & IO_CARRIER) != 0;
  const int16_t local = remote ? SysopKey : CallerKey;
  if (local == KEY_NONE) return;
  switch (local) {
    case KEY_ALT_Q:
      SessionState = SS_END;
      SessionEnd = END_ALTQ;
      compurgein();
      break;
    case KEY_ALT_H:
      // The end-of-pass check sees the carrier go, and keeps this reason.
      SessionEnd = END_ALTH;
      comhangup();
      break;
    case KEY_ALT_C:
      // A chat may last long: the list goes on with fresh listings, and
      // with the files the host's names reach then.
      areapassend();
      Chatting = true;
      chat([] { sysoprows(true); }, [] { return restms(true); });
      Chatting = false;
      // A key no state acts on: the pass counts as active.
      CallerKey = 0;
      compurgein();
      afterchat();
      break;
    default:
      // The sysop types for the caller; the caller's key of this pass is
      // dropped.
      if (remote) CallerKey = SysopKey;
      break;
  }
}

void step() {
  switch (SessionState) {
    case SS_END:
      break;
    case SS_LIST:
      steplist();
      break;
    case SS_ENDLIST:
      dprintf("%s\rEnd of List  %s", promptcolourseq(), pressentertext());
      SessionState = SS_WAITENTER;
      break;
    case SS_WAITENTER:
      if (CallerKey == KEY_ENTER) {
        dprintf("\r                                      ");
        SessionState = SS_PROMPT;
      }
      break;
    case SS_PROMPT:
      stepprompt();
      break;
    case SS_EDIT:
      stepedit();
      break;
    case SS_MORE:
      dprintf("%s\rMore [Y/n], [c]ont : ", promptcolourseq());
      SessionState = SS_WAITMORE;
      break;
    case SS_WAITMORE:
      stepwaitmore();
      break;
    case SS_COMMAND:
      stepcommand();
      break;
    default:
      SessionState = SS_END;
      break;
  }
}

// The states whose step acts on the key of its pass. A pass in any other
// state (a prompt shown, a command carried out) takes no key, so what was
// typed ahead waits for the pass that acts on it, in the order typed. The
// list takes the keys typed while it runs: that is how an 'S' stops it.
bool takeskey() {
  switch (SessionState) {
    case SS_LIST:
    case SS_WAITENTER:
    case SS_EDIT:
    case SS_WAITMORE:
      return true;
    default:
      return false;
  }
}

bool waitingforkey() { return takeskey() && SessionState != SS_LIST; }

// The wait hook of the caller's line. Alt-H hangs up: the carrier goes and
// with it the wait. Alt-Q ends the door: the line is given up, so nothing
// more waits for it, and the lost carrier ends the session at the end of
// this pass whatever the step in progress sets. A rescan in progress still
// writes each of its areas with its report line on the local screen, as
// after any carrier lost mid-command: the caller's command is carried out
// whole, never cut between areas. The sysop's screen is drawn at each
// look, so it shows what the door has done while the caller holds it up.
bool servesysop() {
  sysoprows(Chatting);
  plat::console().flush();
  switch (dtakekey({KEY_ALT_Q, KEY_ALT_H})) {
    case KEY_ALT_Q:
      SessionState = SS_END;
      SessionEnd = END_ALTQ;
      return true;
    case KEY_ALT_H:
      SessionEnd = END_ALTH;
      comhangup();
      return false;
    default:
      return false;
  }
}

const char* goneword(plat::ConsoleGone why) {
  switch (why) {
    case plat::CG_EOF: return "eof";
    case plat::CG_ERROR: return "error";
    case plat::CG_HANGUP: return "hangup";
    case plat::CG_NONE: break;
  }
  return "unknown";
}

// The sysop's terminal went: the log says so, and the door goes on
// headless, which with nobody on the line is the end. Once a session.
void sysopgone(bool* there) {
  const plat::ConsoleGone why = plat::console().gone();
  if (!*there || why == plat::CG_NONE) return;
  *there = false;
  logheadless(goneword(why));
  if ((IoState & IO_CARRIER) != 0) return;
  SessionState = SS_END;
  if (SessionEnd == END_NONE) SessionEnd = END_CARRIER;
}

// The status line's next second is the hook's own time: a line that
// holds the door up does not hold its clock.
int sysopdue() { return statusms(); }

// The hook serves while the session runs, through its last drain.
struct SysopServed {
  SysopServed() { plat::setlinewait(servesysop, sysopdue); }
  ~SysopServed() { plat::setlinewait(nullptr); }
};

}  // namespace

const char* sessioncolour(int16_t foreground, int16_t background) {
  return ansi() ? ansicolour(foreground, background) : "";
}

const char* sessionclreol() { return ansi() ? ClrEolSeq : ""; }

void mailsession() {
  const SysopServed served;
  fillallowed();
  NonStop = (userattributes() & ATTR_PAUSE) == 0;
  CurArea = 1;
  SessionState = SS_LIST;
  bool sysopthere = plat::console().gone() == plat::CG_NONE;
  Chatting = false;

  while (SessionState != SS_END) {
    const bool polled = takeskey();
    SysopKey = CallerKey = KEY_NONE;
    if (polled) dgetkey(&SysopKey, &CallerKey);
    const bool keyed = SysopKey != KEY_NONE || CallerKey != KEY_NONE;
    hotkeys();
    step();
    endofpass();
    sysopgone(&sysopthere);
    sysoprows(false);
    // Directory listings, and the files followed, serve one rescan
    // command, or one run of the list up to its next stop, and no longer.
    if (SessionState != SS_LIST) areapassend();
    // Only a look that found nothing may rest: a pass that did not look
    // leaves what came meanwhile for the next.
    if (polled && !keyed && waitingforkey()) plat::waitinput(restms(false));
  }

  compurgein();
  comdeinit();
}
