// The area command parser over arbitrary lines, in each of its forms and
// for host area counts around every bound.
//
// Input: byte 0 chooses the form (low two bits: rescan, M=, CHANGEAREA)
// and the host's MaxMsgAreas (next three bits); the rest is the line, up
// to its first NUL.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fuzzsupport.h"
#include "hostdata/hostimages.h"
#include "run/runrecords.h"
#include "session/areas.h"
#include "session/parsecmd.h"
#include "session/session.h"

namespace {

constexpr uint16_t AREA_COUNTS[8] = {0, 15, 16, 17, 48, 1024, 1025, 65535};
constexpr uint16_t FORMS[4] = {0, MODE_AREA, MODE_CHANGEAREA, MODE_AREA | MODE_CHANGEAREA};
constexpr int16_t UNTOUCHED = 0x7777;

// Every area given a count lies between the least and the greatest area
// number typed on the line (a count is a number after '@'): a range names
// no area outside its ends.
void withinnumbers(const std::string& line, uint16_t n) {
  uint64_t least = UINT64_MAX, greatest = 0;
  bool count = false;
  for (size_t i = 0; i < line.size();) {
    if (line[i] < '0' || line[i] > '9') {
      if (line[i] == '@') count = true;
      else if (!std::isspace(static_cast<unsigned char>(line[i]))) count = false;
      ++i;
      continue;
    }
    uint64_t value = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
      value = value > 1000000 ? value : value * 10 + static_cast<uint64_t>(line[i] - '0');
    if (!count) {
      least = std::min(least, value);
      greatest = std::max(greatest, value);
    }
    count = false;
  }
  for (int a = 1; a <= n; ++a)
    if (AreaRequest[a] >= 0 && (static_cast<uint64_t>(a) < least || static_cast<uint64_t>(a) > greatest))
      fuzz::fail("an area given a count outside the numbers typed");
}

// a-b@c with 1 <= a <= b <= N and c up to the greatest count always parses,
// and gives exactly the areas a to b the count c. The three numbers come
// from the input, so the fuzzer steers them to every edge.
void wholerange(const uint8_t* data, size_t size, uint16_t n) {
  uint32_t seed = 2166136261u;
  for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;
  const int a = 1 + static_cast<int>(seed % n);
  const int b = a + static_cast<int>((seed >> 8) % static_cast<uint32_t>(n - a + 1));
  const int c = static_cast<int>((seed >> 4) % (MAX_COUNT + 1));
  char text[40];
  std::snprintf(text, sizeof text, (seed & 1) ? "%d-%d@%d" : "%d - %d @ %d ", a, b, c);
  for (int16_t& entry : AreaRequest) entry = UNTOUCHED;
  if (parsecommand(text) != ERR_NONE) fuzz::fail("a range within the areas refused");
  for (int k = 1; k <= n; ++k)
    if (AreaRequest[k] != (k >= a && k <= b ? c : REQ_NONE)) fuzz::fail("a range gave the wrong areas or count");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ModeFlags = FORMS[data[0] & 3];
  wr16(HostConstants, CN_MAXMSGAREAS, AREA_COUNTS[(data[0] >> 2) & 7]);
  // The line on the heap with exactly its own room.
  std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  line.resize(std::strlen(line.c_str()));
  std::unique_ptr<char[]> text(new char[line.size() + 1]);
  std::memcpy(text.get(), line.c_str(), line.size() + 1);

  for (int16_t& entry : AreaRequest) entry = UNTOUCHED;
  const int16_t error = parsecommand(text.get());
  if (error < ERR_NONE || error > ERR_BADCOUNT) fuzz::fail("error code out of range");

  const uint16_t n = areacount();
  if (AreaRequest[0] != UNTOUCHED) fuzz::fail("entry 0 written");
  for (int a = n + 1; a <= MAX_AREAS; ++a)
    if (AreaRequest[a] != UNTOUCHED) fuzz::fail("entry past the last area written");
  const bool single = (ModeFlags & (MODE_AREA | MODE_CHANGEAREA)) != 0;
  if (error == ERR_NONE && !single) {
    for (int a = 1; a <= n; ++a) {
      const int16_t r = AreaRequest[a];
      if (r != REQ_NONE && (r < 0 || r > MAX_COUNT)) fuzz::fail("an area left chosen without a count");
    }
  }
  if (error == ERR_NONE && single && CmdValue < 0) fuzz::fail("negative single number accepted");
  if (error == ERR_NONE && !single) withinnumbers(line, n);
  if (!single && n > 0) wholerange(data, size, n);
  ModeFlags = 0;
  return 0;
}
