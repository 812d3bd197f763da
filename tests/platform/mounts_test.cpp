// The mount a file lies on, from a mount table the test writes, and which
// mounts keep their byte-range locks on this machine.
#include "platform/os/mounts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lines as the kernel writes them: a local root, an NFSv3 mount without
// the lock protocol, an NFSv4 one, a cifs one, a bind mount of a directory
// of the NFSv3 mount, a mount point with a blank, and a tmpfs mounted
// over the NFSv4 mount's point.
const std::string TABLE =
    "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "40 21 0:52 / /srv/nfs3 rw,relatime shared:20 - nfs fs:/srv/bbs "
    "rw,vers=3,rsize=1048576,wsize=1048576,namlen=255,hard,nolock,proto=tcp,timeo=600,retrans=2,"
    "sec=sys,mountaddr=10.0.0.1,mountvers=3,mountport=20048,mountproto=tcp,local_lock=all,addr=10.0.0.1\n"
    "41 21 0:53 / /srv/nfs4 rw,relatime shared:21 - nfs4 fs:/srv/bbs "
    "rw,vers=4.2,rsize=1048576,wsize=1048576,namlen=255,hard,proto=tcp,timeo=600,retrans=2,sec=sys,"
    "clientaddr=10.0.0.2,local_lock=none,addr=10.0.0.1\n"
    "42 21 0:54 / /srv/smb rw,relatime shared:22 - cifs //fs/bbs "
    "rw,vers=3.1.1,cache=strict,username=bbs,uid=0,noforceuid,gid=0,noforcegid,addr=10.0.0.1,"
    "file_mode=0755,dir_mode=0755,soft,nounix,serverino,mapposix,nobrl,rsize=4194304,wsize=4194304,"
    "bsize=1048576,echo_interval=60,actimeo=1,closetimeo=1\n"
    "43 21 0:52 /nodes /bbs rw,relatime shared:20 - nfs fs:/srv/bbs rw,vers=3,nolock,local_lock=all\n"
    "44 21 8:1 /home/my\\040bbs /srv/my\\040bbs rw,relatime - ext4 /dev/sda1 rw\n"
    "45 41 0:60 / /srv/nfs4 rw,relatime - tmpfs tmpfs rw\n";

TEST(FindMount, TheFilesMountByDeviceAndLongestPoint) {
  struct Case {
    const char* path;
    const char* device;
    const char* point;  // nullptr: none found
    const char* type;
  } const cases[] = {
      {"/srv/nfs3/LASTCOMB.BBS", "0:52", "/srv/nfs3", "nfs"},
      {"/bbs/LASTCOMB.BBS", "0:52", "/bbs", "nfs"},            // the bind mount, same device
      {"/srv/nfs3x/LASTCOMB.BBS", "8:1", "/", "ext4"},         // a point is a whole name
      {"/srv/nfs4/LASTCOMB.BBS", "0:53", "/srv/nfs4", "nfs4"},  // the hidden mount keeps its device
      {"/srv/nfs4/LASTCOMB.BBS", "0:60", "/srv/nfs4", "tmpfs"},
      {"/srv/nfs4/LASTCOMB.BBS", "", "/srv/nfs4", "tmpfs"},     // no device: the top mount
      {"/srv/smb/BBS/LASTCOMB.BBS", "", "/srv/smb", "cifs"},
      {"/srv/my bbs/LASTCOMB.BBS", "8:1", "/srv/my bbs", "ext4"},
      {"/srv/smb/LASTCOMB.BBS", "9:9", "/srv/smb", "cifs"},     // no line of the device
      {"LASTCOMB.BBS", "8:1", nullptr, nullptr},                // not absolute
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " on " + c.device);
    plat::Mount m;
    const bool found = plat::findmount(TABLE, c.device, c.path, &m);
    ASSERT_EQ(found, c.point != nullptr);
    if (!found) continue;
    EXPECT_EQ(m.point, c.point);
    EXPECT_EQ(m.type, c.type);
  }
}

TEST(FindMount, ATableWithoutWholeLinesFindsNothing) {
  plat::Mount m;
  for (const char* table : {"", "\n\n", "21 1 8:1 / / rw,relatime shared:1\n", "21 1 8:1 / / rw - \n"}) {
    SCOPED_TRACE(table);
    EXPECT_FALSE(plat::findmount(table, "8:1", "/srv/LASTCOMB.BBS", &m));
  }
}

TEST(LocalLocks, TheOptionsThatKeepLocksOnThisMachine) {
  struct Case {
    const char* type;
    const char* options;
    const char* local;
  } const cases[] = {
      {"nfs", "rw,relatime,rw,vers=3,hard,nolock,proto=tcp,local_lock=all,addr=10.0.0.1", "nolock"},
      {"nfs", "rw,relatime,rw,vers=3,hard,proto=tcp,local_lock=posix,addr=10.0.0.1", "local_lock=posix"},
      {"nfs", "rw,vers=3,local_lock=all", "local_lock=all"},
      {"nfs", "rw,vers=3,hard,proto=tcp,local_lock=none,addr=10.0.0.1", ""},
      {"nfs", "rw,vers=3,local_lock=flock", ""},  // flock locks only: the door's reach the server
      {"nfs", "rw,vers=4.2,local_lock=all", ""},  // NFSv4 locks on the server whatever it says
      {"nfs4", "rw,vers=4.2,local_lock=none", ""},
      {"nfs4", "rw,vers=4.1,local_lock=posix", ""},
      {"cifs", "rw,vers=3.1.1,soft,nobrl,actimeo=1", "nobrl"},
      {"smb3", "rw,nobrl", "nobrl"},
      {"cifs", "rw,vers=3.1.1,soft,nolease,actimeo=1", ""},
      {"ext4", "rw,relatime,nolock,nobrl", ""},
      {"nfs", "rw,vers=3,nolockd", ""},  // an option is a whole word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.options);
    EXPECT_EQ(plat::locallocks({"/srv/bbs", c.type, c.options}), c.local);
  }
}

// The real table and device numbers agree: /proc is found on the line of
// its own device, whatever the mounts around it.
TEST(RealMounts, AFileIsFoundOnItsDevicesLine) {
  const std::string device = plat::mounts().device("/proc/self/mountinfo");
  ASSERT_FALSE(device.empty());
  EXPECT_NE(plat::mounts().table().find(" " + device + " / /proc "), std::string::npos) << device;
  plat::Mount m;
  ASSERT_TRUE(plat::mountof("/proc/self/mountinfo", &m));
  EXPECT_EQ(m.point, "/proc");
  EXPECT_EQ(m.type, "proc");
  EXPECT_EQ(plat::mounts().device("/nothing/here"), "");
}

}  // namespace
