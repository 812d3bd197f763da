// The switch scanner over arbitrary argument lists, then the whole switch
// phase over the same list.
//
// Input: the arguments, separated by NUL bytes; the first byte chooses the
// ignorecase argument of the scanner (0, 1, or a value that matches no
// name). Each argument is scanned to its SW_NEXTARG, which also brings the
// scanner back to its start state for the next one.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "support_lib/resetdoor.h"
#include "run/runrecords.h"
#include "startup/swscan.h"
#include "startup/switches.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int ignorecase = data[0] % 3;
  static std::vector<fuzz::Piece> pieces;
  fuzz::split({data + 1, size - 1}, std::string_view("\0", 1), pieces);
  std::vector<std::string> args;
  for (const fuzz::Piece& piece : pieces) args.emplace_back(piece.begin(), piece.end());

  // The value buffer has exactly the room the scanner is promised, on the
  // heap, so one byte past it is seen.
  std::unique_ptr<char[]> value(new char[SW_VALUE_SIZE]);
  for (const std::string& arg : args) {
    // Every call takes at least one character or reports; a pending switch
    // adds one more result per character at most.
    const size_t bound = 2 * arg.size() + 4;
    size_t calls = 0;
    int16_t result;
    while ((result = swscan(SwitchNames, arg.c_str(), value.get(), ignorecase)) != SW_NEXTARG) {
      if (++calls > bound) fuzz::fail("swscan never reached the end of an argument");
      if (std::memchr(value.get(), '\0', SW_VALUE_SIZE) == nullptr) fuzz::fail("value not terminated");
      if (result < SW_EXTRA || result > 11) fuzz::fail("swscan result out of range");
    }
  }

  // The switch phase over the same list, as the door gets it. No host file
  // is open: only the M= and G= rule reads one, and that reads nothing then.
  fuzz::FreshHeap heap;
  testsupport::resetdoor();
  std::vector<char*> argv;
  std::string program = "/opt/keldran/KELDRAN";
  argv.push_back(program.data());
  for (std::string& arg : args) argv.push_back(arg.data());
  try {
    switchphase(static_cast<int>(argv.size()), argv.data());
  } catch (const testsupport::FatalExit& e) {
    if (e.code != 0) fuzz::fail("the switch phase ended fatally");
  }
  const uint16_t known = MODE_AREA | MODE_GROUP | MODE_ALL | MODE_CHANGEAREA | MODE_RESCAN | MODE_NOLOCK;
  if ((ModeFlags & ~known) != 0) fuzz::fail("unknown mode bit set");
  // The help switch ends the phase inside an argument; the scanner is put
  // back while the argument it points into still exists.
  testsupport::resetdoor();
  fuzz::done();
  return 0;
}
