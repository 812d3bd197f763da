/*
 * Stands between the code under test and another FileServices, passing calls on unless they are to
 * fail. Each operation first asks fault(), which uses up a planned failure or clears the way; a
 * call that passes goes to next_, and note() then records the outcome. position_ and names_ follow
 * the handles opened here, so that a record can give an offset and a name the call itself does not
 * carry. error() answers with the injected number or asks next_, depending on how the latest call
 * went.
 */
#include "doubles/faultyfiles.h"

#include <algorithm>

namespace testsupport {

FaultyFiles::FaultyFiles() : next_(&plat::realfiles()) {}
FaultyFiles::FaultyFiles(plat::FileServices& next) : next_(&next) {}

void FaultyFiles::failnext(FileOp op, unsigned count, int error) {
  // Replaces whatever was still planned for op, so counts do not add up; a count of 0 cancels it.
  faults_[op] = Fault{count, error};
}

void FaultyFiles::failcall(size_t n, unsigned times, int error) {
  failcall_ = n;
  failtimes_ = times;
  failerror_ = error;
}

void FaultyFiles::shortwrite(unsigned bytes, unsigned count) {
  shortbytes_ = bytes;
  shortcount_ = count;
}

void FaultyFiles::refuse(std::function<bool(const char* name)> rule, int error) {
  refuse_ = std::move(rule);
  refuseerror_ = error;
}

size_t FaultyFiles::count(FileOp op) const {
  return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(),
                                           [op](const FileCall& c) { return c.op == op; }));
}

const std::string& FaultyFiles::nameof(int handle) const {
  static const std::string none;
  auto it = names_.find(handle);
  return it == names_.end() ? none : it->second;
}

const FileCall* FaultyFiles::struck() const { return struck_ ? &*struck_ : nullptr; }

bool FaultyFiles::fault(FileOp op) {
  // The seek test comes first, so a seek leaves callno_ alone. With failcall(2, 3, e) and the
  // calls open, read, seek, read, the second read is number 2: it fails, and so do the next two
  // reads.
  if (op != FileOp::seek && callno_++ == failcall_) {
    faults_[op] = Fault{failtimes_, failerror_};
    striking_ = true;
  }
  auto it = faults_.find(op);
  if (it == faults_.end() || it->second.count == 0) {
    // Cleared even when the call goes on to succeed, so that error() turns to next_ and not to an
    // old injected number.
    injected_ = false;
    return false;
  }
  --it->second.count;
  injected_ = true;
  error_ = it->second.error;
  return true;
}

void FaultyFiles::note(FileOp op, int handle, int64_t offset, int64_t length, bool failed,
                       const std::string& name) {
  if (striking_) {
    struck_ = FileCall{op, handle, offset, length, name, failed};
    striking_ = false;
  }
  if (record) calls_.push_back(FileCall{op, handle, offset, length, name, failed});
}

int FaultyFiles::open(const char* name, int access, int sharing, int permission) {
  int handle = -1;
  if (!fault(FileOp::open)) {
    if (refuse_ && refuse_(name)) {
      // fault() has just cleared injected_, so a refusal must set it for error() to give
      // refuseerror_.
      injected_ = true;
      error_ = refuseerror_;
    } else {
      handle = next_->open(name, access, sharing, permission);
    }
    if (handle >= 0) {
      position_[handle] = 0;
      names_[handle] = name;
    }
  }
  note(FileOp::open, handle, 0, 0, handle < 0, name);
  return handle;
}

int FaultyFiles::read(int handle, void* buffer, unsigned count) {
  int64_t at = position_.count(handle) ? position_[handle] : -1;
  int result = -1;
  if (!fault(FileOp::read)) {
    result = next_->read(handle, buffer, count);
    if (result > 0 && at >= 0) position_[handle] = at + result;
  }
  note(FileOp::read, handle, at, count, result < 0, nameof(handle));
  return result;
}

int FaultyFiles::write(int handle, const void* buffer, unsigned count) {
  int64_t at = position_.count(handle) ? position_[handle] : -1;
  int result = -1;
  if (!fault(FileOp::write)) {
    unsigned asked = count;
    if (shortcount_ > 0) {
      // Used up only by writes that get past fault(). With a limit of 4, a write of 10 passes 4
      // on, while its record below still says 10.
      --shortcount_;
      asked = std::min(count, shortbytes_);
    }
    result = next_->write(handle, buffer, asked);
    if (result > 0 && at >= 0) position_[handle] = at + result;
  }
  note(FileOp::write, handle, at, count, result < 0, nameof(handle));
  return result;
}

int64_t FaultyFiles::seek(int handle, int64_t offset) {
  int64_t result = -1;
  if (!fault(FileOp::seek)) {
    result = next_->seek(handle, offset);
    if (result >= 0) position_[handle] = result;
  }
  note(FileOp::seek, handle, offset, 0, result < 0, nameof(handle));
  return result;
}

int FaultyFiles::close(int handle) {
  int result = -1;
  // A copy, because the erase below would destroy the string nameof() refers to before note() uses
  // it.
  const std::string name = nameof(handle);
  if (!fault(FileOp::close)) {
    result = next_->close(handle);
    if (result == 0) {
      position_.erase(handle);
      names_.erase(handle);
    }
  }
  note(FileOp::close, handle, 0, 0, result < 0, name);
  return result;
}

int FaultyFiles::lock(int handle, int64_t offset, int64_t length) {
  int result = fault(FileOp::lock) ? -1 : next_->lock(handle, offset, length);
  note(FileOp::lock, handle, offset, length, result < 0, nameof(handle));
  return result;
}

int FaultyFiles::unlock(int handle, int64_t offset, int64_t length) {
  int result = fault(FileOp::unlock) ? -1 : next_->unlock(handle, offset, length);
  note(FileOp::unlock, handle, offset, length, result < 0, nameof(handle));
  return result;
}

int FaultyFiles::error() const { return injected_ ? error_ : next_->error(); }

}  // namespace testsupport
