#include "platform/os/files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "support_lib/leaseholder.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/keldran-files-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/LASTCOMB.BBS";
    std::ofstream(path, std::ios::binary) << "0123456789";
  }
  void TearDown() override { fs::remove_all(dir); }

  int openfile(int access) { return f.open(path.c_str(), access, plat::SH_DENYNO, 0); }

  // Taken from realfiles() and not files(), so an installed double cannot stand in for what is
  // tested here.
  plat::FileServices& f = plat::realfiles();
  std::string dir;
  std::string path;
};

TEST_F(FilesTest, ReadWriteSeekOnOneHandle) {
  int h = openfile(plat::ACC_READWRITE);
  ASSERT_GE(h, 0);
  EXPECT_EQ(f.seek(h, 4), 4);
  ASSERT_EQ(f.write(h, "ab", 2), 2);
  EXPECT_EQ(f.seek(h, 3), 3);
  char buf[8] = {};
  ASSERT_EQ(f.read(h, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "3ab6");
  EXPECT_EQ(f.seek(h, 10), 10);
  EXPECT_EQ(f.read(h, buf, 4), 0);  // end of file
  // A place before the file's start is refused at once, not at the next read.
  EXPECT_EQ(f.seek(h, -1), -1);
  EXPECT_EQ(f.error(), plat::DOSERR_SYSTEM + EINVAL);
  EXPECT_EQ(f.seek(h, 2), 2);
  ASSERT_EQ(f.read(h, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "23");
  EXPECT_EQ(f.close(h), 0);
}

TEST_F(FilesTest, OpenNeverCreates) {
  const std::string missing = dir + "/NOFILE.BBS";
  EXPECT_EQ(f.open(missing.c_str(), plat::ACC_READWRITE, plat::SH_DENYNO, plat::PERM_WRITE), -1);
  EXPECT_EQ(f.error(), plat::DOSERR_SYSTEM + ENOENT);
  EXPECT_STREQ(plat::errtext(f.error()), "No such file or directory\n");
  EXPECT_FALSE(fs::exists(missing));
}

// On Linux a refused open is a matter of permissions, never another
// node's hold on the file, so it must not come back as the retryable 5.
TEST_F(FilesTest, PermissionRefusalIsNoSharingConflict) {
  fs::permissions(path, fs::perms::none);
  // mkdtemp leaves the directory to its owner alone. Opened up, it lets another user reach the
  // file, so the refusal comes from the file's own mode.
  fs::permissions(dir, fs::perms::all);
  auto refused = [this] {
    return openfile(plat::ACC_READ) == -1 && f.error() == plat::DOSERR_SYSTEM + EACCES &&
           std::string(plat::errtext(f.error())) == "Permission denied\n";
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(refused());
    return;
  }
  // Root is never refused: ask as nobody.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Only the child gives up root, so the parent can still remove the directory. _exit skips the
  // fixture's teardown, which would delete the files under the parent.
  if (child == 0) _exit(::setuid(65534) == 0 && refused() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ErrText, NamesTheDosNumbersAndTheSystemOnes) {
  EXPECT_STREQ(plat::errtext(plat::DOSERR_ACCESS), "Permission denied\n");
  EXPECT_STREQ(plat::errtext(plat::DOSERR_SYSTEM + ENOENT), "No such file or directory\n");
  EXPECT_STREQ(plat::errtext(plat::DOSERR_SYSTEM + EBADF), "Bad file descriptor\n");
}

TEST_F(FilesTest, FailuresOfABadHandle) {
  char c;
  EXPECT_EQ(f.read(999, &c, 1), -1);
  EXPECT_EQ(f.error(), plat::DOSERR_SYSTEM + EBADF);
  EXPECT_EQ(f.close(999), -1);
  EXPECT_EQ(f.error(), plat::DOSERR_SYSTEM + EBADF);
  EXPECT_EQ(f.lock(999, 0, 2), -1);
  EXPECT_EQ(f.error(), plat::DOSERR_SYSTEM + EBADF);
}

// Two opens of one file are two open file descriptions: their locks
// conflict even inside one process, as another node's would.
TEST_F(FilesTest, LocksOfTwoOpensConflict) {
  int a = openfile(plat::ACC_READWRITE);
  int b = openfile(plat::ACC_READWRITE);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Offset and length: a holds bytes 4 and 5. A request for 5 and 6 meets it at byte 5, one for 6
  // and 7 does not.
  ASSERT_EQ(f.lock(a, 4, 2), 0);
  EXPECT_EQ(f.lock(b, 5, 2), -1);
  EXPECT_EQ(f.error(), plat::DOSERR_ACCESS);
  EXPECT_EQ(f.lock(b, 6, 2), 0);     // the bytes beyond are free
  EXPECT_EQ(f.lock(a, 4, 2), 0);     // the holder may lock again
  ASSERT_EQ(f.unlock(a, 4, 2), 0);
  EXPECT_EQ(f.lock(b, 4, 2), 0);
  f.close(a);
  f.close(b);
}

TEST_F(FilesTest, ReadOnlyOpensShareALock) {
  int r1 = openfile(plat::ACC_READ);
  int r2 = openfile(plat::ACC_READ);
  int w = openfile(plat::ACC_READWRITE);
  ASSERT_GE(r1, 0);
  ASSERT_GE(r2, 0);
  ASSERT_GE(w, 0);
  // A read-only handle takes a shared lock and a read-write one an exclusive lock, so the two
  // readers coexist and the writer is refused.
  EXPECT_EQ(f.lock(r1, 0, 2), 0);
  EXPECT_EQ(f.lock(r2, 0, 2), 0);
  EXPECT_EQ(f.lock(w, 0, 2), -1);
  EXPECT_EQ(f.error(), plat::DOSERR_ACCESS);
  f.close(r1);
  f.close(r2);
  f.close(w);
}

TEST_F(FilesTest, ClosingReleasesTheLocks) {
  int a = openfile(plat::ACC_READWRITE);
  int b = openfile(plat::ACC_READWRITE);
  ASSERT_EQ(f.lock(a, 0, 2), 0);
  // No unlock comes first: the close alone must free the range for b.
  ASSERT_EQ(f.close(a), 0);
  EXPECT_EQ(f.lock(b, 0, 2), 0);
  f.close(b);
}

// While the kernel breaks another process's lease (an NFS server's
// delegation, Samba's oplock), the open is refused for a moment: a sharing
// conflict, retried like one, and the open succeeds once the holder let go.
TEST_F(FilesTest, OpenRefusedWhileALeaseIsBrokenIsASharingConflict) {
  struct Case {
    const char* label;
    int lease;
    int access;
  } const cases[] = {
      {"read lease, open for writing", F_RDLCK, plat::ACC_READWRITE},
      {"write lease, open for reading", F_WRLCK, plat::ACC_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    e2e::LeaseHolder holder(path, c.lease);
    ASSERT_TRUE(holder.holding()) << holder.why();
    EXPECT_EQ(openfile(c.access), -1);
    EXPECT_EQ(f.error(), plat::DOSERR_ACCESS);
    ASSERT_TRUE(holder.broken());
    const int h = openfile(c.access);
    EXPECT_GE(h, 0) << plat::errtext(f.error());
    if (h >= 0) f.close(h);
  }
}

TEST_F(FilesTest, NameIsResolvedCaseInsensitively) {
  // Both the backslash and the lower case have to be mapped to reach LASTCOMB.BBS on disk.
  const std::string name = dir + "\\lastcomb.bbs";
  int h = f.open(name.c_str(), plat::ACC_READ, plat::SH_DENYWR, 0);
  ASSERT_GE(h, 0);
  char buf[2];
  EXPECT_EQ(f.read(h, buf, 2), 2);
  EXPECT_EQ(buf[0], '0');
  f.close(h);
}

TEST(FilesSelect, SetFilesInstallsAndRestores) {
  EXPECT_EQ(&plat::files(), &plat::realfiles());
  struct Null : plat::FileServices {
    int open(const char*, int, int, int) override { return 7; }
    int read(int, void*, unsigned) override { return 0; }
    int write(int, const void*, unsigned) override { return 0; }
    int64_t seek(int, int64_t) override { return 0; }
    int close(int) override { return 0; }
    int lock(int, int64_t, int64_t) override { return 0; }
    int unlock(int, int64_t, int64_t) override { return 0; }
    int error() const override { return 0; }
  } null;
  plat::setfiles(&null);
  EXPECT_EQ(plat::files().open("x", 0, 0, 0), 7);
  // Null is a local, so it must be uninstalled before the test returns; a null pointer selects the
  // real services again.
  plat::setfiles(nullptr);
  EXPECT_EQ(&plat::files(), &plat::realfiles());
}

}  // namespace
