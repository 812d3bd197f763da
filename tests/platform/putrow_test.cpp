// A whole row written outside the text window: the text, then blanks to the
// last column in the same attribute, and nothing read past the text's end.
#include <gtest/gtest.h>

#include <string>

#include "platform/console/console.h"

namespace {

using plat::Console;

constexpr uint8_t ATTR = 0x1E;

TEST(PutRow, TextThenBlanksAndNothingBeyondItsEnd) {
  const struct {
    const char* name;
    std::string buffer;  // the text, its NUL and what lies after it in memory
    std::string row;     // the 80 cells written
  } cases[] = {
      {"short text", std::string("ab\0XYZ", 6), "ab" + std::string(78, ' ')},
      {"empty text", std::string("\0XYZ", 4), std::string(80, ' ')},
      {"79 characters", std::string(79, 'c') + std::string("\0Z", 2), std::string(79, 'c') + " "},
      {"longer than the row", std::string(85, 'd') + std::string(1, '\0'), std::string(80, 'd')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Console con(25);
    con.window(1, 1, 80, 23);
    const std::string before(80, '#');
    con.putrow(24, before.c_str(), 0x70);
    con.gotoxy(5, 6);
    con.putrow(24, c.buffer.data(), ATTR);
    std::string got;
    for (int col = 1; col <= 80; ++col) {
      got += static_cast<char>(con.cell(col, 24).ch);
      EXPECT_EQ(con.cell(col, 24).attr, ATTR) << "column " << col;
    }
    EXPECT_EQ(got, c.row);
    // The neighbouring rows, the cursor and the window are left alone.
    for (int row : {23, 25}) {
      EXPECT_EQ(con.cell(80, row).ch, ' ') << row;
      EXPECT_EQ(con.cell(80, row).attr, 0x07) << row;
    }
    EXPECT_EQ(con.wherex(), 5);
    EXPECT_EQ(con.wherey(), 6);
    EXPECT_EQ(con.winbottom(), 23);
  }
}

TEST(PutRow, RowsOffTheScreenAreIgnored) {
  Console con(25);
  con.putrow(0, "x", ATTR);
  con.putrow(26, "x", ATTR);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(con.cell(1, row).ch, ' ') << row;
}

}  // namespace
