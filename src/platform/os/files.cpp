#include "platform/os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/os/paths.h"

namespace plat {

namespace {

// A file the door makes (the log) is the owner's and the group's: one that
// others could write would let anyone forge what the undo acts on.
constexpr mode_t CREATED_MODE = 0660;

// A lock that some other open of the file holds is the DOS access
// conflict; a permission refusal from open() is not, or it would be
// retried as if another node held the file.
int lockerror(int e) {
  if (e == EAGAIN || e == EACCES) return DOSERR_ACCESS;
  if (e == EDEADLK) return DOSERR_DEADLOCK;
  return DOSERR_SYSTEM + e;
}

// Each open handle keeps its own position and access, so a transfer is one
// pread or pwrite and a lock needs no question to the kernel: the door
// makes one two-byte transfer per lock, thousands of times a list.
struct HandleState {
  bool open = false;
  bool readonly = true;
  bool append = false;  // each write goes to the end, wherever others left it
  int64_t position = 0;
  uint64_t device = 0, inode = 0;  // the file opened, whatever its name reaches later
  // The name opened, and its Linux path as written: asked of the system
  // first whenever the name is followed, without being spelled again.
  std::string name, written;
};

class RealFiles : public FileServices {
public:
  int open(const char* name, int access, int, int) override {
    const std::string path = hostpath(name ? name : "");
    if (path.empty()) return fail(DOSERR_SYSTEM + ENOENT);
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (access & 3) {
      case ACC_WRITE: flags |= O_WRONLY; break;
      case ACC_READWRITE: flags |= O_RDWR; break;
      case ACC_APPEND: flags |= O_WRONLY | O_APPEND | O_CREAT; break;
      default: flags |= O_RDONLY; break;
    }
    // Without O_NONBLOCK a FIFO would hold the open until someone writes
    // to it; whatever the name reaches, only a regular file is kept.
    int fd;
    do fd = ::open(path.c_str(), flags | O_NONBLOCK, CREATED_MODE);
    while (fd < 0 && errno == EINTR);
    // A write-only open of a FIFO without a reader, or of a device without
    // its driver, says ENXIO: whatever it was, it was no regular file.
    // A non-blocking open of a file that another process holds a lease on
    // (an NFS server's delegation, Samba's oplock) is refused with EAGAIN
    // while the kernel breaks the lease: another holder's moment, like a
    // sharing conflict. No other open answers EAGAIN; a FIFO never does.
    if (fd < 0)
      return fail(errno == ENXIO    ? DOSERR_NOTFILE
                  : errno == EAGAIN ? DOSERR_ACCESS
                                    : DOSERR_SYSTEM + errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const int why = DOSERR_SYSTEM + errno;
      ::close(fd);
      return fail(why);
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return fail(S_ISDIR(st.st_mode) ? DOSERR_SYSTEM + EISDIR : DOSERR_NOTFILE);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    HandleState& h = state(fd);
    h = HandleState{true, (flags & O_ACCMODE) == O_RDONLY, (flags & O_APPEND) != 0, 0,
                    static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), name, std::string()};
    writtenpath(name, &h.written);
    error_ = 0;
    return fd;
  }

  int read(int handle, void* buffer, unsigned count) override {
    HandleState* h = known(handle);
    if (!h) return fail(DOSERR_SYSTEM + EBADF);
    ssize_t n;
    do n = ::pread(handle, buffer, count, static_cast<off_t>(h->position));
    while (n < 0 && errno == EINTR);
    if (n < 0) return fail(DOSERR_SYSTEM + errno);
    h->position += n;
    return static_cast<int>(n);
  }

  int write(int handle, const void* buffer, unsigned count) override {
    HandleState* h = known(handle);
    if (!h) return fail(DOSERR_SYSTEM + EBADF);
    ssize_t n;
    // An appending write is placed by the kernel, in one piece, after
    // whatever the other writers of the file have put there.
    if (h->append) {
      do n = ::write(handle, buffer, count);
      while (n < 0 && errno == EINTR);
    } else {
      do n = ::pwrite(handle, buffer, count, static_cast<off_t>(h->position));
      while (n < 0 && errno == EINTR);
    }
    if (n < 0) return fail(DOSERR_SYSTEM + errno);
    h->position += n;
    return static_cast<int>(n);
  }

