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
#include "platform/paths.h"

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

void done(const std::string& note) {
  static const bool show = std::getenv("KELDRAN_FUZZ_SHOW") != nullptr;
  if (show) std::fprintf(stderr, "---- %s\n%s\n", note.c_str(), messages().c_str());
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

InDirectory::InDirectory(const std::string& dir) : back_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (back_ < 0 || ::chdir(dir.c_str()) != 0) fail("cannot enter " + dir);
}

InDirectory::~InDirectory() {
  if (::fchdir(back_) != 0) fail("cannot return to the working directory");
  ::close(back_);
}

void anchorartifacts(int* argc, char*** argv) {
  // libFuzzer keeps pointers into the arguments for the whole run.
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  const std::string here = std::filesystem::current_path().string() + "/";
  const std::string prefix = "-artifact_prefix=", exact = "-exact_artifact_path=";
  bool prefixed = false;
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    for (const std::string& flag : {prefix, exact}) {
      if (arg.compare(0, flag.size(), flag) != 0) continue;
      if (flag == prefix) prefixed = true;
      const std::string value = arg.substr(flag.size());
      if (value.empty() || value[0] != '/') arg = flag + here + value;
    }
    args.push_back(arg);
  }
  if (!prefixed) args.push_back(prefix + here);
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = pointers.data();
}

void writefile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) fail("cannot write " + path);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::vector<uint8_t> readfile(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return bytes;
}

std::vector<std::vector<uint8_t>> split(const uint8_t* data, size_t size, const std::string& sep) {
  std::vector<std::vector<uint8_t>> pieces;
  std::string all(reinterpret_cast<const char*>(data), size);
  size_t from = 0;
  for (;;) {
    size_t at = all.find(sep, from);
    if (at == std::string::npos) {
      pieces.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
      return pieces;
    }
    pieces.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(from),
                        all.begin() + static_cast<std::ptrdiff_t>(at));
    from = at + sep.size();
  }
}

SandboxFiles::SandboxFiles() {
  record = false;
  refuse(
      [](const char* name) {
        const std::string path = plat::hostpath(name);
        char real[PATH_MAX];
        const std::string& dir = workdir();
        return path.empty() || realpath(path.c_str(), real) == nullptr ||
               std::strncmp(real, dir.c_str(), dir.size()) != 0 ||
               (real[dir.size()] != '/' && real[dir.size()] != '\0');
      },
      plat::DOSERR_SYSTEM + ENOENT);
}

namespace {

// Judges LASTCOMB.BBS after a run against its bytes before, from its size
// and the stretches of it that hold data (the rest reads as zeros).
class LastCombJudge {
public:
  LastCombJudge(const std::vector<uint8_t>& before, uint16_t n, uint16_t u)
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
  bool good() const { return good_; }

  bool verdict(std::string* why) const {
    if (!good_ && why) *why = why_;
    return good_;
  }

private:
  const std::vector<uint8_t>& before_;
  uint64_t length_, start_;
  bool good_ = true;
  std::string why_;
};

}  // namespace

bool lastcombintact(const std::vector<uint8_t>& before, const std::string& path, uint16_t n, uint16_t u,
                    std::string* why) {
  LastCombJudge judge(before, n, u);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (!before.empty()) judge.fault("the file is gone");
    return judge.verdict(why);
  }
  const off_t size = lseek(fd, 0, SEEK_END);
  judge.size(static_cast<uint64_t>(size));
  // The bytes the file had before, in full.
  if (judge.good() && !before.empty()) {
    std::vector<uint8_t> head(before.size());
    if (pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()))
      judge.fault("the file cannot be read back");
    else
      judge.bytes(0, head.data(), head.size());
  }
  // What it grew by: only the stretches that hold data, a hole reads as
  // zeros.
  off_t at = static_cast<off_t>(before.size());
  std::vector<uint8_t> chunk(65536);
  while (judge.good() && at < size) {
    const off_t data = lseek(fd, at, SEEK_DATA);
    if (data < 0) break;
    off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole < 0) hole = size;
    for (off_t pos = data; judge.good() && pos < hole;) {
      const ssize_t got = pread(fd, chunk.data(), std::min<size_t>(chunk.size(), static_cast<size_t>(hole - pos)), pos);
      if (got <= 0) break;
      judge.bytes(static_cast<uint64_t>(pos), chunk.data(), static_cast<size_t>(got));
      pos += got;
    }
    at = hole;
  }
  ::close(fd);
  return judge.verdict(why);
}

bool lastcombintact(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, uint16_t n,
                    uint16_t u, std::string* why) {
  LastCombJudge judge(before, n, u);
  judge.size(after.size());
  if (judge.good()) judge.bytes(0, after.data(), after.size());
  return judge.verdict(why);
}

void fail(const std::string& why) {
  std::fprintf(stderr, "\nFUZZ FINDING: %s\n", why.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz
