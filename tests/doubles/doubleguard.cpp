#include "doubles/doubleguard.h"

#include <cstdio>
#include <cstdlib>

namespace testsupport {

namespace {

// The guard made last and still alive.
DoubleGuard* innermost = nullptr;

}  // namespace

template <typename T>
DoubleGuard& DoubleGuard::install(T DoubleGuard::*member, T value, void (*set)(T)) {
  // A second call for the same service overwrites the first, which is then forgotten and not put
  // back later.
  this->*member = value;
  set(value);
  return *this;
}

template <typename T>
void DoubleGuard::putback(T DoubleGuard::*member, void (*set)(T)) const {
  // Null means this guard never set the service, so whatever is in place stays.
  if (this->*member == nullptr) return;
  // The nearest outer value wins: if A set the clock, B only the console and C the clock again,
  // the end of C passes over B and restores A's clock.
  for (const DoubleGuard* g = outer_; g != nullptr; g = g->outer_) {
    if (g->*member != nullptr) return set(g->*member);
  }
  set(nullptr);
}

DoubleGuard::DoubleGuard() : outer_(innermost) { innermost = this; }

DoubleGuard::~DoubleGuard() {
  if (innermost != this) {
    // A guard outlived by one made after it: the services could no longer
    // be put back in order.
    std::fputs("DoubleGuard: guards must end in the reverse order of their making\n", stderr);
    std::abort();
  }
  innermost = outer_;
  putback(&DoubleGuard::files_, plat::setfiles);
  putback(&DoubleGuard::fossil_, plat::setfossil);
  putback(&DoubleGuard::clock_, plat::setclock);
  putback(&DoubleGuard::console_, plat::setconsole);
  putback(&DoubleGuard::heap_, plat::setheap);
  putback(&DoubleGuard::mounts_, plat::setmounts);
  putback(&DoubleGuard::exithook_, plat::setexithook);
  putback(&DoubleGuard::conouthook_, plat::setconouthook);
}

DoubleGuard& DoubleGuard::files(plat::FileServices& services) {
  return install(&DoubleGuard::files_, &services, plat::setfiles);
}
DoubleGuard& DoubleGuard::fossil(plat::FossilDriver& driver) {
  return install(&DoubleGuard::fossil_, &driver, plat::setfossil);
}
DoubleGuard& DoubleGuard::clock(plat::Clock& clock) {
  return install(&DoubleGuard::clock_, &clock, plat::setclock);
}
DoubleGuard& DoubleGuard::console(plat::Console& console) {
  return install(&DoubleGuard::console_, &console, plat::setconsole);
}
DoubleGuard& DoubleGuard::heap(plat::HeapServices& heap) {
  return install(&DoubleGuard::heap_, &heap, plat::setheap);
}
DoubleGuard& DoubleGuard::mounts(plat::MountServices& mounts) {
  return install(&DoubleGuard::mounts_, &mounts, plat::setmounts);
}
DoubleGuard& DoubleGuard::exithook(plat::ExitHook hook) {
  return install(&DoubleGuard::exithook_, hook, plat::setexithook);
}
DoubleGuard& DoubleGuard::conouthook(plat::ConoutHook hook) {
  return install(&DoubleGuard::conouthook_, hook, plat::setconouthook);
}

}  // namespace testsupport