  int64_t seek(int handle, int64_t offset) override {
    HandleState* h = known(handle);
    if (!h) return fail(DOSERR_SYSTEM + EBADF);
    if (offset < 0) return fail(DOSERR_SYSTEM + EINVAL);
    h->position = offset;
    return offset;
  }

  int close(int handle) override {
    if (HandleState* h = known(handle)) h->open = false;
    // A close interrupted by a signal has released the descriptor on Linux:
    // trying again could close one that was opened meanwhile.
    if (::close(handle) != 0 && errno != EINTR) return fail(DOSERR_SYSTEM + errno);
    return 0;
  }

  int lock(int handle, int64_t offset, int64_t length) override {
    HandleState* h = known(handle);
    if (!h) return fail(DOSERR_SYSTEM + EBADF);
    return setlock(handle, h->readonly ? F_RDLCK : F_WRLCK, offset, length);
  }

  int unlock(int handle, int64_t offset, int64_t length) override {
    return setlock(handle, F_UNLCK, offset, length);
  }

  int error() const override { return error_; }

  // Before each write of a value: the name as written is the common case,
  // one stat, as systemfileid would make it.
  bool samefile(int handle, const char* name) override {
    const HandleState* h = known(handle);
    if (!h || !name) return false;
    struct stat st;
    if (h->name == name && !h->written.empty() && ::stat(h->written.c_str(), &st) == 0)
      return static_cast<uint64_t>(st.st_dev) == h->device && static_cast<uint64_t>(st.st_ino) == h->inode;
    uint64_t device = 0, inode = 0;
    return systemfileid(name, &device, &inode) && device == h->device && inode == h->inode;
  }

private:
  HandleState& state(int fd) {
    if (static_cast<size_t>(fd) >= handles_.size()) handles_.resize(static_cast<size_t>(fd) + 1);
    return handles_[static_cast<size_t>(fd)];
  }

  HandleState* known(int fd) {
    if (fd < 0 || static_cast<size_t>(fd) >= handles_.size() || !handles_[static_cast<size_t>(fd)].open)
      return nullptr;
    return &handles_[static_cast<size_t>(fd)];
  }

  int setlock(int handle, short type, int64_t offset, int64_t length) {
    if (offset < 0 || length <= 0) return fail(DOSERR_SYSTEM + EINVAL);
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;  // required by open-file-description locks
    int r;
    do r = ::fcntl(handle, F_OFD_SETLK, &fl);
    while (r < 0 && errno == EINTR);
    if (r < 0) return fail(lockerror(errno));
    error_ = 0;
    return 0;
  }

  int fail(int error) {
    error_ = error;
    return -1;
  }

  int error_ = 0;
  std::vector<HandleState> handles_;
};

RealFiles real;
FileServices* current = &real;

std::map<int, std::string>& texts() {
  static std::map<int, std::string> t;
  return t;
}

}  // namespace

NameKind FileServices::look(const char* name, uint64_t* size) { return systemlook(name ? name : "", size); }

bool FileServices::samefile(int, const char*) { return true; }

std::string FileServices::fullname(const char* name) { return fullpath(name ? name : ""); }

FileServices& files() { return *current; }

bool findfile(const std::string& path, uint64_t* size) {
  uint64_t found = 0;
  if (files().look(path.c_str(), &found) != NameKind::file) return false;
  if (size) *size = found;
  return true;
}

bool finddir(const std::string& path) { return files().look(path.c_str(), nullptr) == NameKind::directory; }

FileServices& realfiles() { return real; }
void setfiles(FileServices* services) { current = services ? services : &real; }

const char* errtext(int error) {
  std::string& text = texts()[error];
  if (text.empty()) {
    int e;
    if (error == DOSERR_ACCESS) e = EACCES;
    else if (error == DOSERR_DEADLOCK) e = EDEADLK;
    else if (error >= DOSERR_SYSTEM) e = error - DOSERR_SYSTEM;
    else e = -1;
    if (error == DOSERR_NOTFILE) text = "Not a regular file";
    else text = e >= 0 ? std::strerror(e) : "Unknown error " + std::to_string(error);
    text += '\n';
  }
  return text.c_str();
}

}  // namespace plat
