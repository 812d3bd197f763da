// The undo runs through the door's own file access: the same shared open of
// LASTCOMB.BBS, the same two-byte locks with their retries. Each value is
// read, compared and written back under one lock, so a node that stores a
// value meanwhile either comes before (and its value is left alone) or
// after (and overwrites ours).
#include "restore/restore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "hostdata/hostimages.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "run/logformat.h"
#include "session/areas.h"
#include "support/gfile.h"

namespace restore {

namespace {

constexpr int32_t VALUE_BYTES = 2;
constexpr size_t TIME_BYTES = 20;  // 2026-12-23T23:59:01Z
constexpr uint64_t MAX_VALUE = 65535;
constexpr uint64_t MAX_PID = 2147483647;

// A number as the door writes one: digits, no leading zero, at most limit.
bool decimal(const std::string* text, uint64_t limit, uint64_t* out) {
  if (text == nullptr || text->empty() || text->size() > 10) return false;
  if (text->size() > 1 && (*text)[0] == '0') return false;
  uint64_t v = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > limit) return false;
  *out = v;
  return true;
}

std::string withoutz(const std::string& time) {
  return !time.empty() && time.back() == 'Z' ? time.substr(0, time.size() - 1) : time;
}

std::string shown(const std::string* text) { return text == nullptr ? "-" : logescape(*text); }

bool hascontrol(const std::string* text) {
  if (text == nullptr) return false;
  for (const char c : *text)
    if (controlbyte(static_cast<unsigned char>(c))) return true;
  return false;
}

// The log a line at a time. Of a line longer than LINE_MAX_BYTES only the
// front is kept, so one huge line costs no more memory than a short one.
class LineReader {
public:
  explicit LineReader(int handle) : handle_(handle) {}

  // The next line without its line feed; false at the end of the log or
  // on a read error (failed() tells).
  bool next(std::string* line, bool* ended, bool* toolong) {
    line->clear();
    *ended = false;
    *toolong = false;
    bool any = false;
    for (;;) {
      if (at_ == have_ && !fill()) return any;
      any = true;
      const char* start = buffer_ + at_;
      const void* lf = std::memchr(start, '\n', have_ - at_);
      const size_t n = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - start) : have_ - at_;
      const size_t room = LINE_MAX_BYTES + 1 - std::min(line->size(), LINE_MAX_BYTES + 1);
      line->append(start, std::min(n, room));
      if (line->size() > LINE_MAX_BYTES) *toolong = true;
      at_ += n;
      if (lf != nullptr) {
        ++at_;
        *ended = true;
        return true;
      }
    }
  }

  bool failed() const { return failed_; }

private:
  bool fill() {
    const int got = plat::files().read(handle_, buffer_, sizeof buffer_);
    if (got < 0) failed_ = true;
    at_ = 0;
    have_ = got > 0 ? static_cast<size_t>(got) : 0;
    return have_ > 0;
  }

  int handle_;
  char buffer_[65536];
  size_t at_ = 0, have_ = 0;
  bool failed_ = false;
};

// The record a line holds. A line cut short by a full disk has the next
// one glued to it, and the two may even read as one line of odd fields;
// so where a record also begins further on, at a time stamp, the line is
// taken from there (the first such place). *at tells where it was found.
bool record(const std::string& text, LogLine* out, size_t* at) {
  const std::string_view view(text);
  for (size_t p = 1; p + TIME_BYTES < text.size(); ++p) {
    if (!logtime(view.substr(p, TIME_BYTES)) || text[p + TIME_BYTES] != ' ') continue;
    if (logparse(text.substr(p), out)) {
      *at = p;
      return true;
    }
  }
  *at = 0;
  return logtime(view.substr(0, TIME_BYTES)) && logparse(text, out);
}

// Why a physical line of the log cannot be read as it stands; empty when
// it can.
const char* unreadable(const std::string& text, bool ended, bool toolong) {
  if (!ended) return "no line end (cut short, or still being written)";
  if (toolong) return "longer than 8192 bytes";
  if (!text.empty() && text.back() == '\r') return "a CR before its line end";
  return "";
}

// The host's LASTCOMB.BBS, found as the door finds it.
struct Host {
  std::string lastcomb;  // as the door names it
  std::string full;      // its full path, as the log's lines give it
  int areas = 0;         // the areas with a place: 1 to this
};

void loadimage(const std::string& name, uint8_t* image, size_t size) {
  CheckedFile* file = gopen(name.c_str(), plat::ACC_READ, plat::SH_DENYWR, plat::PERM_READ);
  gread(file, image, static_cast<uint16_t>(size));
  gclose(file);
}

bool unmapped(const char* what, const std::string& path, std::string* why) {
  const char letter = plat::unmappeddrive(path);
  if (letter == 0) return false;
  *why = std::string("Drive ") + letter + ": of " + what + "=" + path + " is not mapped: set KELDRAN_DRIVE_" + letter;
  return true;
}

bool findhost(Host* host, std::string* why) {
  const char* hbx = std::getenv("HBX");
  if (hbx == nullptr || *hbx == '\0') {
    *why = "Cannot find HBX= environment variable";
    return false;
  }
  if (unmapped("HBX", hbx, why)) return false;
  std::string hostdir = hbx;
  if (hostdir.back() != '\\' && hostdir.back() != '/') hostdir += hostdir.find('\\') != std::string::npos ? '\\' : '/';
  const plat::PathParts dir = plat::splitpath(hostdir);
  const char* task = std::getenv("TASK");
  const std::string node = task != nullptr ? task : "1";
  const std::string nodeext = node.empty() ? std::string() : "." + node;

  uint64_t size = 0;
  std::string config = plat::makepath(dir.drive, dir.dir, "CONFIG", nodeext);
  if (!plat::findfile(config, &size)) {
    config = plat::makepath(dir.drive, dir.dir, "CONFIG", ".HBX");
    if (!plat::findfile(config, &size)) {
      *why = "Cannot open harbex config file: no CONFIG" + nodeext + " or CONFIG.HBX in " + hostdir;
      return false;
    }
  }
  loadimage(config, HostConfig, HOSTCONFIG_SIZE);
  pstrtoc(HostConfig + HC_LASTCOMBPATH, HC_LASTCOMBPATH_ROOM);
  pstrtoc(HostConfig + HC_VERSIONTEXT, HC_VERSIONTEXT_ROOM);
  if (std::strcmp(versiontext(), "1.02") != 0) {
    *why = "This program requires Harbex v1.02: " + config + " is of version " + versiontext();
    return false;
  }
  if (unmapped("LastCombPath", lastcombpath(), why)) return false;
  loadimage(plat::makepath(dir.drive, dir.dir, "CONSTANT", ".HBX"), HostConstants, HOSTCONSTANTS_SIZE);

  const plat::PathParts lastcomb = plat::splitpath(lastcombpath());
  host->lastcomb = plat::makepath(lastcomb.drive, lastcomb.dir, "LASTCOMB", ".BBS");
  if (!plat::findfile(host->lastcomb, &size)) {
    *why = "Cannot find the host's LASTCOMB.BBS: " + host->lastcomb;
    return false;
  }
  host->full = plat::fullpath(host->lastcomb);
  host->areas = areacount();
  while (host->areas > 0 && !areaaddressable(host->areas)) --host->areas;
  return true;
}

// One set line of the caller, as the table shows it.
struct Row {
  size_t line = 0;  // its line in the log
  std::string time, node, area, old, value;  // shown escaped
  std::string refusal;  // why the line is passed over; empty for a change to undo
  uint16_t a = 0, o = 0, v = 0;
  int32_t pos = 0;
};

// Whether a set line is byte for byte the one the door writes for its
// values: no other field, no other spelling of a number, no control byte
// in its texts (the caller's command and TASK hold none).
bool asthedoorwrites(const LogLine& l, const std::string& text, uint16_t user, uint16_t area, uint16_t old,
                     uint16_t value, int32_t pos) {
  const std::string* node = l.field("node");
  const std::string* lastcomb = l.field("lastcomb");
  const std::string* cmd = l.field("cmd");
  uint64_t pid = 0;
  if (node == nullptr || lastcomb == nullptr || cmd == nullptr || hascontrol(node) || hascontrol(cmd) ||
      !decimal(l.field("pid"), MAX_PID, &pid))
    return false;
  return text == l.time + " " + linefields(*node, user, static_cast<long>(pid)) + " " +
                     setfields(area, old, value, pos, *lastcomb, *cmd);
}

// Checks a set line of the caller against the host; the row it makes.
Row check(const LogLine& l, const std::string& text, size_t line, uint16_t user, const Host& host) {
  Row row;
  row.line = line;
  row.time = l.time;
  row.node = shown(l.field("node"));
  row.area = shown(l.field("area"));
  row.old = shown(l.field("old"));
  row.value = shown(l.field("new"));
  const std::string* lastcomb = l.field("lastcomb");
  uint64_t a = 0, o = 0, v = 0, pos = 0;
  const std::string at = "line " + std::to_string(line) + ": ";
  if (lastcomb == nullptr || *lastcomb != host.full) {
    row.refusal = at + "another file, \"" + shown(lastcomb) + "\"";
  } else if (!decimal(l.field("area"), MAX_VALUE, &a) || a < 1 || static_cast<int>(a) > host.areas) {
    row.refusal = at + "no area " + row.area + " (the host's areas are 1 to " + std::to_string(host.areas) + ")";
  } else if (!decimal(l.field("old"), MAX_VALUE, &o) || !decimal(l.field("new"), MAX_VALUE, &v)) {
    row.refusal = at + "old or new is not a 16-bit number";
  } else if (const int32_t place = lastreadat(static_cast<int>(a), user);
             !decimal(l.field("pos"), INT32_MAX, &pos) || static_cast<int64_t>(pos) != place) {
    row.refusal = at + "pos=" + shown(l.field("pos")) + " is not the place of area " + std::to_string(a) +
                  " of caller record " + std::to_string(user) + " (" + std::to_string(place) + ")";
  } else if (!asthedoorwrites(l, text, user, static_cast<uint16_t>(a), static_cast<uint16_t>(o),
                              static_cast<uint16_t>(v), static_cast<int32_t>(pos))) {
    row.refusal = at + "not as the door writes it";
  } else {
    row.a = static_cast<uint16_t>(a);
    row.o = static_cast<uint16_t>(o);
    row.v = static_cast<uint16_t>(v);
    row.pos = static_cast<int32_t>(pos);
  }
  return row;
}

// What a log holds for the caller: the rows in the log's order, and the
// lines it could not read.
struct Reading {
  std::vector<Row> rows;
  size_t unread = 0;
  bool failed = false;
};

void notread(Reading* r, size_t line, const char* why) {
  ++r->unread;
  std::printf("line %zu of the log not read: %s\n", line, why);
  std::fflush(stdout);
}

Reading readlog(int handle, uint16_t user, const std::string& since, const Host& host) {
  Reading r;
  LineReader reader(handle);
  const std::string from = withoutz(since);
  std::string text;
  bool ended = false, toolong = false;
  for (size_t line = 1; reader.next(&text, &ended, &toolong); ++line) {
    const char* why = unreadable(text, ended, toolong);
    LogLine l;
    size_t at = 0;
    if (*why != '\0') {
      notread(&r, line, why);
      continue;
    }
    if (!record(text, &l, &at)) {
      notread(&r, line, "not in the log's format");
      continue;
    }
    if (at > 0) notread(&r, line, "cut short, and the line glued to it was read on its own");
    if (l.event != "set") continue;
    uint64_t u = 0;
    if (!decimal(l.field("user"), MAX_VALUE, &u)) {
      notread(&r, line, "a set line without a caller record");
      continue;
    }
    if (u != user || (!from.empty() && withoutz(l.time) < from)) continue;
    r.rows.push_back(check(l, at == 0 ? text : text.substr(at), line, user, host));
  }
  r.failed = reader.failed();
  return r;
}

struct Tally {
  int restored = 0, already = 0, left = 0;
};

void printrow(const Row& row, const std::string& now, const std::string& result) {
  std::printf("%-20s  %-5s %5s %6s %6s %6s  %s\n", row.time.c_str(), row.node.c_str(), row.area.c_str(),
              row.old.c_str(), row.value.c_str(), now.c_str(), result.c_str());
  // Each row as it is done: the table is true after a kill or a fault.
  std::fflush(stdout);
}

