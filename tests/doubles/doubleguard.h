// The one way a test, a fuzz target or a benchmark puts doubles in place
// of the platform's services: a scoped guard. Each call installs at once;
// when the guard goes out of scope, every service it installed goes back to
// what the enclosing guard installed, or to the real service when none did.
// Guards nest: a test may swap one double for a stretch inside a fixture's.
//
//   testsupport::DoubleGuard guard;
//   guard.console(con).fossil(line).clock(clock);
//
// The doubles must outlive the guard: declare the guard after them.
#pragma once

#include "platform/console/console.h"
#include "platform/line/fossil.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/heap.h"
#include "platform/os/mounts.h"
#include "platform/process.h"

namespace testsupport {

class DoubleGuard {
public:
  DoubleGuard();
  ~DoubleGuard();
  DoubleGuard(const DoubleGuard&) = delete;
  DoubleGuard& operator=(const DoubleGuard&) = delete;

  DoubleGuard& files(plat::FileServices& services);
  DoubleGuard& fossil(plat::FossilDriver& driver);
  DoubleGuard& clock(plat::Clock& clock);
  DoubleGuard& console(plat::Console& console);
  DoubleGuard& heap(plat::HeapServices& heap);
  DoubleGuard& mounts(plat::MountServices& mounts);
  DoubleGuard& exithook(plat::ExitHook hook);
  DoubleGuard& conouthook(plat::ConoutHook hook);

private:
  template <typename T>
  DoubleGuard& install(T DoubleGuard::*member, T value, void (*set)(T));
  // What the enclosing guards installed in the member's place, or nullptr
  // (the real service) when none did; only for a member this one set.
  template <typename T>
  void putback(T DoubleGuard::*member, void (*set)(T)) const;

  DoubleGuard* outer_;
  plat::FileServices* files_ = nullptr;
  plat::FossilDriver* fossil_ = nullptr;
  plat::Clock* clock_ = nullptr;
  plat::Console* console_ = nullptr;
  plat::HeapServices* heap_ = nullptr;
  plat::MountServices* mounts_ = nullptr;
  plat::ExitHook exithook_ = nullptr;
  plat::ConoutHook conouthook_ = nullptr;
};

}  // namespace testsupport
