// A file-services double for tests: every call goes on to the real
// services (or another FileServices) unless it was told to fail, and every
// call is recorded so a test can see what the code under test asked for.
//
//   testsupport::FaultyFiles ff;
//   testsupport::DoubleGuard guard;
//   guard.files(ff);
//   ff.failnext(testsupport::FileOp::lock, 19, plat::DOSERR_ACCESS);
//   ... code under test ...
//   EXPECT_EQ(ff.count(testsupport::FileOp::lock), 20u);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/files.h"

namespace testsupport {

enum class FileOp { open, read, write, seek, close, lock, unlock };

struct FileCall {
  FileOp op;
  int handle;      // open: the handle returned (-1 when it failed)
  int64_t offset;  // seek, lock, unlock: as asked; read, write: the file
                   // position at the call as far as these calls tell it
  int64_t length;  // read, write: bytes asked; lock, unlock: as asked
  std::string name;  // the file's name as it was opened
  bool failed;     // the call returned -1
};

class FaultyFiles : public plat::FileServices {
public:
  FaultyFiles();
  explicit FaultyFiles(plat::FileServices& next);

  // Off: calls() stays empty (struck() is still kept), for runs of the
  // door over many inputs.
  bool record = true;

  // The next count calls of op fail with the error number, without
  // reaching the services behind.
  void failnext(FileOp op, unsigned count, int error);
  // The call number n (from 0, seeks not counted) fails with the error
  // number, and so do the next times - 1 calls of its operation: a fault
  // at any one call of a whole run, with the retries it brings.
  void failcall(size_t n, unsigned times, int error);
  // The next count writes store at most bytes bytes and report that.
  void shortwrite(unsigned bytes, unsigned count = 1);
  // An open of a name the rule turns down fails with the error number,
  // without reaching the services behind.
  void refuse(std::function<bool(const char* name)> rule, int error);

  const std::vector<FileCall>& calls() const { return calls_; }
  size_t count(FileOp op) const;
  void clearcalls() { calls_.clear(); }
  // The call failcall made fail, once it came (nullptr before).
  const FileCall* struck() const;

  int open(const char* name, int access, int sharing, int permission) override;
  int read(int handle, void* buffer, unsigned count) override;
  int write(int handle, const void* buffer, unsigned count) override;
  int64_t seek(int handle, int64_t offset) override;
  int close(int handle) override;
  int lock(int handle, int64_t offset, int64_t length) override;
  int unlock(int handle, int64_t offset, int64_t length) override;
  int error() const override;
  // Passed on as it is: a name look-up is neither failed nor recorded.
  plat::NameKind look(const char* name, uint64_t* size) override { return next_->look(name, size); }
  bool samefile(int handle, const char* name) override { return next_->samefile(handle, name); }

private:
  struct Fault {
    unsigned count = 0;
    int error = 0;
  };
  // True (with error_ set) when this call of op is to fail.
  bool fault(FileOp op);
  const std::string& nameof(int handle) const;
  void note(FileOp op, int handle, int64_t offset, int64_t length, bool failed, const std::string& name);

  plat::FileServices* next_;
  std::map<FileOp, Fault> faults_;
  unsigned shortcount_ = 0;
  unsigned shortbytes_ = 0;
  std::function<bool(const char*)> refuse_;
  int refuseerror_ = 0;
  size_t callno_ = 0;   // calls so far, seeks not counted
  size_t failcall_ = SIZE_MAX;
  unsigned failtimes_ = 0;
  int failerror_ = 0;
  bool striking_ = false;  // the call being made is the one failcall names
  std::optional<FileCall> struck_;
  std::map<int, int64_t> position_;
  std::map<int, std::string> names_;
  std::vector<FileCall> calls_;
  bool injected_ = false;  // the last failure was one of ours
  int error_ = 0;
};

}  // namespace testsupport
