// What every fuzz target shares: the program's ways out turned into
// exceptions, a fresh heap and fresh globals for each input, and the
// in-process door the session targets drive, its line, clock and files in
// memory, all on the doubles the tests use.
//
// A target must leave nothing behind that changes how the next input runs:
// each input gets its own heap (so colour tables, panes and file records of
// a run that ended fatally go with it) and every global the door keeps is
// put back to its start value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doubles/capture.h"
#include "doubles/doubleguard.h"
#include "doubles/fakefossil.h"
#include "doubles/manualclock.h"
#include "doubles/memoryfiles.h"
#include "doubles/tablemounts.h"
#include "platform/os/heap.h"

namespace fuzz {

// For the whole run: console messages go to messages() and terminate()
// throws testsupport::FatalExit. The sysop's terminal is never attached,
// even when the fuzzer runs on one.
void quiet();
const std::string& messages();
// Ends an input: with KELDRAN_FUZZ_SHOW set, its console messages and the
// note are shown on standard error (to see what a corpus file does).
void done(const std::string& note = "");
// Whether done() shows anything: a note is made only then.
bool showing();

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

// Splits data at each occurrence of sep into pieces, which point into
// data; pieces is reused, so a run over many inputs makes it once. Missing
// pieces are absent, so "a<sep>" gives {"a", ""} and "a" gives {"a"}.
using Piece = std::span<const uint8_t>;
void split(Piece data, std::string_view sep, std::vector<Piece>& pieces);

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
// pass, so this counts passes. Pauses are counted, not kept.
struct PassClock : testsupport::ManualClock {
  PassClock() {
    step = 1;
    record = false;
  }
};

// Thrown by a script to stop a run that would otherwise wait for ever (a
// local session nobody ends).
struct Stop {};

// LASTCOMB.BBS after a run, the file at path in files, against its bytes
// before: true when no byte outside caller u's record changed, no block
// word inside it changed, and the file grew (if at all) only by zeros
// outside the record. why tells the first fault. A file grown sparse is
// read only where it holds data.
bool lastcombintact(Piece before, const testsupport::MemoryFiles& files, const std::string& path, uint16_t n,
                    uint16_t u, std::string* why);

// Aborts with a message: a finding.
[[noreturn]] void fail(const std::string& why);

}  // namespace fuzz
