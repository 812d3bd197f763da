#include "run/eventlog.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "hostdata/hostimages.h"
#include "platform/os/clock.h"
#include "platform/console/console.h"
#include "platform/os/files.h"
#include "platform/line/line.h"
#include "platform/process.h"
#include "run/logformat.h"
#include "run/runrecords.h"
#include "support/fatal.h"
#include "support/gfile.h"

namespace {

int Handle = -1;
std::string Fields;        // node=, user= and pid=, the same on every line
std::string LastCombName;  // LASTCOMB.BBS's full path
std::string Warning;       // a warning that waits for the session's end

void warn(const std::string& text) {
  if (plat::console().drawing()) {
    Warning = text;
    return;
  }
  plat::conout(text.c_str());
}

// Prints without asking drawing(), so it belongs at the session's end. Warning is emptied first,
// so a text is told once.
void tellwaiting() {
  if (Warning.empty()) return;
  const std::string text = std::move(Warning);
  Warning.clear();
  plat::conout(text.c_str());
}

// Harmless when repeated, since Handle goes back to -1.
void drop() {
  if (Handle >= 0) plat::files().close(Handle);
  Handle = -1;
}

void writeline(const std::string& event) {
  if (Handle < 0) return;
  const std::string line = isotime(plat::clock().wallclock()) + " " + Fields + " " + event + "\n";
  const int put = plat::files().write(Handle, line.data(), static_cast<unsigned>(line.size()));
  if (put == static_cast<int>(line.size())) return;
  // Less than the whole line without an error: the disk is full.
  const int error = put < 0 ? plat::files().error() : plat::DOSERR_SYSTEM + ENOSPC;
  warn("\nCould not write log file " + gshown(LogFile) + " : " + plat::errtext(error));
  drop();
}

// END_NONE leaves the switch and gives "unknown", so logend() has a word even when no reason was
// set.
const char* reasonword(EndReason reason) {
  switch (reason) {
    case END_LEFT: return "left";
    case END_CHOSEN: return "chosen";
    case END_CARRIER: return "hangup";
    case END_ALTH: return "alt-h";
    case END_ALTQ: return "alt-q";
    case END_INACTIVE: return "inactive";
    case END_STALLED: return "stalled";
    case END_FATAL: return "fatal";
    case END_NONE: break;
  }
  return "unknown";
}

// The message as the console shows it, less the newlines and bells that
// set it apart there.
std::string messagetext(const char* message) {
  // "\n\aNo file. \n" gives start 2 and end 10, hence "No file."; a message of newlines alone
  // gives an empty text.
  std::string text = message;
  size_t start = 0;
  while (start < text.size() && (text[start] == '\n' || text[start] == '\a')) ++start;
  size_t end = text.size();
  while (end > start && (text[end - 1] == '\n' || text[end - 1] == ' ')) --end;
  return text.substr(start, end - start);
}

// With the handle dropped here, a logend() that still follows writes no second end line.
void onfatal(const char* message) {
  SessionEnd = END_FATAL;
  writeline("end reason=fatal message=" + logquote(messagetext(message)));
  tellwaiting();
  drop();
}

}  // namespace

void logstart() {
  if (LogFile.empty()) return;
  // A lease on the log (a share's oplock) refuses the open while it is
  // broken: waited for as a host file's is, or the run would keep no undo.
  Handle = gtryopen(LogFile.c_str(), plat::ACC_APPEND, plat::SH_DENYNO, plat::PERM_READ | plat::PERM_WRITE);
  if (Handle < 0) {
    warn("\nCould not open log file " + gshown(LogFile) + " : " + plat::errtext(plat::files().error()));
    return;
  }
  const char* node = std::getenv("TASK");
  Fields = linefields(node ? node : "", userrecord(), plat::processid());
  LastCombName = LastCombFile != nullptr ? plat::files().fullname(LastCombFile->name) : "";
  const uint8_t port = portnumber();
  const std::string line = port == 0 ? "local" : plat::linename(static_cast<uint16_t>(port - 1));
  setfatalhook(onfatal);
  writeline("start port=" + std::to_string(port) + " line=" + logquote(line));
}

void logset(int area, uint16_t old, uint16_t value, int32_t pos, const char* cmd) {
  if (Handle < 0) return;  // a rescan sets many areas: no line built for nothing
  writeline(setfields(area, old, value, pos, LastCombName, cmd));
}

// The text is built before writeline() looks at Handle, so cmd must be a valid string even when no
// log is open.
void logchoice(int area, const char* cmd) {
  writeline("choose area=" + std::to_string(area) + " cmd=" + logquote(cmd));
}

void logreopen(const char* name) {
  if (Handle < 0) return;
  writeline("reopen file=" + logquote(plat::files().fullname(name)));
}

void logheadless(const char* reason) { writeline(std::string("headless reason=") + reason); }

void logwarning(const char* message) { writeline("warning message=" + logquote(messagetext(message))); }

// The order matters: logclose() clears both Fields, which the end line needs, and Warning, which
// must be told first.
void logend() {
  writeline(std::string("end reason=") + reasonword(SessionEnd));
  tellwaiting();
  logclose();
}

// Unhooks onfatal() too, and discards a warning still waiting.
void logclose() {
  drop();
  setfatalhook(nullptr);
  Fields.clear();
  LastCombName.clear();
  Warning.clear();
}
