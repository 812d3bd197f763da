// The sample-host writer and the door's field offsets must agree: each file
// written is read back here through the door's own image layout.
#include "mkhost/hostwriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "hostdata/hostimages.h"
#include "support_lib/doorrun.h"

namespace {

namespace fs = std::filesystem;

// Takes the bytes by value because pstrtoc converts in place; the caller's buffer keeps its length
// bytes for later raw checks.
std::string text(std::vector<uint8_t> bytes, size_t offset, size_t room) {
  return pstrtoc(bytes.data() + offset, room);
}

TEST(HostWriter, FilesReadBackThroughTheDoorsLayout) {
  hostwriter::Host h;
  h.maxMsgAreas = 32;
  h.node = "7";
  h.portNumber = 2;
  h.userRecord = 3;
  h.security = 0x1234;
  h.attributes = ATTR_ANSI;
  h.userFlags[2] = 0x81;
  h.screenLength = 50;
  h.promptColour = 0x9E;
  // Fewer areas than maxMsgAreas, which separates the two sizes: MESSAGES.HBX gets one record per
  // area, while LASTCOMB.BBS is laid out for all 32.
  h.areas.resize(20);
  h.areas[0].name = "First";
  h.areas[0].messages = 3;
  h.areas[19].name = "Twentieth";
  h.areas[19].security = 500;
  h.areas[19].flags[3] = 0x40;
  h.areas[19].group = 'C';
  h.areas[19].messages = 0;
  h.areas[1].name = "Bad";
  // Overrides the length byte that "Bad" would get, so a damaged record can be produced on
  // purpose.
  h.areas[1].nameLengthByte = 200;
  // The key is caller record, then area number counted from 1, so area 20 is areas[19]. The two
  // bytes differ, which makes a swapped byte order visible.
  h.lastRead[{3, 20}] = 0x0102;
  const std::string dir = e2e::tempdir("writer");
  ASSERT_TRUE(hostwriter::write(h, dir));

  auto config = hostwriter::readfile(dir + "/CONFIG.7");
  ASSERT_EQ(config.size(), HOSTCONFIG_SIZE);
  EXPECT_EQ(text(config, HC_VERSIONTEXT, HC_VERSIONTEXT_ROOM), "1.02");
  EXPECT_EQ(text(config, HC_MSGBASEPATH, HC_MSGBASEPATH_ROOM), fs::absolute(dir).string() + "/MSGBASE/");
  EXPECT_EQ(text(config, HC_LASTCOMBPATH, HC_LASTCOMBPATH_ROOM), fs::absolute(dir).string() + "/");
  EXPECT_EQ(text(config, HC_PRESSENTERTEXT, HC_PRESSENTERTEXT_ROOM), "Press [Enter] to continue");
  EXPECT_EQ(config[HC_PROMPTCOLOUR], 0x9E);

  auto constants = hostwriter::readfile(dir + "/CONSTANT.HBX");
  ASSERT_EQ(constants.size(), HOSTCONSTANTS_SIZE);
  EXPECT_EQ(rd16(constants.data(), CN_MAXMSGAREAS), 32);

  auto messages = hostwriter::readfile(dir + "/MESSAGES.HBX");
  ASSERT_EQ(messages.size(), 20 * AREARECORD_SIZE);
  const uint8_t* r20 = messages.data() + 19 * AREARECORD_SIZE;
  EXPECT_EQ(rd16(r20, AR_READSECURITY), 500);
  EXPECT_EQ(r20[AR_READFLAGS + 3], 0x40);
  EXPECT_EQ(r20[AR_AREAGROUP], 'C');
  EXPECT_EQ(text(messages, 19 * AREARECORD_SIZE, AR_AREANAME_ROOM), "Twentieth");
  EXPECT_EQ(messages[AREARECORD_SIZE + AR_AREANAME], 200);
  EXPECT_EQ(messages[5 * AREARECORD_SIZE + AR_AREANAME], 0);  // a record that holds no area

  auto exitinfo = hostwriter::readfile(dir + "/EXITINFO.7");
  ASSERT_EQ(exitinfo.size(), EXITINFO_SIZE);
  EXPECT_EQ(exitinfo[EI_PORTNUMBER], 2);
  EXPECT_EQ(rd16(exitinfo.data(), EI_USERRECORD), 3);
  EXPECT_EQ(rd16(exitinfo.data(), EI_SECURITY), 0x1234);
  EXPECT_EQ(exitinfo[EI_ATTRIBUTES], ATTR_ANSI);
  EXPECT_EQ(exitinfo[EI_USERFLAGS + 2], 0x81);
  EXPECT_EQ(exitinfo[EI_SCREENLENGTH], 50);

  auto lastcomb = hostwriter::readfile(dir + "/LASTCOMB.BBS");
  // Callers 0 to 3 make four records, each with 32 / 16 = 2 blocks.
  ASSERT_EQ(lastcomb.size(), 4u * 2 * LASTCOMB_BLOCK_SIZE);
  // Reads the entry at the door's own position, 246; the next check must find the same value
  // through the writer's helper.
  EXPECT_EQ(rd16(lastcomb.data(), lastcombpos(32, 3, 20)), 0x0102);
  EXPECT_EQ(hostwriter::lastreadat(lastcomb, 32, 3, 20), 0x0102);
  EXPECT_EQ(hostwriter::lastreadat(lastcomb, 32, 3, 19), 0);
  EXPECT_EQ(hostwriter::lastreadat(lastcomb, 32, 9, 1), 0);  // beyond the file

  EXPECT_EQ(fs::file_size(dir + "/MSGBASE/AREA1/MSGH001.BBS"), 3 * MSGHEADER_SIZE);
  // Zero messages gives an empty header file, whereas area 2, whose count was left at its default,
  // gets no file.
  EXPECT_EQ(fs::file_size(dir + "/MSGBASE/AREA1/MSGH020.BBS"), 0u);
  EXPECT_FALSE(fs::exists(dir + "/MSGBASE/AREA1/MSGH002.BBS"));
}

// The switches that leave files out or cut them short, for tests of a door facing an incomplete
// host. A short configuration must be exactly configSize bytes.
TEST(HostWriter, ShortConfigurationAndCommonName) {
  hostwriter::Host h;
  h.configHbx = true;
  h.configSize = 100;
  h.writeExitInfo = false;
  h.lastCombCallers = -1;
  const std::string dir = e2e::tempdir("writer");
  ASSERT_TRUE(hostwriter::write(h, dir));
  EXPECT_EQ(hostwriter::readfile(dir + "/CONFIG.HBX").size(), 100u);
  EXPECT_FALSE(fs::exists(dir + "/CONFIG.1"));
  EXPECT_FALSE(fs::exists(dir + "/EXITINFO.1"));
  EXPECT_FALSE(fs::exists(dir + "/LASTCOMB.BBS"));
}

TEST(HostWriter, SampleHostHasGroupsClosedAreasAndUnreadMessages) {
  const hostwriter::Host h = hostwriter::samplehost();
  ASSERT_GE(h.areas.size(), 36u);
  ASSERT_LE(h.areas.size(), h.maxMsgAreas);
  // Last-read entries are stored in blocks of 16 areas, so the maximum must fill whole blocks.
  EXPECT_EQ(h.maxMsgAreas % 16, 0);
  int closed = 0, flagged = 0, unread = 0;
  std::string groups;
  for (size_t i = 0; i < h.areas.size(); ++i) {
    const auto& a = h.areas[i];
    if (a.name.empty()) continue;
    // Letters are added in order of first appearance, so the later comparison with "ABC" fixes
    // their order as well as the set.
    if (groups.find(a.group) == std::string::npos) groups += a.group;
    if (a.security > h.security) ++closed;
    for (int k = 0; k < 4; ++k)
      if (a.flags[k] & ~h.userFlags[k]) {
        ++flagged;
        break;
      }
    // Areas are numbered from 1 in the map, hence i + 1; a missing entry counts as 0.
    auto it = h.lastRead.find({h.userRecord, static_cast<int>(i) + 1});
    int l = it == h.lastRead.end() ? 0 : it->second;
    // A last-read value of messages + 1 means nothing is left: with 10 messages, 11 gives 0 and
    // isn't counted, while 10 gives 1 and is.
    if (a.messages > 0 && a.messages - l + 1 > 0) ++unread;
  }
  EXPECT_EQ(groups, "ABC");
  EXPECT_GT(closed, 0);
  EXPECT_GT(flagged, 0);
  EXPECT_GT(unread, 0);
}

}  // namespace
