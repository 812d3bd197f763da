// What every fuzz target shares: the program's ways out turned into
// exceptions, a fresh heap and fresh globals for each input, a sandbox for
// the files a target writes, and the in-process door the session targets
// drive.
//
// A target must leave nothing behind that changes how the next input runs:
// each input gets its own heap (so colour tables, panes and file records of
// a run that ended fatally go with it) and every global the door keeps is
// put back to its start value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/fossil.h"
#include "platform/heap.h"

namespace fuzz {

// Thrown by the way out instead of ending the process.
struct Exit {
  int code;
};

// Console messages go to messages() and terminate() throws Exit. The
// sysop's terminal is never attached, even when the fuzzer runs on one.
void quiet();
std::string& messages();
// Ends an input: with KELDRAN_FUZZ_SHOW set, its console messages and the
// note are shown on standard error (to see what a corpus file does).
void done(const std::string& note = "");

// A heap of its own for one input, dropped with everything in it.
class FreshHeap {
public:
  FreshHeap();
  ~FreshHeap();
  FreshHeap(const FreshHeap&) = delete;
  FreshHeap& operator=(const FreshHeap&) = delete;

private:
  plat::HeapServices* heap_;
};

// A directory of this process's own below the temporary area.
const std::string& workdir();
void writefile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readfile(const std::string& path);

// Splits data at each occurrence of sep. Missing pieces are absent, so
// "a<sep>" gives {"a", ""} and "a" gives {"a"}.
std::vector<std::vector<uint8_t>> split(const uint8_t* data, size_t size, const std::string& sep);

// Real file services that refuse to open anything outside workdir(): host
// data under test names paths, and no path it names may reach a file of
// some other program.
class SandboxFiles : public plat::FileServices {
public:
  int open(const char* name, int access, int sharing, int permission) override;
  int read(int handle, void* buffer, unsigned count) override;
  int write(int handle, const void* buffer, unsigned count) override;
  int64_t seek(int handle, int64_t offset) override;
  int close(int handle) override;
  int lock(int handle, int64_t offset, int64_t length) override;
  int unlock(int handle, int64_t offset, int64_t length) override;
  int error() const override;

private:
  int error_ = 0;
  bool refused_ = false;
};

// The caller's side of the line: bytes the caller has typed, a carrier
// that a lowered DTR drops, and a transmit buffer that can be made to
// fill. Cheap enough for millions of calls: nothing is recorded but a
// count of the bytes sent.
class Caller : public plat::FossilDriver {
public:
  std::deque<uint8_t> input;
  bool carrier = true;
  bool tightroom = false;  // room only at every third status
  uint64_t sent = 0;
  uint64_t statuses = 0;
  // Run at every status request, before it is answered: a script that
  // types when asked, or drops the line at a given moment.
  std::function<void(Caller&)> onstatus;

  void transmit(uint16_t port, uint8_t ch) override;
  uint16_t receive(uint16_t port) override;
  uint16_t status(uint16_t port) override;
  uint16_t init(uint16_t port) override;
  void deinit(uint16_t port) override;
  void dtr(uint16_t port, bool raise) override;
  void purgeout(uint16_t port) override;
  void purgein(uint16_t port) override;
  uint16_t peek(uint16_t port) override;
  int fd() const override { return -1; }
  bool outpending() const override { return false; }
  void flush() override {}
};

// A clock that moves one tick at each reading, and a pause moves it by its
// length. onticks runs at each reading: the session reads the clock once a
// pass, so this counts passes.
class PassClock : public plat::Clock {
public:
  uint64_t readings = 0;
  std::function<void(PassClock&)> onticks;
  uint32_t ticks() override;
  void pause(unsigned ms) override;

private:
  double now_ = 0;
};

// Thrown by a script to stop a run that would otherwise wait for ever (a
// local session nobody ends).
struct Stop {};

// LASTCOMB.BBS at path after a run, against its bytes before: true when
// no byte outside caller u's record changed, no block word inside it
// changed, and the file grew (if at all) only by zeros outside the record.
// A file grown sparse is read only where it holds data. why tells the
// first fault.
bool lastcombintact(const std::vector<uint8_t>& before, const std::string& path, uint16_t n, uint16_t u,
                    std::string* why);

// Aborts with a message: a finding.
[[noreturn]] void fail(const std::string& why);

}  // namespace fuzz
