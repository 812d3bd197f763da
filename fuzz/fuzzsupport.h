// What every fuzz target shares: the program's ways out turned into
// exceptions, a fresh heap and fresh globals for each input, a sandbox for
// the files a target writes, and the in-process door the session targets
// drive, all on the doubles the tests use.
//
// A target must leave nothing behind that changes how the next input runs:
// each input gets its own heap (so colour tables, panes and file records of
// a run that ended fatally go with it) and every global the door keeps is
// put back to its start value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "doubles/capture.h"
#include "doubles/doubleguard.h"
#include "doubles/fakefossil.h"
#include "doubles/faultyfiles.h"
#include "doubles/manualclock.h"
#include "doubles/memoryfiles.h"
#include "platform/heap.h"

namespace fuzz {

// For the whole run: console messages go to messages() and terminate()
// throws testsupport::FatalExit. The sysop's terminal is never attached,
// even when the fuzzer runs on one.
void quiet();
const std::string& messages();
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
  std::unique_ptr<plat::HeapServices> heap_;
  testsupport::DoubleGuard guard_;
};

// A directory of this process's own below the temporary area: TMPDIR
// when it is set, else a file system in memory when there is one.
const std::string& workdir();

// While alive, the process works in dir; then back where it was. For a
// target whose input names files relative to the working directory: the
// fuzzer reads and writes its corpora between inputs, so the paths a user
// typed still hold. Only a crash input is written during an input: a
// target that changes directory calls anchorartifacts() from
// LLVMFuzzerInitialize with its arguments, which makes the crash input's
// path (-artifact_prefix, -exact_artifact_path, default "./") absolute.
class InDirectory {
public:
  explicit InDirectory(const std::string& dir);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

private:
  int back_;
};
void anchorartifacts(int* argc, char*** argv);

void writefile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readfile(const std::string& path);

// Splits data at each occurrence of sep. Missing pieces are absent, so
// "a<sep>" gives {"a", ""} and "a" gives {"a"}.
std::vector<std::vector<uint8_t>> split(const uint8_t* data, size_t size, const std::string& sep);

// Real file services that refuse to open anything outside workdir(): host
// data under test names paths, and no path it names may reach a file of
// some other program. Nothing is recorded.
struct SandboxFiles : testsupport::FaultyFiles {
  SandboxFiles();
};

// The caller's side of the line: bytes the caller has typed, a carrier
// that a lowered DTR drops, and a transmit buffer that can be made to
// fill (tightroom). Cheap enough for millions of calls: nothing is
// recorded but counts.
struct Caller : testsupport::FakeFossil {
  Caller() {
    record = false;
    dtrhangsup = true;
  }
};

// A clock that moves one tick at each reading, and a pause moves it by its
// length. onticks runs at each reading: the session reads the clock once a
// pass, so this counts passes.
struct PassClock : testsupport::ManualClock {
  PassClock() { step = 1; }
};

// Thrown by a script to stop a run that would otherwise wait for ever (a
// local session nobody ends).
struct Stop {};

// LASTCOMB.BBS after a run, against its bytes before: true when no byte
// outside caller u's record changed, no block word inside it changed, and
// the file grew (if at all) only by zeros outside the record. why tells
// the first fault. The file at path: one grown sparse is read only where
// it holds data.
bool lastcombintact(const std::vector<uint8_t>& before, const std::string& path, uint16_t n, uint16_t u,
                    std::string* why);
// The same for the file's bytes in memory.
bool lastcombintact(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, uint16_t n,
                    uint16_t u, std::string* why);

// Aborts with a message: a finding.
[[noreturn]] void fail(const std::string& why);

}  // namespace fuzz
