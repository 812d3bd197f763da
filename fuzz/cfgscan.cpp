// The configuration reader over arbitrary files: cfgscan on its own, then
// the whole configuration phase over the same file.
//
// Input: byte 0 chooses the ignorecase argument (its low two bits) and a
// read that fails (the rest: the n-th read call, 0 for none); byte 1 is the
// most bytes one read hands over (0: all that is asked), so text-mode reads
// come in pieces; the rest is the file.
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "support_lib/resetdoor.h"
#include "platform/os/files.h"
#include "run/runrecords.h"
#include "startup/cfgscan.h"
#include "startup/config.h"

namespace {

// The key indexes cfgscan can return lie below the number of names.
int16_t configkeycount() {
  int16_t n = 0;
  while (ConfigKeys[n] != nullptr) ++n;
  return n;
}

// One file in memory, opened by any name.
class MemoryFile : public plat::FileServices {
public:
  std::vector<uint8_t> bytes;
  unsigned failread = 0;   // the read call that fails, from 1; 0 none
  unsigned maxread = 0;    // 0: no limit
  int opened = 0;

  int open(const char*, int, int, int) override {
    ++opened;
    at_ = 0;
    reads_ = 0;
    return 7;
  }
  int read(int handle, void* buffer, unsigned count) override {
    if (handle != 7) return fault(EBADF);
    if (++reads_ == failread) return fault(EIO);
    if (maxread != 0 && count > maxread) count = maxread;
    size_t left = bytes.size() - at_;
    size_t n = count < left ? count : left;
    if (n) std::memcpy(buffer, bytes.data() + at_, n);
    at_ += n;
    return static_cast<int>(n);
  }
  int write(int, const void*, unsigned) override { return fault(EBADF); }
  int64_t seek(int, int64_t) override { return fault(EBADF); }
  int close(int handle) override {
    if (handle != 7) return fault(EBADF);
    --opened;
    return 0;
  }
  int lock(int, int64_t, int64_t) override { return fault(EBADF); }
  int unlock(int, int64_t, int64_t) override { return fault(EBADF); }
  int error() const override { return error_; }

private:
  int fault(int e) {
    error_ = plat::DOSERR_SYSTEM + e;
    return -1;
  }
  size_t at_ = 0;
  unsigned reads_ = 0;
  int error_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  MemoryFile file;
  const int ignorecase = data[0] & 3;
  file.failread = data[0] >> 2;
  file.maxread = data[1];
  file.bytes.assign(data + 2, data + size);
  testsupport::DoubleGuard guard;
  guard.files(file);

  std::unique_ptr<char[]> value(new char[CF_VALUE_SIZE]);
  // Each result but a pending one takes a line or a piece of the file.
  const size_t bound = 2 * file.bytes.size() + 8;
  size_t calls = 0;
  for (;;) {
    const int16_t result = cfgscan(ConfigKeys, "KELDRAN.INI", value.get(), ignorecase);
    if (++calls > bound) fuzz::fail("cfgscan never reached the end of the file");
    if (std::memchr(value.get(), '\0', CF_VALUE_SIZE) == nullptr) fuzz::fail("value not terminated");
    if (result < CF_SKIPPED || result >= configkeycount()) fuzz::fail("cfgscan result out of range");
    if (result == CF_END || result == CF_READERR || result == CF_OPENERR) break;
  }
  if (file.opened != 0) fuzz::fail("cfgscan left the file open");

  // The whole phase over the same file: every value stored, every message.
  fuzz::FreshHeap heap;
  testsupport::resetdoor();
  ProgramDrive[0] = '\0';
  ProgramDir[0] = '\0';
  try {
    configphase();
  } catch (const testsupport::FatalExit&) {
    fuzz::fail("the configuration phase ended the program");
  }
  if (file.opened != 0) fuzz::fail("the configuration phase left the file open");
  fuzz::done();
  return 0;
}
