// The log's line format: the time stamp, the quoting of texts, and the
// reading back that keldran-restore relies on.
#include <gtest/gtest.h>

#include <string>

#include "run/logformat.h"

namespace {

TEST(LogFormat, TimesAreUtcInOneWidth) {
  EXPECT_EQ(isotime(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(isotime(951825600), "2000-02-29T12:00:00Z");
  EXPECT_EQ(isotime(1798070341), "2026-12-23T23:59:01Z");
}

TEST(LogFormat, TextsAreQuotedSoALineStaysOneLine) {
  struct Case {
    std::string text, quoted;
  };
  const Case cases[] = {
      {"1-3 7@0", "\"1-3 7@0\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\BBS\\", "\"C:\\\\BBS\\\\\""},
      {"two\nlines\a\x7f", "\"two\\x0alines\\x07\\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // bytes from 0xA0 pass as they are
      // 0x80 to 0x9F are controls to a terminal (0x9B starts a sequence, as
      // ESC [ does), so they are escaped like the others.
      {"\x80\x9b" "2J\x9f\xa0", "\"\\x80\\x9b" "2J\\x9f\xa0\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logquote(c.text), c.quoted);
    // Read back as the value of a line's field, the text is what it was.
    LogLine line;
    ASSERT_TRUE(logparse("2026-12-23T23:59:01Z node=1 set cmd=" + c.quoted + " area=7", &line)) << c.quoted;
    ASSERT_NE(line.field("cmd"), nullptr);
    EXPECT_EQ(*line.field("cmd"), c.text);
    EXPECT_EQ(*line.field("area"), "7");
  }
  EXPECT_EQ(logword("1"), "1");
  EXPECT_EQ(logword("node-2.a_b"), "node-2.a_b");
  EXPECT_EQ(logword(""), "\"\"");
  EXPECT_EQ(logword("two words"), "\"two words\"");
}

TEST(LogFormat, OnlyATimeStampInTheLogsFormIsOne) {
  EXPECT_TRUE(logtime("2026-12-23T23:59:01Z"));
  for (const char* text : {"2026-12-23T23:59:01", "2026-12-23T23:59:01Z ", "2026-12-23 23:59:01Z",
                           "2026-12-23T23:59:0xZ", "x026-12-23T23:59:01Z", ""})
    EXPECT_FALSE(logtime(text)) << text;
}

TEST(LogFormat, ASetLineIsWrittenInItsFixedOrder) {
  EXPECT_EQ(linefields("1", 42, 1234) + " " + setfields(7, 123, 130, 70, "/srv/bbs/LASTCOMB.BBS", "1-3 7@0"),
            "node=1 user=42 pid=1234 set area=7 old=123 new=130 pos=70 lastcomb=\"/srv/bbs/LASTCOMB.BBS\" "
            "cmd=\"1-3 7@0\"");
  EXPECT_EQ(linefields("node 2", 0, 1), "node=\"node 2\" user=0 pid=1");
}

TEST(LogFormat, ALineIsTakenApartInItsOrder) {
  LogLine line;
  ASSERT_TRUE(logparse("2026-12-23T23:59:01Z node=1 user=42 pid=1234 set area=7 old=123 new=130 "
                       "pos=70 lastcomb=\"/srv/bbs/LASTCOMB.BBS\" cmd=\"1-3 7@0\"",
                       &line));
  EXPECT_EQ(line.time, "2026-12-23T23:59:01Z");
  EXPECT_EQ(line.event, "set");
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"node", "1"},  {"user", "42"}, {"pid", "1234"}, {"area", "7"},
      {"old", "123"}, {"new", "130"}, {"pos", "70"},   {"lastcomb", "/srv/bbs/LASTCOMB.BBS"},
      {"cmd", "1-3 7@0"}};
  EXPECT_EQ(line.fields, fields);
  EXPECT_EQ(line.field("reason"), nullptr);
}

TEST(LogFormat, WhatIsNotALineIsRefused) {
  for (const char* text : {
           "",
           "2026-12-23T23:59:01Z",
           "2026-12-23T23:59:01Z node=1",               // no event
           "2026-12-23T23:59:01Z node=1 set end",       // two events
           "2026-12-23T23:59:01Z node=1 set cmd=\"1-3",  // a quote not closed: a cut line
           "2026-12-23T23:59:01Z node=1 set cmd=\"\\q\"",
           "2026-12-23T23:59:01Z node=1 set cmd=\"\\x4\"",
           "2026-12-23T23:59:01Z  node=1 set",
           "2026-12-23T23:59:01Z node=1 set ",
           "2026-12-23T23:59:01Z =1 set",
       }) {
    LogLine line;
    EXPECT_FALSE(logparse(text, &line)) << text;
  }
}

}  // namespace
