// The start-up floor: a program that only opens the files the door opens
// at start-up (named on its command line), then sends one line to the
// caller on descriptor 3 and ends, so it is timed the way the door is
// timed to its first list line.
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    ::close(fd);
  }
  return ::write(3, "\r\n", 2) == 2 ? 0 : 1;
}
