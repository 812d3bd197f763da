// The area command parser over arbitrary lines, in each of its forms and
// for host area counts around every bound.
//
// Input: byte 0 chooses the form (low two bits: rescan, M=, CHANGEAREA)
// and the host's MaxMsgAreas (next three bits); the rest is the line, up
// to its first NUL.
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
  ModeFlags = 0;
  return 0;
}
