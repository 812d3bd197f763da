// Outside texts in console messages: every control byte shown as \xHH,
// every other byte as it is.
#include <gtest/gtest.h>

#include <string>

#include "support/fatal.h"

namespace {

TEST(Gshown, ControlBytesAreShownEscapedAndTheRestAsItIs) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"C:\\BBS\\LASTCOMB.BBS", "C:\\BBS\\LASTCOMB.BBS"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b]2;title\x07", "\\x1b]2;title\\x07"},
      {"\n\r\t\x1f", "\\x0a\\x0d\\x09\\x1f"},
      {" ~\x7f", " ~\\x7f"},
      {"\x80\x9b\x9f", "\\x80\\x9b\\x9f"},
      {"\xa0\x82\xff", "\xa0\\x82\xff"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(gshown(c.text), c.shown) << c.shown;
}

}  // namespace
