// The terminal type and locale a test's own process draws the sysop's
// screen with, set for the life of the guard and put back after it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/console/terminfo.h"

// What a terminfo entry gives is tested only where the door reads entries:
// built without the library, every terminal is plain ANSI.
#define SKIP_WITHOUT_TERMINFO() \
  if (!plat::terminfolibrary()) GTEST_SKIP() << "built without the terminfo library"

namespace e2e {

class TermEnv {
public:
  explicit TermEnv(const char* term = "xterm-256color", const char* lang = "C.UTF-8") {
    set("TERM", term);
    set("LANG", lang);
    set("LC_ALL", nullptr);
    set("LC_CTYPE", nullptr);
  }
  ~TermEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }
  TermEnv(const TermEnv&) = delete;
  TermEnv& operator=(const TermEnv&) = delete;

private:
  void set(const char* name, const char* value) {
    const char* old = getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace e2e
