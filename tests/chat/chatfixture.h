// The chat's world for unit tests: a caller on line through the FOSSIL
// double, a headless 25-row console with the door's text window, a heap of
// the test's own (so blocks left behind can be counted) and fresh colour
// tables.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chat/chat.h"
#include "chat/chatpane.h"
#include "door/ansiseq.h"
#include "door/comport.h"
#include "door/lansi.h"
#include "doubles/capture.h"
#include "doubles/doubleguard.h"
#include "doubles/fakefossil.h"
#include "doubles/manualclock.h"
#include "platform/console/console.h"
#include "platform/os/heap.h"
#include "run/runrecords.h"

namespace chattest {

inline constexpr char ESC = '\x1b';

// The cursor-position sequence for a screen column and row.
inline std::string go(int col, int row) {
  return std::string(1, ESC) + "[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

class ChatFixture : public ::testing::Test {
protected:
  void SetUp() override {
    configdefaults();
    guard.console(con);
    con.window(1, 1, plat::CONSOLE_COLUMNS, 23);
    guard.fossil(line).clock(clock);
    heap.reset(plat::newheap(1u << 20));
    guard.heap(*heap);
    ansiinit();
    AnsiParser = AnsiParserState{};
    ChatOwner = CHAT_NONE;
    comsetport(1);
    cominit();
  }
  void TearDown() override {
    chatclose();
    IoState = 0;
  }

  // What the caller received since the last call.
  std::string take() {
    std::string s = line.sent;
    line.sent.clear();
    return s;
  }

  int blocksinuse() {
    plat::HeapEntry entry;
    int n = 0;
    while (heap->walk(entry) == plat::HEAP_OK)
      if (entry.inuse) ++n;
    return n;
  }

  // Characters of the local screen, absolute positions.
  std::string screen(int col, int row, int n) const {
    std::string s;
    for (int c = col; c < col + n; ++c) s += static_cast<char>(con.cell(c, row).ch);
    return s;
  }

  void keys(ChatPane* pane, const std::vector<int16_t>& ks) {
    for (int16_t k : ks) chatkey(pane, k);
  }
  void type(ChatPane* pane, const std::string& text) {
    for (unsigned char c : text) chatkey(pane, c);
  }

  testsupport::Capture capture;
  plat::Console con{25};
  testsupport::FakeFossil line;
  testsupport::ManualClock clock;
  std::unique_ptr<plat::HeapServices> heap;
  testsupport::DoubleGuard guard;
};

}  // namespace chattest
