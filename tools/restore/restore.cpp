// The undo runs through the door's own file access: the same shared open of
// LASTCOMB.BBS, the same two-byte locks with their retries. Each value is
// read, compared and written back under one lock, so a node that stores a
// value meanwhile either comes before (and its value is left alone) or
// after (and overwrites ours).
#include "restore/restore.h"

#include <cstdio>
#include <map>
#include <utility>

#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "run/logformat.h"
#include "support/gfile.h"

namespace restore {

namespace {

constexpr int32_t VALUE_BYTES = 2;

// A field of the log that holds a number; ten digits hold any it logs.
bool number(const std::string* text, uint64_t limit, uint64_t* out) {
  return text != nullptr && decimal(*text, 10, limit, out);
}

std::string withoutz(const std::string& time) {
  return !time.empty() && time.back() == 'Z' ? time.substr(0, time.size() - 1) : time;
}

bool readwhole(const std::string& name, std::string* text) {
  plat::FileServices& f = plat::files();
  const int handle = f.open(name.c_str(), plat::ACC_READ, plat::SH_DENYNO, plat::PERM_READ);
  if (handle < 0) return false;
  char buffer[65536];
  int got;
  while ((got = f.read(handle, buffer, sizeof buffer)) > 0) text->append(buffer, static_cast<size_t>(got));
  f.close(handle);
  return got == 0;
}

// What became of one change.
struct Outcome {
  std::string now;     // the value found, or "-"
  std::string result;
  bool restored = false;
};

// The LASTCOMB.BBS files met so far, each opened once.
class Files {
public:
  explicit Files(bool dryrun) : dryrun_(dryrun) {}
  ~Files() {
    for (auto& [name, file] : open_)
      if (file != nullptr) gclose(file);
  }
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // nullptr when the file is not there.
  CheckedFile* get(const std::string& name) {
    auto it = open_.find(name);
    if (it != open_.end()) return it->second;
    CheckedFile* file = nullptr;
    uint64_t size = 0;
    if (plat::findfile(name, &size)) {
      file = dryrun_ ? gopen(name.c_str(), plat::ACC_READ, plat::SH_DENYNO, plat::PERM_READ)
                     : gopen(name.c_str(), plat::ACC_READWRITE, plat::SH_DENYNO,
                             plat::PERM_READ | plat::PERM_WRITE);
    }
    open_[name] = file;
    return file;
  }

private:
  bool dryrun_;
  std::map<std::string, CheckedFile*> open_;
};

Outcome undo(const Change& c, Files& files, bool dryrun,
             std::map<std::pair<std::string, int32_t>, uint16_t>& planned) {
  CheckedFile* file = files.get(c.lastcomb);
  if (file == nullptr) return {"-", "left alone: no such file", false};
  uint8_t bytes[VALUE_BYTES] = {0, 0};
  glock(file, c.pos, VALUE_BYTES);
  gseek(file, c.pos);
  const uint16_t got = gread(file, bytes, VALUE_BYTES);
  Outcome out;
  if (got < VALUE_BYTES) {
    out = {"-", "left alone: no value there", false};
  } else {
    uint16_t now = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    // A dry run goes on from what the run would have put back.
    const auto key = std::make_pair(c.lastcomb, c.pos);
    if (auto p = planned.find(key); dryrun && p != planned.end()) now = p->second;
    out.now = std::to_string(now);
    if (now != c.value) {
      out.result = "left alone: changed since";
    } else if (dryrun) {
      planned[key] = c.old;
      out.result = "would restore";
      out.restored = true;
    } else {
      const uint8_t old[VALUE_BYTES] = {static_cast<uint8_t>(c.old & 0xFF), static_cast<uint8_t>(c.old >> 8)};
      gseek(file, c.pos);
      gwrite(file, old, VALUE_BYTES);
      out.result = "restored";
      out.restored = true;
    }
  }
  gunlock(file, c.pos, VALUE_BYTES);
  return out;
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

std::vector<Change> changesof(const std::string& log, uint16_t user, const std::string& since) {
  std::vector<Change> changes;
  const std::string from = withoutz(since);
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) break;  // a line not yet whole
    const std::string text = log.substr(start, end - start);
    start = end + 1;
    LogLine line;
    if (!logparse(text, &line) || line.event != "set") continue;
    uint64_t u = 0, area = 0, old = 0, value = 0, pos = 0;
    const std::string* node = line.field("node");
    const std::string* lastcomb = line.field("lastcomb");
    if (!number(line.field("user"), 65535, &u) || u != user) continue;
    if (!from.empty() && withoutz(line.time) < from) continue;
    if (node == nullptr || lastcomb == nullptr || !number(line.field("area"), 65535, &area) ||
        !number(line.field("old"), 65535, &old) || !number(line.field("new"), 65535, &value) ||
        !number(line.field("pos"), INT32_MAX - 1, &pos))
      continue;
    changes.push_back(Change{line.time, *node, static_cast<int>(area), static_cast<uint16_t>(old),
                             static_cast<uint16_t>(value), static_cast<int32_t>(pos), *lastcomb});
  }
  return changes;
}

int run(const Options& options) {
  std::string log;
  if (!readwhole(options.logfile, &log)) {
    std::fprintf(stderr, "keldran-restore: cannot read %s: %s", options.logfile.c_str(),
                 plat::errtext(plat::files().error()));
    return 2;
  }
  const std::vector<Change> changes = changesof(log, options.user, options.since);
  if (changes.empty()) {
    std::printf("No change of caller record %u in %s%s%s.\n", options.user, options.logfile.c_str(),
                options.since.empty() ? "" : " since ", options.since.c_str());
    return 0;
  }

  std::printf("%-20s  %-5s %5s %6s %6s %6s  %s\n", "time", "node", "area", "old", "new", "now", "result");
  Files files(options.dryrun);
  std::map<std::pair<std::string, int32_t>, uint16_t> planned;
  int restored = 0, left = 0;
  for (auto c = changes.rbegin(); c != changes.rend(); ++c) {
    const Outcome out = undo(*c, files, options.dryrun, planned);
    (out.restored ? restored : left) += 1;
    std::printf("%-20s  %-5s %5d %6u %6u %6s  %s\n", c->time.c_str(), c->node.c_str(), c->area, c->old,
                c->value, out.now.c_str(), out.result.c_str());
  }
  if (options.dryrun)
    std::printf("Dry run: %d would be restored, %d left alone; nothing was changed.\n", restored, left);
  else
    std::printf("%d restored, %d left alone.\n", restored, left);
  return left == 0 ? 0 : 1;
}

}  // namespace restore
