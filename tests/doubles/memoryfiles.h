// A file-services double that keeps its files in memory: for runs of the
// door in-process where what the files hold matters and the file system
// does not, so that a run makes no file system call but the name look-up.
//
//   testsupport::MemoryFiles mf;
//   mf.load(hostdir + "/CONFIG.1");        // from the disk, once
//   mf.image(hostdir + "/LASTCOMB.BBS") = pristine;  // before each run
//   testsupport::DoubleGuard guard;
//   guard.files(mf);
//
// A name is resolved as the real services resolve it (plat::hostpath), so
// the files must exist on the disk for the name to be found; only the
// images in memory are read and written, and a name without one cannot be
// opened. A write past the end grows the image with zeros, up to limit.
// Nobody else holds a lock: a lock on a valid range always succeeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"

namespace testsupport {

class MemoryFiles : public plat::FileServices {
public:
  size_t limit = size_t{64} << 20;  // the most bytes an image may grow to

  // The image of the file at a Linux path, made empty when there was none.
  std::vector<uint8_t>& image(const std::string& path);
  // Takes the file's bytes from the disk as its image.
  void load(const std::string& path);
  // Forgets every open handle, as a run that ended without closing leaves
  // them.
  void closeall() { handles_.clear(); }

  int open(const char* name, int access, int sharing, int permission) override;
  int read(int handle, void* buffer, unsigned count) override;
  int write(int handle, const void* buffer, unsigned count) override;
  int64_t seek(int handle, int64_t offset) override;
  int close(int handle) override;
  int lock(int handle, int64_t offset, int64_t length) override;
  int unlock(int handle, int64_t offset, int64_t length) override;
  int error() const override { return error_; }

private:
  struct Handle {
    std::vector<uint8_t>* bytes;
    int access;
    int64_t position;
  };
  Handle* known(int handle);
  int fail(int error);

  std::map<std::string, std::vector<uint8_t>> images_;
  std::map<int, Handle> handles_;
  int next_ = 0;
  int error_ = 0;
};

}  // namespace testsupport
