// What the chat takes and sends beyond the printable ASCII keys: the code
// page 437 characters 128 to 254 are typed like letters by either side,
// and the window's bytes reach the caller as they are, with no CR put
// before a line feed as the session's text gets.
#include <string>
#include <vector>

#include "chatfixture.h"
#include "door/route.h"

namespace {

using chattest::ChatFixture;
using chattest::go;

std::string rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }

using ChatBytes = ChatFixture;

TEST_F(ChatBytes, HighCharactersAreTypedByBothSides) {
  // é, ü, ñ, a box corner, the last typed one; and the first above DEL.
  const std::vector<int16_t> typed = {0x82, 0x81, 0xA4, 0xC9, 0xFE, 0x80};
  for (ChatPane* pane : {&SysopPane, &UserPane}) {
    chatopen();
    chatkey(pane, 'a');
    take();
    for (int16_t key : typed) {
      chatkey(pane, key);
      // The pane owns the screen: each goes out as its one byte.
      EXPECT_EQ(take(), std::string(1, static_cast<char>(key))) << "key " << key;
    }
    std::string want = "a";
    for (int16_t key : typed) want += static_cast<char>(key);
    EXPECT_EQ(pane->lines[0], want);
    EXPECT_EQ(pane->cursorCol, 7);
    EXPECT_EQ(screen(pane->left, pane->top, 7), want);
    chatclose();
  }
}

TEST_F(ChatBytes, DelAndTheLastByteStayIgnored) {
  chatopen();
  take();
  for (int16_t key : {127, 255}) {
    chatkey(&UserPane, key);
    EXPECT_EQ(take(), "") << "key " << key;
  }
  EXPECT_EQ(UserPane.lines[0][0], '\0');
}

TEST_F(ChatBytes, AWordOfHighCharactersWrapsLikeAnyOther) {
  chatopen();
  const std::string word = rep('\x82', 18);
  for (unsigned char c : rep('a', 50) + " " + word) chatkey(&SysopPane, c);
  EXPECT_EQ(SysopPane.lines[0], rep('a', 50));
  EXPECT_EQ(SysopPane.lines[1], word);
  EXPECT_EQ(SysopPane.cursorLine, 1);
  EXPECT_EQ(SysopPane.cursorCol, 18);
  EXPECT_EQ(screen(6, 4, 18), word);
}

TEST_F(ChatBytes, TheWindowsBytesGoAsTheyAre) {
  chatopen();
  take();
  dprintf("x\n");
  EXPECT_EQ(take(), "x\n");
  chatclose();
  // Back in the session, its text gets the CR again.
  dprintf("x\n");
  EXPECT_EQ(take(), "x\r\n");
}

}  // namespace
