#include "doubles/memoryfiles.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "platform/paths.h"

namespace testsupport {

namespace {

// Handles are numbered far above the descriptors a test process holds, so
// one closed on the real services by mistake (a reset after a fatal end)
// closes nothing; they still fit the door's 16-bit handle.
constexpr int FIRST_HANDLE = 0x4000;
constexpr int LAST_HANDLE = 0x7FFF;

}  // namespace

std::vector<uint8_t>& MemoryFiles::image(const std::string& path) { return images_[path]; }

void MemoryFiles::load(const std::string& path) {
  std::vector<uint8_t>& bytes = image(path);
  bytes.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
}

int MemoryFiles::fail(int error) {
  error_ = error;
  return -1;
}

MemoryFiles::Handle* MemoryFiles::known(int handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

int MemoryFiles::open(const char* name, int access, int, int) {
  auto it = images_.find(plat::hostpath(name ? name : ""));
  if (it == images_.end()) return fail(plat::DOSERR_SYSTEM + ENOENT);
  if (handles_.size() > static_cast<size_t>(LAST_HANDLE - FIRST_HANDLE)) return fail(plat::DOSERR_SYSTEM + EMFILE);
  int handle;
  do {
    handle = FIRST_HANDLE + next_;
    next_ = (next_ + 1) % (LAST_HANDLE - FIRST_HANDLE + 1);
  } while (handles_.count(handle) != 0);
  handles_[handle] = Handle{&it->second, access & 3, 0};
  error_ = 0;
  return handle;
}

int MemoryFiles::read(int handle, void* buffer, unsigned count) {
  Handle* h = known(handle);
  if (!h || h->access == plat::ACC_WRITE) return fail(plat::DOSERR_SYSTEM + EBADF);
  const std::vector<uint8_t>& bytes = *h->bytes;
  const size_t at = static_cast<size_t>(h->position);
  const size_t n = at >= bytes.size() ? 0 : std::min<size_t>(count, bytes.size() - at);
  if (n > 0) std::memcpy(buffer, bytes.data() + at, n);
  h->position += static_cast<int64_t>(n);
  return static_cast<int>(n);
}

int MemoryFiles::write(int handle, const void* buffer, unsigned count) {
  Handle* h = known(handle);
  if (!h || h->access == plat::ACC_READ) return fail(plat::DOSERR_SYSTEM + EBADF);
  std::vector<uint8_t>& bytes = *h->bytes;
  const uint64_t end = static_cast<uint64_t>(h->position) + count;
  if (end > limit) return fail(plat::DOSERR_SYSTEM + EFBIG);
  if (end > bytes.size()) bytes.resize(static_cast<size_t>(end), 0);
  if (count > 0) std::memcpy(bytes.data() + h->position, buffer, count);
  h->position += count;
  return static_cast<int>(count);
}

int64_t MemoryFiles::seek(int handle, int64_t offset) {
  Handle* h = known(handle);
  if (!h) return fail(plat::DOSERR_SYSTEM + EBADF);
  if (offset < 0) return fail(plat::DOSERR_SYSTEM + EINVAL);
  h->position = offset;
  return offset;
}

int MemoryFiles::close(int handle) {
  if (handles_.erase(handle) == 0) return fail(plat::DOSERR_SYSTEM + EBADF);
  return 0;
}

int MemoryFiles::lock(int handle, int64_t offset, int64_t length) {
  if (!known(handle)) return fail(plat::DOSERR_SYSTEM + EBADF);
  if (offset < 0 || length <= 0) return fail(plat::DOSERR_SYSTEM + EINVAL);
  error_ = 0;
  return 0;
}

int MemoryFiles::unlock(int handle, int64_t offset, int64_t length) { return lock(handle, offset, length); }

}  // namespace testsupport