// Undoes the rows newest first. A value back at a change's old value, or at
// the old value of an earlier change of the same place (an undo done
// before), counts as done.
void undo(const std::vector<Row>& rows, CheckedFile* file, bool dryrun, Tally* tally) {
  std::map<int32_t, std::map<uint16_t, size_t>> firstold;  // place -> old value -> first row
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].refusal.empty()) firstold[rows[i].pos].emplace(rows[i].o, i);
  std::map<int32_t, uint16_t> planned;  // a dry run goes on from what it would have put back
  for (size_t i = rows.size(); i-- > 0;) {
    const Row& row = rows[i];
    if (!row.refusal.empty()) {
      ++tally->left;
      printrow(row, "-", "left alone: " + row.refusal);
      continue;
    }
    uint8_t bytes[VALUE_BYTES] = {0, 0};
    glock(file, row.pos, VALUE_BYTES);
    gseek(file, row.pos);
    const uint16_t got = gread(file, bytes, VALUE_BYTES);
    std::string now = "-", result;
    if (got < VALUE_BYTES) {
      ++tally->left;
      result = "left alone: no value there";
    } else {
      uint16_t value = rd16(bytes, 0);
      if (auto p = planned.find(row.pos); dryrun && p != planned.end()) value = p->second;
      now = std::to_string(value);
      const auto& olds = firstold[row.pos];
      const auto back = olds.find(value);
      if (value == row.o || (value != row.v && back != olds.end() && back->second <= i)) {
        ++tally->already;
        result = "already restored";
      } else if (value != row.v) {
        ++tally->left;
        result = "left alone: changed since";
      } else {
        ++tally->restored;
        planned[row.pos] = row.o;
        result = dryrun ? "would restore" : "restored";
        if (!dryrun) {
          uint8_t old[VALUE_BYTES];
          wr16(old, 0, row.o);
          gseek(file, row.pos);
          gwrite(file, old, VALUE_BYTES);
        }
      }
    }
    gunlock(file, row.pos, VALUE_BYTES);
    printrow(row, now, result);
  }
}

void summary(const Tally& t, bool dryrun) {
  const std::string already = t.already > 0 ? std::to_string(t.already) + " already restored, " : "";
  if (dryrun)
    std::printf("Dry run: %d would be restored, %s%d left alone; nothing was changed.\n", t.restored,
                already.c_str(), t.left);
  else
    std::printf("%d restored, %s%d left alone.\n", t.restored, already.c_str(), t.left);
}

}  // namespace

bool validsince(const std::string& since) {
  const std::string t = withoutz(since);
  const std::string form = "dddd-dd-ddTdd:dd:dd";
  // A whole date, then whole fields of the time.
  if (t.size() != 10 && t.size() != 13 && t.size() != 16 && t.size() != 19) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    const bool digit = t[i] >= '0' && t[i] <= '9';
    if (form[i] == 'd' ? !digit : t[i] != form[i]) return false;
  }
  return true;
}

int run(const Options& options) {
  Host host;
  std::string why;
  if (!findhost(&host, &why)) {
    std::fprintf(stderr, "keldran-restore: %s\n", logescape(why).c_str());
    return EXIT_USAGE;
  }
  const std::string logname = logescape(options.logfile);
  plat::FileServices& f = plat::files();
  const int handle = f.open(options.logfile.c_str(), plat::ACC_READ, plat::SH_DENYNO, plat::PERM_READ);
  if (handle < 0) {
    std::fprintf(stderr, "keldran-restore: cannot read %s: %s", logname.c_str(), plat::errtext(f.error()));
    return EXIT_USAGE;
  }
  const Reading log = readlog(handle, options.user, options.since, host);
  const int error = f.error();
  f.close(handle);
  if (log.failed) {
    std::fprintf(stderr, "keldran-restore: cannot read %s: %s", logname.c_str(), plat::errtext(error));
    return EXIT_USAGE;
  }

  Tally tally;
  if (log.rows.empty()) {
    std::printf("No change of caller record %u in %s%s%s.\n", options.user, logname.c_str(),
                options.since.empty() ? "" : " since ", options.since.c_str());
  } else {
    std::printf("%-20s  %-5s %5s %6s %6s %6s  %s\n", "time", "node", "area", "old", "new", "now", "result");
    CheckedFile* file = options.dryrun ? gopen(host.lastcomb.c_str(), plat::ACC_READ, plat::SH_DENYNO, plat::PERM_READ)
                                       : gopen(host.lastcomb.c_str(), plat::ACC_READWRITE, plat::SH_DENYNO,
                                               plat::PERM_READ | plat::PERM_WRITE);
    undo(log.rows, file, options.dryrun, &tally);
    gclose(file);
    summary(tally, options.dryrun);
  }
  if (log.unread > 0)
    std::printf("%zu line%s of the log could not be read.\n", log.unread, log.unread == 1 ? "" : "s");
  return tally.left == 0 && log.unread == 0 ? EXIT_DONE : EXIT_LEFT;
}

}  // namespace restore
