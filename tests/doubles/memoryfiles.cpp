#include "doubles/memoryfiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/os/paths.h"

namespace testsupport {

namespace {

// Handles are numbered far above the descriptors a test process holds, so
// one closed on the real services by mistake (a reset after a fatal end)
// closes nothing; they still fit the door's 16-bit handle.
constexpr int FIRST_HANDLE = 0x4000;
constexpr int LAST_HANDLE = 0x7FFF;

constexpr uint64_t PAGE = 4096;

bool samename(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// With here "/host", a path written out as "a/../B/./c" becomes "/host/a/../B/./c" and then
// "/host/B/c". Letter case is kept; folding it is left to the look-up. Without a root, leading
// ".." names stay, since there is nothing before them to take out.
const std::string& MemoryFiles::key(std::string_view path) const {
  std::string& k = key_;
  k.clear();
  if (!plat::writtenpath(path, &written_)) return k;
  const std::string& w = written_;
  if (w.empty() || w[0] != '/') {
    k = here;
    if (!w.empty() && !k.empty()) k += '/';
  }
  k += w;
  // Names are joined by single separators already: only "." and ".." to
  // take out, each with the name before it for "..".
  const bool rooted = !k.empty() && k[0] == '/';
  if (k.find("/.") != std::string::npos || (!k.empty() && k[0] == '.')) {
    std::string names = k;
    k = rooted ? "/" : "";
    for (size_t from = 0; from <= names.size();) {
      size_t to = names.find('/', from);
      if (to == std::string::npos) to = names.size();
      const std::string_view name = std::string_view(names).substr(from, to - from);
      from = to + 1;
      if (name.empty() || name == ".") continue;
      const size_t last = k.rfind('/');
      const std::string_view before = std::string_view(k).substr(last == std::string::npos ? 0 : last + 1);
      if (name == ".." && !before.empty() && before != "..") {
        // Cuts the last name with its separator, but keeps the root's own: "/a" followed by ".."
        // leaves "/".
        k.resize(last == std::string::npos ? 0 : (last == 0 ? 1 : last));
      } else if (name != ".." || !rooted) {
        if (!k.empty() && k.back() != '/') k += '/';
        k += name;  // above the root is the root
      }
    }
  }
  if (k.empty()) k = ".";
  return k;
}

const std::string& MemoryFiles::fold(std::string_view name) const {
  folded_.assign(name);
  for (char& c : folded_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded_;
}

// A file wins over a directory of the same name, and the exact spelling over another case. The
// root and here count as directories even when they hold nothing, as count() does not enter them
// by themselves.
MemoryFiles::Reached MemoryFiles::reachkey(const std::string& k) const {
  if (k.empty()) return {};
  if (auto it = files_.find(k); it != files_.end()) return {const_cast<File*>(&it->second), false};
  const std::string& lower = fold(k);
  if (auto it = nocase_.find(lower); it != nocase_.end()) return {it->second, false};
  return {nullptr, k == "/" || directories_.count(lower) != 0 || samename(k, here.empty() ? "." : here)};
}

MemoryFiles::Reached MemoryFiles::reach(const char* name) {
  const std::string_view asked = name ? name : "";
  if (auto it = reached_.find(asked); it != reached_.end()) return it->second;
  const Reached r = reachkey(key(asked));
  // Only hits are kept; a name that reached nothing is looked up afresh each time.
  if (r.file || r.directory) reached_.emplace(asked, r);
  return r;
}

void MemoryFiles::count(const std::string& k, bool self, int by) {
  const std::string& lower = fold(k);
  // Walks up through the parents. For "/host/sub/A.DAT" without self, end is 9 and then 5,
  // counting "/host/sub" and "/host"; the root's slash at 0 ends the loop.
  for (size_t end = self ? lower.size() : lower.rfind('/'); end != std::string::npos && end > 0;
       end = lower.rfind('/', end - 1)) {
    const std::string_view dir = std::string_view(lower).substr(0, end);
    auto it = directories_.find(dir);
    if (it == directories_.end()) it = directories_.emplace(dir, 0).first;
    // For by = -1 the unsigned addition wraps round and so subtracts one.
    it->second += static_cast<unsigned>(by);
    if (it->second == 0) directories_.erase(it);
  }
}

MemoryFiles::File& MemoryFiles::make(std::string_view path) {
  const std::string& k = key(path);
  // Matches the exact spelling only, so "a.dat" beside "A.DAT" is a second file. Elements of an
  // unordered_map stay where they are when it grows, which is why nocase_, reached_ and the
  // handles can hold pointers to them.
  auto [it, made] = files_.try_emplace(k);
  if (made) {
    // A new name may answer a name asked before, and its directories are
    // there from now on.
    reached_.clear();
    // Leaves an existing entry alone: the first file made goes on answering for other spellings.
    nocase_.try_emplace(fold(it->first), &it->second);
    count(it->first, false, 1);
  }
  return it->second;
}

std::vector<uint8_t>& MemoryFiles::image(const std::string& path) { return make(path).bytes; }

void MemoryFiles::put(const std::string& path, std::span<const uint8_t> bytes) {
  File& file = make(path);
  file.bytes.assign(bytes.begin(), bytes.end());
  // Length and pages must go too, or the old tail would still count in size() and be read.
  file.length = 0;
  file.pages.clear();
}

void MemoryFiles::load(const std::string& path) {
  std::vector<uint8_t> bytes;
  // A file that cannot be opened on the disk becomes an empty one here.
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
  }
  put(path, bytes);
}

void MemoryFiles::sized(const std::string& path, uint64_t size) {
  put(path, {});
  // Length alone gives the size; with no bytes or pages behind it, read() supplies the zeros.
  make(path).length = size;
}

void MemoryFiles::directory(const std::string& path) {
  made_.push_back(key(path));
  count(made_.back(), true, 1);
  reached_.clear();
}

void MemoryFiles::remove(const std::string& path) {
  const std::string k = key(path);
  reached_.clear();
  if (auto it = files_.find(k); it != files_.end()) {
    // A copy, as count() and the loop below both call fold() again.
    const std::string lower = fold(k);
    count(k, false, -1);
    files_.erase(it);
    // Another file of the same name in another case now answers it.
    nocase_.erase(lower);
    for (auto& [name, file] : files_)
      if (fold(name) == lower) {
        nocase_.emplace(lower, &file);
        break;
      }
  }
  if (auto it = std::find(made_.begin(), made_.end(), k); it != made_.end()) {
    count(k, true, -1);
    made_.erase(it);
  }
}

uint64_t MemoryFiles::size(const std::string& path) const {
  const File* file = reachkey(key(path)).file;
  return file ? file->size() : 0;
}

void MemoryFiles::stretches(const std::string& path,
                            const std::function<void(uint64_t, const uint8_t*, size_t)>& each) const {
  const File* file = reachkey(key(path)).file;
  if (!file) return;
  if (!file->bytes.empty()) each(0, file->bytes.data(), file->bytes.size());
  const uint64_t end = file->size();
  for (const auto& [number, page] : file->pages) {
    const uint64_t at = number * PAGE;
    // A page begins past the bytes held from the start, but may begin
    // inside their last page.
    const uint64_t from = std::max<uint64_t>(at, file->bytes.size());
    // With 5000 bytes held from the start, page 1 begins at 4096, so its stretch starts at 5000,
    // which is 904 into the page. The last page is cut off at the file's end.
    if (from >= end) break;
    each(from, page.data() + (from - at), static_cast<size_t>(std::min(end, at + PAGE) - from));
  }
}

int MemoryFiles::fail(int error) {
  error_ = error;
  return -1;
}

MemoryFiles::Handle* MemoryFiles::known(int handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

bool MemoryFiles::samefile(int handle, const char* name) {
  const Handle* h = known(handle);
  return h != nullptr && reach(name).file == h->file;
}

std::string MemoryFiles::fullname(const char* name) {
  const std::string k = key(name ? name : "");
  const File* file = reachkey(k).file;
  if (file == nullptr || files_.count(k) != 0) return k;
  for (const auto& [held, f] : files_)
    if (&f == file) return held;
  return k;
}

plat::NameKind MemoryFiles::look(const char* name, uint64_t* size) {
  const Reached r = reach(name);
  if (r.file) {
    if (size) *size = r.file->size();
    return plat::NameKind::file;
  }
  return r.directory ? plat::NameKind::directory : plat::NameKind::none;
}

int MemoryFiles::open(const char* name, int access, int, int) {
  const Reached r = reach(name);
  File* file = r.file;
  if (!file) return fail(plat::DOSERR_SYSTEM + (r.directory ? EISDIR : ENOENT));
  // True once all 16384 numbers are in use, so the loop below is sure to find a free one.
  if (handles_.size() > static_cast<size_t>(LAST_HANDLE - FIRST_HANDLE)) return fail(plat::DOSERR_SYSTEM + EMFILE);
  int handle;
  do {
    handle = FIRST_HANDLE + next_;
    // Numbers go round instead of being reused at once, so a handle used after its close meets
    // EBADF and not the next file opened.
    next_ = (next_ + 1) % (LAST_HANDLE - FIRST_HANDLE + 1);
  } while (handles_.count(handle) != 0);
  handles_[handle] = Handle{file, access & 3, 0};
  error_ = 0;
  return handle;
}

int MemoryFiles::read(int handle, void* buffer, unsigned count) {
  Handle* h = known(handle);
  if (!h || h->access == plat::ACC_WRITE) return fail(plat::DOSERR_SYSTEM + EBADF);
  const File& file = *h->file;
  const uint64_t at = static_cast<uint64_t>(h->position);
  // At or past the end this gives 0 bytes, which is not a failure.
  const size_t n = at >= file.size() ? 0 : static_cast<size_t>(std::min<uint64_t>(count, file.size() - at));
  auto* out = static_cast<uint8_t*>(buffer);
  for (size_t done = 0; done < n;) {
    const uint64_t pos = at + done;
    size_t take;
    // One read may cross from bytes into pages: with 5000 bytes held in a file of 10000, 100 bytes
    // from 4950 take 50 here and 50 from page 1. A page that was not written reads as zeros and is
    // not created.
    if (pos < file.bytes.size()) {
      take = std::min<size_t>(n - done, static_cast<size_t>(file.bytes.size() - pos));
      std::memcpy(out + done, file.bytes.data() + pos, take);
    } else {
      take = std::min<size_t>(n - done, static_cast<size_t>(PAGE - pos % PAGE));
      auto page = file.pages.find(pos / PAGE);
      if (page == file.pages.end())
        std::memset(out + done, 0, take);
      else
        std::memcpy(out + done, page->second.data() + pos % PAGE, take);
    }
    done += take;
  }
  h->position += static_cast<int64_t>(n);
  return static_cast<int>(n);
}

int MemoryFiles::write(int handle, const void* buffer, unsigned count) {
  Handle* h = known(handle);
  if (!h || h->access == plat::ACC_READ) return fail(plat::DOSERR_SYSTEM + EBADF);
  File& file = *h->file;
  const uint64_t at = static_cast<uint64_t>(h->position);
  const uint64_t end = at + count;
  // Refused whole, before anything is stored, even when part of it would fit.
  if (end > limit) return fail(plat::DOSERR_SYSTEM + EFBIG);
  const auto* in = static_cast<const uint8_t*>(buffer);
  // Up to room (or the bytes already held) in one stretch, the rest in
  // pages.
  const uint64_t dense = std::max<uint64_t>(room, file.bytes.size());
  if (at < dense) {
    const uint64_t stop = std::min(end, dense);
    // The resize also fills any gap between the old end and the position with zeros.
    if (stop > file.bytes.size()) file.bytes.resize(static_cast<size_t>(stop), 0);
    std::memcpy(file.bytes.data() + at, in, static_cast<size_t>(stop - at));
  }
  for (uint64_t pos = std::max(at, dense); pos < end;) {
    std::vector<uint8_t>& page = file.pages[pos / PAGE];
    if (page.empty()) page.resize(PAGE, 0);
    const size_t take = static_cast<size_t>(std::min(end - pos, PAGE - pos % PAGE));
    std::memcpy(page.data() + pos % PAGE, in + (pos - at), take);
    pos += take;
  }
  file.length = std::max(file.length, end);
  h->position += count;
  return static_cast<int>(count);
}

int64_t MemoryFiles::seek(int handle, int64_t offset) {
  Handle* h = known(handle);
  if (!h) return fail(plat::DOSERR_SYSTEM + EBADF);
  if (offset < 0) return fail(plat::DOSERR_SYSTEM + EINVAL);
  // A position past the end is accepted; the file grows only when something is written there.
  h->position = offset;
  return offset;
}

int MemoryFiles::close(int handle) {
  if (handles_.erase(handle) == 0) return fail(plat::DOSERR_SYSTEM + EBADF);
  return 0;
}

int MemoryFiles::lock(int handle, int64_t offset, int64_t length) {
  const int done = lockable(handle, offset, length);
  if (done == 0) ++held_;
  return done;
}

int MemoryFiles::unlock(int handle, int64_t offset, int64_t length) {
  const int done = lockable(handle, offset, length);
  if (done == 0) --held_;
  return done;
}

int MemoryFiles::lockable(int handle, int64_t offset, int64_t length) {
  if (!known(handle)) return fail(plat::DOSERR_SYSTEM + EBADF);
  if (offset < 0 || length <= 0) return fail(plat::DOSERR_SYSTEM + EINVAL);
  error_ = 0;
  return 0;
}

}  // namespace testsupport
