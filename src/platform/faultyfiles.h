// A file-services double for tests: every call goes on to the real
// services (or another FileServices) unless it was told to fail, and every
// call is recorded so a test can see what the code under test asked for.
//
//   plat::FaultyFiles ff;
//   plat::setfiles(&ff);
//   ff.failnext(plat::FileOp::lock, 19, plat::DOSERR_ACCESS);
//   ... code under test ...
//   EXPECT_EQ(ff.count(plat::FileOp::lock), 20u);
//   plat::setfiles(nullptr);
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"

namespace plat {

enum class FileOp { open, read, write, seek, close, lock, unlock };

struct FileCall {
  FileOp op;
  int handle;      // open: the handle returned (-1 when it failed)
  int64_t offset;  // seek, lock, unlock: as asked; read, write: the file
                   // position at the call as far as these calls tell it
  int64_t length;  // read, write: bytes asked; lock, unlock: as asked
  std::string name;  // open only
  bool failed;     // the call returned -1
};

class FaultyFiles : public FileServices {
public:
  FaultyFiles();
  explicit FaultyFiles(FileServices& next);

  // The next count calls of op fail with the error number, without
  // reaching the services behind.
  void failnext(FileOp op, unsigned count, int error);
  // The next count writes store at most bytes bytes and report that.
  void shortwrite(unsigned bytes, unsigned count = 1);

  const std::vector<FileCall>& calls() const { return calls_; }
  size_t count(FileOp op) const;
  void clearcalls() { calls_.clear(); }

  int open(const char* name, int access, int sharing, int permission) override;
  int read(int handle, void* buffer, unsigned count) override;
  int write(int handle, const void* buffer, unsigned count) override;
  int64_t seek(int handle, int64_t offset) override;
  int close(int handle) override;
  int lock(int handle, int64_t offset, int64_t length) override;
  int unlock(int handle, int64_t offset, int64_t length) override;
  int error() const override;

private:
  struct Fault {
    unsigned count = 0;
    int error = 0;
  };
  // True (with error_ set) when this call of op is to fail.
  bool fault(FileOp op);
  void record(FileOp op, int handle, int64_t offset, int64_t length, bool failed,
              const char* name = nullptr);

  FileServices* next_;
  std::map<FileOp, Fault> faults_;
  unsigned shortcount_ = 0;
  unsigned shortbytes_ = 0;
  std::map<int, int64_t> position_;
  std::vector<FileCall> calls_;
  bool injected_ = false;  // the last failure was one of ours
  int error_ = 0;
};

}  // namespace plat
