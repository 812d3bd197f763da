// The sysop's rows below the text window. See sysoprows.h.
//
// The status line reads, left to right: the node (TASK), the caller's
// record number, the caller's line, the time on line (minutes:seconds
// since the door started) and the seconds left before the inactivity
// time-out ("--" where none applies: a local session, or the chat, which
// makes no checks); the hot keys stand at the right edge.
#include "session/sysoprows.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "door/comport.h"
#include "hostdata/hostimages.h"
#include "platform/os/clock.h"
#include "platform/console/console.h"
#include "run/runrecords.h"
#include "session/checks.h"

namespace {

constexpr uint8_t STATUS_ATTR = 0x70;  // black on light grey
constexpr uint8_t NOTICE_ATTR = 0x0E;  // yellow on black
constexpr size_t KEYS_LENGTH = sizeof STATUS_KEYS - 1;
// The fields end at least one blank before the keys.
constexpr size_t FIELDS_ROOM = plat::CONSOLE_COLUMNS - KEYS_LENGTH - 1;
constexpr char CUT_MARK[] = "...";
constexpr size_t CUT_MARK_LENGTH = sizeof CUT_MARK - 1;

int64_t StatusSecond = -1;  // the second last drawn; -1 before the first
unsigned HighKeysSeen = 0;
bool NoticeShown = false;

int64_t second(uint32_t ticks) { return static_cast<int64_t>(ticks / plat::TICKS_PER_SECOND); }

// The seconds left as the end-of-pass check will count them, never below 0.
std::string secondsleft(bool chatting, int64_t now) {
  if (chatting || (IoState & IO_CARRIER) == 0) return "--";
  int64_t left = InactivityTimeOut - (now - LastKeySecond);
  return std::to_string(left < 0 ? 0 : left) + "s";
}

// A line name too long for its room keeps its kind ("telnet tty ", the
// words before the path) and both ends of the path, the device's own name
// among them; the middle gives way to CUT_MARK. A room too small for that
// keeps what it can from the start, the kind first.
std::string shortline(const std::string& name, size_t room) {
  if (name.size() <= room) return name;
  const size_t slash = name.find('/');
  const size_t blank = slash == std::string::npos ? std::string::npos : name.rfind(' ', slash);
  const size_t kind = blank == std::string::npos ? 0 : blank + 1;
  if (room < kind + CUT_MARK_LENGTH + 2) return name.substr(0, room);
  const size_t keep = room - kind - CUT_MARK_LENGTH;
  const size_t front = keep / 2;
  const size_t back = keep - front;
  return name.substr(0, kind + front) + CUT_MARK + name.substr(name.size() - back);
}

}  // namespace

std::string statustext(bool chatting) {
  const int64_t now = second(plat::clock().ticks());
  const char* node = std::getenv("TASK");
  char online[24];
  std::snprintf(online, sizeof online, "%lld:%02lld", static_cast<long long>(now / 60),
                static_cast<long long>(now % 60));
  const std::string head =
      "Node " + std::string(node != nullptr ? node : "") + " User " + std::to_string(userrecord()) + " ";
  const std::string tail = std::string(" ") + online + " " + secondsleft(chatting, now);
  const size_t fixed = head.size() + tail.size();
  std::string text = head + shortline(comlinename(), fixed < FIELDS_ROOM ? FIELDS_ROOM - fixed : 0) + tail;
  text.resize(FIELDS_ROOM, ' ');
  text.append(plat::CONSOLE_COLUMNS - FIELDS_ROOM - KEYS_LENGTH, ' ');
  return text + STATUS_KEYS;
}

int64_t statussecond() { return StatusSecond; }

bool statusdue(uint32_t now) { return StatusLine != 0 && second(now) > StatusSecond; }

void sysoprows(bool chatting) {
  plat::Console& screen = plat::console();
  const unsigned high = screen.highkeys();
  if (!chatting && high > HighKeysSeen && !NoticeShown) {
    screen.putrow(screen.rows(), ALT_NOTICE, NOTICE_ATTR);
    NoticeShown = true;
  }
  HighKeysSeen = high;

  if (StatusLine == 0) return;
  const int64_t now = second(plat::clock().ticks());
  if (now == StatusSecond) return;
  StatusSecond = now;
  screen.putrow(screen.rows() - 1, statustext(chatting).c_str(), STATUS_ATTR);
}

void sysoprowsreset() {
  StatusSecond = -1;
  HighKeysSeen = 0;
  NoticeShown = false;
}
