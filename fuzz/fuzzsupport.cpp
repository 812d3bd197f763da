#include "fuzzsupport.h"

#include <fcntl.h>
#include <unistd.h>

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

const std::string& workdir() {
  // Never destroyed, so the removal at exit still knows the name.
  static const std::string* dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/keldran-fuzz-XXXXXX";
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

bool lastcombintact(const std::vector<uint8_t>& before, const std::string& path, uint16_t n, uint16_t u,
                    std::string* why) {
  const uint64_t length = static_cast<uint64_t>(n / LASTCOMB_AREAS_PER_BLOCK) * LASTCOMB_BLOCK_SIZE;
  const uint64_t start = static_cast<uint64_t>(u) * length;
  const uint64_t end = start + length;
  auto say = [why](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return before.empty() ? true : say("the file is gone");
  const off_t size = lseek(fd, 0, SEEK_END);
  bool good = true;
  std::string fault;
  if (size < static_cast<off_t>(before.size())) {
    good = false;
    fault = "the file shrank";
  } else if (size > static_cast<off_t>(before.size()) && static_cast<uint64_t>(size) > end) {
    good = false;
    fault = "the file grew past the caller's record to " + std::to_string(size);
  }
  auto check = [&](uint64_t i, uint8_t now) {
    const uint8_t was = i < before.size() ? before[i] : 0;
    const bool inrecord = i >= start && i < end;
    const bool blockword = inrecord && (i - start) % LASTCOMB_BLOCK_SIZE < 2;
    if ((!inrecord || blockword) && now != was) {
      good = false;
      fault = "byte " + std::to_string(i) + " outside the caller's values changed";
    }
  };
  // The bytes the file had before, in full.
  if (good && !before.empty()) {
    std::vector<uint8_t> head(before.size());
    if (pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) {
      good = false;
      fault = "the file cannot be read back";
    }
    for (size_t i = 0; good && i < head.size(); ++i) check(i, head[i]);
  }
  // What it grew by: only the stretches that hold data, a hole reads as
  // zeros.
  off_t at = static_cast<off_t>(before.size());
  std::vector<uint8_t> chunk(65536);
  while (good && at < size) {
    const off_t data = lseek(fd, at, SEEK_DATA);
    if (data < 0) break;
    off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole < 0) hole = size;
    for (off_t pos = data; good && pos < hole;) {
      const ssize_t got = pread(fd, chunk.data(), chunk.size(), pos);
      if (got <= 0) break;
      for (ssize_t k = 0; good && k < got && pos + k < hole; ++k)
        check(static_cast<uint64_t>(pos + k), chunk[static_cast<size_t>(k)]);
      pos += got;
    }
    at = hole;
  }
  ::close(fd);
  return good ? true : say(fault);
}

void fail(const std::string& why) {
  std::fprintf(stderr, "\nFUZZ FINDING: %s\n", why.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz
