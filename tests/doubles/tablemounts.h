// A mount table the test writes, and one device number for every path:
// the mount a file lies on, without mounting anything.
#pragma once

#include <string>
#include <vector>

#include "platform/os/mounts.h"

namespace testsupport {

class TableMounts : public plat::MountServices {
public:
  std::string mountinfo;  // in the form of /proc/self/mountinfo
  std::string dev;        // "major:minor" of every path; empty: unknown
  std::vector<std::string> asked;  // the paths whose device was asked

  std::string table() override { return mountinfo; }
  std::string device(const std::string& path) override {
    asked.push_back(path);
    return dev;
  }
};

}  // namespace testsupport
