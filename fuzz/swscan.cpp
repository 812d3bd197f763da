// The switch scanner over arbitrary argument lists, then the whole switch
// phase over the same list.
//
// Input: the arguments, separated by NUL bytes; the first byte chooses the
// ignorecase argument of the scanner (0, 1, or a value that matches no
// name). Each argument is scanned to its SW_NEXTARG, which also brings the
// scanner back to its start state for the next one.
//
// A warning for a value (/R=3) names its switch and is followed at once by
// that switch with no value; the mode, area and group letter the phase
// leaves are what its results, taken in order, ask for.
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "support_lib/resetdoor.h"
#include "run/runrecords.h"
#include "startup/swscan.h"
#include "startup/switches.h"

namespace {

// The switch names by their index, and what each does to the mode.
const char* const NAMES[12] = {"HELP", "?", "NODE=", "N=", "G=", "G", "M=", "RESCAN", "R", "CHANGEAREA", "CA", "NOLOCK"};
constexpr uint16_t AREA = 0x01, GROUP = 0x02, ALL = 0x04, CHANGE = 0x08, RESCAN = 0x10, NOLOCK = 0x80;

// A decimal number as the switch phase reads one, kept in 16 bits.
int16_t decimal(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool minus = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) minus = text[at++] == '-';
  uint32_t n = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) n = n * 10 + static_cast<uint32_t>(text[at] - '0');
  return static_cast<int16_t>(static_cast<uint16_t>(minus ? 0u - n : n));
}

bool samename(const char* value, const char* name, bool nocase) {
  for (; *name != '\0'; ++value, ++name) {
    const unsigned char v = static_cast<unsigned char>(*value), n = static_cast<unsigned char>(*name);
    if (v != n && !(nocase && std::toupper(v) == std::toupper(n))) return false;
  }
  return *value == '=' || *value == ':';
}

// What the switch phase must make of the results, taken in order: the mode,
// the area and the group letter, or that it stops for the help screen.
struct Model {
  uint16_t mode = 0;
  int16_t area = 1;
  char group = 0;
  bool help = false;
  void take(int16_t result, const char* value) {
    if (help) return;
    switch (result) {
      case 0: case 1: help = true; break;
      case 4: case 5: mode |= GROUP; group = value[0]; break;
      case 6: mode |= AREA; area = decimal(value); break;
      case 7: case 8: mode = static_cast<uint16_t>((mode | RESCAN) & ~CHANGE); break;
      case 9: case 10: mode = static_cast<uint16_t>((mode | CHANGE) & ~RESCAN); break;
      case 11: mode |= NOLOCK; break;
      default: break;
    }
  }
  void settle() {
    if ((mode & (AREA | GROUP)) == 0) mode |= ALL;
    // No host file is open: the group of an area read is none.
    if ((mode & AREA) != 0 && (mode & GROUP) != 0) mode &= static_cast<uint16_t>(~AREA);
  }
};

}  // namespace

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
  Model model;
  // The switch phase scans with ignorecase 1: the model needs those
  // results, in a second scan when the input chose another value.
  for (int pass = 0; pass < (ignorecase == 1 ? 1 : 2); ++pass) {
    for (const std::string& arg : args) {
      const int ic = pass == 0 ? ignorecase : 1;
      int16_t warned = -1;  // after a warning for a value: the index it names
      // Every call takes at least one character or reports; a pending switch
      // adds one more result per character at most.
      const size_t bound = 2 * arg.size() + 4;
      size_t calls = 0;
      int16_t result;
      while ((result = swscan(SwitchNames, arg.c_str(), value.get(), ic)) != SW_NEXTARG) {
        if (++calls > bound) fuzz::fail("swscan never reached the end of an argument");
        if (std::memchr(value.get(), '\0', SW_VALUE_SIZE) == nullptr) fuzz::fail("value not terminated");
        if (result < SW_EXTRA || result > 11) fuzz::fail("swscan result out of range");
        // A warning for a value shows the switch as typed; the switch itself
        // follows at once, with no value, and takes its effect.
        if (warned >= 0 && (result != warned || value[0] != '\0'))
          fuzz::fail("a switch warned of for its value does not follow the warning");
        warned = -1;
        if (result == SW_EXTRA) {
          if (value[0] != '/' && value[0] != '-') fuzz::fail("a value warning without the switch's prefix");
          // The switch it names: the first whose name, then '=' or ':', the value shows.
          for (int16_t i = 0; i < 12 && warned < 0; ++i)
            if (samename(value.get() + 1, NAMES[i], ic == 1)) warned = i;
          if (warned < 0) fuzz::fail("a value warning that names no switch");
        }
        if (ic == 1) model.take(result, value.get());
      }
      if (warned >= 0) fuzz::fail("an argument ended after a value warning");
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
  model.settle();
  if (!model.help && (ModeFlags != model.mode || AreaNumber != model.area || GroupLetter != model.group))
    fuzz::fail("the switches' effect is not what the results ask for");
  const uint16_t known = MODE_AREA | MODE_GROUP | MODE_ALL | MODE_CHANGEAREA | MODE_RESCAN | MODE_NOLOCK;
  if ((ModeFlags & ~known) != 0) fuzz::fail("unknown mode bit set");
  // The help switch ends the phase inside an argument; the scanner is put
  // back while the argument it points into still exists.
  testsupport::resetdoor();
  fuzz::done();
  return 0;
}
