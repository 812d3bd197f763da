// The undo runs through the door's own file access: the same shared open of
// LASTCOMB.BBS, the same two-byte locks with their retries. Each value is
// read, compared and written back under one lock, so a node that stores a
// value meanwhile either comes before (and its value is left alone) or
// after (and overwrites ours).
#include "restore/restore.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

#include "hostdata/hostimages.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "run/logformat.h"
#include "session/areas.h"
#include "support/fatal.h"
#include "support/gfile.h"

namespace restore {

namespace {

constexpr int32_t VALUE_BYTES = 2;
constexpr size_t TIME_BYTES = 20;  // 2026-12-23T23:59:01Z
constexpr uint64_t MAX_VALUE = 65535;
constexpr uint64_t MAX_PID = 2147483647;

// A number as the door writes one: digits, no leading zero, at most limit.
bool logdecimal(const std::string* text, uint64_t limit, uint64_t* out) {
  if (text == nullptr || (text->size() > 1 && (*text)[0] == '0')) return false;
  return decimal(*text, 10, limit, out);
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
  int error() const { return error_; }
  uint64_t size() const { return size_; }  // the bytes read so far

private:
  bool fill() {
    const int got = plat::files().read(handle_, buffer_, sizeof buffer_);
    if (got < 0) failed_ = true, error_ = plat::files().error();
    at_ = 0;
    have_ = got > 0 ? static_cast<size_t>(got) : 0;
    size_ += have_;
    return have_ > 0;
  }

  int handle_;
  char buffer_[65536];
  size_t at_ = 0, have_ = 0;
  uint64_t size_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

// The same lines from the last to the first, over the first size bytes of
// the log (what the forward pass read, whatever nodes have added since),
// so the newest change comes first without the log held in memory. Of a
// line longer than LINE_MAX_BYTES only its end is kept.
class BackwardReader {
public:
  BackwardReader(int handle, uint64_t size) : handle_(handle), end_(size) {}

  bool previous(std::string* line, bool* ended, bool* toolong) {
    line->clear();
    *toolong = false;
    if (end_ == 0 || failed_) return false;
    uint64_t stop = end_;
    // Only the last piece of the log may lack its line feed.
    *ended = !first_ || byteat(end_ - 1) == '\n';
    if (*ended) --stop;
    first_ = false;
    uint64_t start = stop;
    while (start > 0 && byteat(start - 1) != '\n') {
      --start;
      if (line->size() <= LINE_MAX_BYTES) line->push_back(byteat(start));
    }
    std::reverse(line->begin(), line->end());
    *toolong = stop - start > LINE_MAX_BYTES;
    end_ = start;
    return !failed_;
  }

  bool failed() const { return failed_; }
  int error() const { return error_; }

private:
  char byteat(uint64_t at) {
    if (at < from_ || at >= from_ + have_) {
      from_ = at + 1 >= sizeof buffer_ ? at + 1 - sizeof buffer_ : 0;
      plat::FileServices& f = plat::files();
      const int got = f.seek(handle_, static_cast<int64_t>(from_)) < 0 ? -1 : f.read(handle_, buffer_, sizeof buffer_);
      have_ = got > 0 ? static_cast<size_t>(got) : 0;
      if (at >= from_ + have_) {
        // The log cannot be read, or was cut shorter meanwhile.
        failed_ = true;
        error_ = got < 0 ? f.error() : plat::DOSERR_SYSTEM + EIO;
        return '\n';
      }
    }
    return buffer_[at - from_];
  }

  int handle_;
  uint64_t end_;
  bool first_ = true;
  char buffer_[65536];
  uint64_t from_ = 0;
  size_t have_ = 0;
  bool failed_ = false;
  int error_ = 0;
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
  static const std::string longer = "longer than " + std::to_string(LINE_MAX_BYTES) + " bytes";
  if (toolong) return longer.c_str();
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
      !logdecimal(l.field("pid"), MAX_PID, &pid))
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
  } else if (!logdecimal(l.field("area"), MAX_VALUE, &a) || a < 1 || static_cast<int>(a) > host.areas) {
    row.refusal = at + "no area " + row.area + " (the host's areas are 1 to " + std::to_string(host.areas) + ")";
  } else if (!logdecimal(l.field("old"), MAX_VALUE, &o) || !logdecimal(l.field("new"), MAX_VALUE, &v)) {
    row.refusal = at + "old or new is not a 16-bit number";
  } else if (const int32_t place = lastreadat(static_cast<int>(a), user);
             !logdecimal(l.field("pos"), INT32_MAX, &pos) || static_cast<int64_t>(pos) != place) {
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

// What a physical line of the log holds: a record from *at, and the
// reason the line is reported (nullptr when it is not). False when it
// holds no record.
bool take(const std::string& text, bool ended, bool toolong, LogLine* l, size_t* at, const char** why) {
  *why = unreadable(text, ended, toolong);
  if (**why != '\0') return false;
  if (!record(text, l, at)) {
    *why = "not in the log's format";
    return false;
  }
  *why = *at > 0 ? "cut short, and the line glued to it was read on its own" : nullptr;
  return true;
}

// What the run is after: the set lines of one caller since a time.
struct Wanted {
  uint16_t user;
  std::string from;  // the time without its Z; empty: from the start
  const Host& host;
};

// The row of a line that holds a set line of the caller since the time;
// false for any other line. *why tells when the line is reported.
bool callersrow(const std::string& text, bool ended, bool toolong, size_t line, const Wanted& w, Row* row,
                const char** why) {
  LogLine l;
  size_t at = 0;
  if (!take(text, ended, toolong, &l, &at, why) || l.event != "set") return false;
  uint64_t u = 0;
  if (!logdecimal(l.field("user"), MAX_VALUE, &u)) {
    *why = "a set line without a caller record";
    return false;
  }
  if (u != w.user || (!w.from.empty() && withoutz(l.time) < w.from)) return false;
  *row = check(l, at == 0 ? text : text.substr(at), line, w.user, w.host);
  return true;
}

// A value of the caller's record, as a hint read without its lock (a node
// that holds the lock then stops nothing yet); false past the file's end.
bool peekvalue(CheckedFile* file, int32_t pos, uint16_t* value) {
  uint8_t bytes[VALUE_BYTES] = {0, 0};
  gseek(file, pos);
  const uint16_t got = gread(file, bytes, VALUE_BYTES);
  *value = rd16(bytes, 0);
  return got == VALUE_BYTES;
}

// One place of the caller's record, as the first pass found it: the value
// there then, and the first change that started from that value. A value
// found there again under the lock has had every change from that one on
// undone already, however the hint was read.
struct Place {
  bool found = false;     // the file holds the value
  uint16_t start = 0;
  size_t backto = SIZE_MAX;  // the line of that first change
};

// The first pass, from the first line to the last: every line that cannot
// be read is reported, and each place of the caller's changes noted.
struct Survey {
  size_t lines = 0, unread = 0, rows = 0;
  uint64_t size = 0;
  int error = 0;  // the log could not be read: nothing was done
  std::map<int32_t, Place> places;  // at most the N places of one record
};

Survey survey(int handle, const Wanted& w, CheckedFile* file) {
  Survey sv;
  LineReader reader(handle);
  // A value back before a change that --since leaves out is back all the same.
  const Wanted all{w.user, "", w.host};
  std::string text;
  bool ended = false, toolong = false;
  Row row;
  const char* why = nullptr;
  while (reader.next(&text, &ended, &toolong)) {
    const size_t line = ++sv.lines;
    const bool ours = callersrow(text, ended, toolong, line, all, &row, &why);
    if (why != nullptr) {
      ++sv.unread;
      std::printf("line %zu of the log not read: %s\n", line, why);
      std::fflush(stdout);
    }
    if (!ours) continue;
    if (w.from.empty() || withoutz(row.time) >= w.from) ++sv.rows;
    if (!row.refusal.empty()) continue;
    auto [it, fresh] = sv.places.try_emplace(row.pos);
    Place& place = it->second;
    if (fresh) place.found = peekvalue(file, row.pos, &place.start);
    if (place.found && row.o == place.start && place.backto == SIZE_MAX) place.backto = line;
  }
  sv.size = reader.size();
  sv.error = reader.failed() ? reader.error() : 0;
  return sv;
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

// Undoes one change, under the lock of its two bytes.
void undoone(const Row& row, CheckedFile* file, bool dryrun, const Place& place,
             std::map<int32_t, uint16_t>& planned, Tally* tally) {
  if (!row.refusal.empty()) {
    ++tally->left;
    printrow(row, "-", "left alone: " + row.refusal);
    return;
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
    // A dry run goes on from what the run would have put back.
    if (auto p = planned.find(row.pos); dryrun && p != planned.end()) value = p->second;
    now = std::to_string(value);
    const bool backbefore = place.found && value == place.start && place.backto <= row.line;
    if (value == row.o || (value != row.v && backbefore)) {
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

// The second pass, from the last line to the first: each change of the
// caller undone, the newest first. Returns the error of a log that could
// not be read again, else 0.
int undo(int handle, const Survey& sv, const Wanted& w, CheckedFile* file, bool dryrun, Tally* tally) {
  BackwardReader reader(handle, sv.size);
  std::map<int32_t, uint16_t> planned;
  const Place none;
  std::string text;
  bool ended = false, toolong = false;
  Row row;
  const char* why = nullptr;
  for (size_t line = sv.lines; reader.previous(&text, &ended, &toolong); --line) {
    if (!callersrow(text, ended, toolong, line, w, &row, &why)) continue;
    const auto place = sv.places.find(row.pos);
    undoone(row, file, dryrun, place != sv.places.end() ? place->second : none, planned, tally);
  }
  return reader.failed() ? reader.error() : 0;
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

bool decimal(std::string_view text, size_t maxdigits, uint64_t limit, uint64_t* out) {
  if (text.empty() || text.size() > maxdigits) return false;
  uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > limit) return false;
  *out = v;
  return true;
}

// Accepts a date alone or with hours, minutes and seconds added in turn: 10, 13, 16 or 19
// characters once a closing Z is off. The length test also keeps the index inside form.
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
  CheckedFile* file = options.dryrun ? gopen(host.lastcomb.c_str(), plat::ACC_READ, plat::SH_DENYNO, plat::PERM_READ)
                                     : gopen(host.lastcomb.c_str(), plat::ACC_READWRITE, plat::SH_DENYNO,
                                             plat::PERM_READ | plat::PERM_WRITE);
  const Wanted wanted{options.user, withoutz(options.since), host};
  const Survey sv = survey(handle, wanted, file);
  if (sv.error != 0) {
    std::fprintf(stderr, "keldran-restore: cannot read %s: %s", logname.c_str(), plat::errtext(sv.error));
    return EXIT_USAGE;
  }
  Tally tally;
  if (sv.rows == 0) {
    std::printf("No change of caller record %u in %s%s%s.\n", options.user, logname.c_str(),
                options.since.empty() ? "" : " since ", options.since.c_str());
  } else {
    std::printf("%-20s  %-5s %5s %6s %6s %6s  %s\n", "time", "node", "area", "old", "new", "now", "result");
    if (const int error = undo(handle, sv, wanted, file, options.dryrun, &tally); error != 0) {
      // Some rows may be done: a fault, like one in LASTCOMB.BBS.
      std::fflush(stdout);
      std::fprintf(stderr, "keldran-restore: cannot read %s again: %s", logname.c_str(), plat::errtext(error));
      return EXIT_LEFT;
    }
    summary(tally, options.dryrun);
  }
  f.close(handle);
  gclose(file);
  if (sv.unread > 0) std::printf("%zu line%s of the log could not be read.\n", sv.unread, sv.unread == 1 ? "" : "s");
  return tally.left == 0 && sv.unread == 0 ? EXIT_DONE : EXIT_LEFT;
}

}  // namespace restore
