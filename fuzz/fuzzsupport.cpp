#include "fuzzsupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "hostdata/hostimages.h"
#include "platform/os/paths.h"

namespace fuzz {

namespace {

// The host's files are small; this is room for every session and a chat.
constexpr size_t INPUT_HEAP = size_t{4} << 20;
// A run that prints without end would only grow the messages.
constexpr size_t MESSAGE_ROOM = 65536;

// Never destroyed: the hooks stay in place until the process ends.
testsupport::Capture& capture() {
  static testsupport::Capture* text = new testsupport::Capture;
  return *text;
}

}  // namespace

const std::string& messages() { return capture().text(); }

bool showing() {
  static const bool show = std::getenv("KELDRAN_FUZZ_SHOW") != nullptr;
  return show;
}

void done(const std::string& note) {
  if (showing()) std::fprintf(stderr, "---- %s\n%s\n", note.c_str(), messages().c_str());
  capture().clear();
}

void quiet() {
  capture().limit(MESSAGE_ROOM);
  // Names the caller's line as standard I/O, so the door never takes the
  // fuzzer's own terminal for the sysop's. No target opens the real port.
  setenv("KELDRAN_COM99", "stdio", 1);
}

FreshHeap::FreshHeap() : heap_(plat::newheap(INPUT_HEAP)) { guard_.heap(*heap_); }

FreshHeap::~FreshHeap() = default;

namespace {

// Where the temporary directory goes: a file system in memory spares each
// input the disk's cost of making and removing files.
std::string temporaryarea() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && *tmp) return tmp;
  struct stat st;
  if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK | X_OK) == 0)
    return "/dev/shm";
  return "/tmp";
}

}  // namespace

const std::string& workdir() {
  // Never destroyed, so the removal at exit still knows the name.
  static const std::string* dir = [] {
    std::string pattern = temporaryarea() + "/keldran-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) fail("no temporary directory");
    char real[PATH_MAX];
    if (realpath(name.data(), real) == nullptr) fail("no temporary directory");
    auto* made = new std::string(real);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*dir, ignored);
    });
    return made;
  }();
  return *dir;
}

void split(Piece data, std::string_view sep, std::vector<Piece>& pieces) {
  pieces.clear();
  const uint8_t* from = data.data();
  const uint8_t* const end = data.data() + data.size();
  for (;;) {
    const void* at = sep.empty() ? nullptr : ::memmem(from, static_cast<size_t>(end - from), sep.data(), sep.size());
    if (at == nullptr) {
      pieces.emplace_back(from, end);
      return;
    }
    const auto* stop = static_cast<const uint8_t*>(at);
    pieces.emplace_back(from, stop);
    from = stop + sep.size();
  }
}

namespace {

// Judges LASTCOMB.BBS after a run against its bytes before, from its size
// and the stretches of it that hold data (the rest reads as zeros).
class LastCombJudge {
public:
  LastCombJudge(Piece before, uint16_t n, uint16_t u)
      : before_(before),
        length_(static_cast<uint64_t>(n / LASTCOMB_AREAS_PER_BLOCK) * LASTCOMB_BLOCK_SIZE),
        start_(static_cast<uint64_t>(u) * length_) {}

  void size(uint64_t size) {
    if (size < before_.size()) {
      fault("the file shrank");
    } else if (size > before_.size() && size > start_ + length_) {
      fault("the file grew past the caller's record to " + std::to_string(size));
    }
  }

  void bytes(uint64_t at, const uint8_t* data, size_t count) {
    for (size_t k = 0; good_ && k < count; ++k) {
      const uint64_t i = at + k;
      const uint8_t was = i < before_.size() ? before_[i] : 0;
      const bool inrecord = i >= start_ && i < start_ + length_;
      const bool blockword = inrecord && (i - start_) % LASTCOMB_BLOCK_SIZE < 2;
      if ((!inrecord || blockword) && data[k] != was)
        fault("byte " + std::to_string(i) + " outside the caller's values changed");
    }
  }

  void fault(const std::string& text) {
    if (!good_) return;
    good_ = false;
    why_ = text;
  }
  bool verdict(std::string* why) const {
    if (!good_ && why) *why = why_;
    return good_;
  }

private:
  Piece before_;
  uint64_t length_, start_;
  bool good_ = true;
  std::string why_;
};

}  // namespace

bool lastcombintact(Piece before, const testsupport::MemoryFiles& files, const std::string& path, uint16_t n,
                    uint16_t u, std::string* why) {
  LastCombJudge judge(before, n, u);
  judge.size(files.size(path));
  files.stretches(path, [&](uint64_t at, const uint8_t* bytes, size_t count) { judge.bytes(at, bytes, count); });
  return judge.verdict(why);
}

void fail(const std::string& why) {
  std::fprintf(stderr, "\nFUZZ FINDING: %s\n", why.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz
