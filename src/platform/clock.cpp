#include "platform/clock.h"

namespace plat {
namespace {
class StubClock : public Clock {
public:
  uint32_t ticks() override { return 0; }
  void pause(unsigned) override {}
};
StubClock stubclock;
Clock* current = &stubclock;
}  // namespace
Clock& clock() { return *current; }
void setclock(Clock* c) { current = c ? c : &stubclock; }
}  // namespace plat
