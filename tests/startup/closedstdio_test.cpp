// Standard descriptors the host left closed: each gets the null device
// before anything is opened, and a null device that cannot be opened ends
// the door with exit code 1. Each case runs in a child of its own, whose
// descriptors it may close.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/process.h"
#include "startup/keldranmain.h"

namespace {

// The child's exit code (-1 when it did not exit).
int inchild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool isnull(int fd) {
  struct stat st {}, null {};
  return fstat(fd, &st) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev;
}

TEST(ClosedStdio, EachClosedStandardDescriptorGetsTheNullDevice) {
  const int code = inchild([] {
    close(STDIN_FILENO);
    close(STDERR_FILENO);
    const int kept = fcntl(STDOUT_FILENO, F_DUPFD, 10);
    int error = 0;
    if (!plat::fillstdio(&error)) return 1;
    if (!isnull(STDIN_FILENO) || !isnull(STDERR_FILENO)) return 2;
    // An open descriptor is left as it was.
    struct stat out {}, before {};
    if (fstat(STDOUT_FILENO, &out) != 0 || fstat(kept, &before) != 0 || out.st_ino != before.st_ino) return 3;
    // The next file opened takes no standard descriptor.
    const int next = open("/dev/null", O_RDONLY);
    return next > STDERR_FILENO ? 0 : 4;
  });
  EXPECT_EQ(code, 0);
}

TEST(ClosedStdio, ANullDeviceThatCannotBeOpenedIsAnError) {
  const int code = inchild([] {
    close(STDOUT_FILENO);
    plat::setnulldevice("/nonexistent-keldran-dir/null");
    int error = 0;
    if (plat::fillstdio(&error)) return 1;
    return error == ENOENT ? 0 : 2;
  });
  EXPECT_EQ(code, 0);
}

// The door itself ends at once with exit code 1, before anything else:
// even --version, which otherwise needs nothing and ends with 0.
TEST(ClosedStdio, TheDoorWithoutANullDeviceEndsWithCode1) {
  const int code = inchild([] {
    close(STDOUT_FILENO);
    plat::setnulldevice("/nonexistent-keldran-dir/null");
    std::string program = "keldran", version = "--version";
    char* argv[] = {program.data(), version.data(), nullptr};
    keldranmain(2, argv);
    return 99;
  });
  EXPECT_EQ(code, 1);
}

}  // namespace
