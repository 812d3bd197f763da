// The start-up floor the DOS door's rules allow: a program that makes the calls a
// correct door must make before the caller's first byte, and sends the
// first list line the door sends. Run like the door (HBX, TASK=1, the
// caller on descriptor 3); the argument names the KELDRAN.INI the door
// looks for.
//
// Its calls: the three standard descriptors looked at (none may be closed
// when a file is opened); the banner written; CONFIG.1 found (stat),
// opened, read and closed; CONSTANT.HBX opened, read and closed;
// LASTCOMB.BBS and MESSAGES.HBX opened; EXITINFO.1 found, opened, read and
// closed; KELDRAN.INI opened (and read and closed, or its warning
// written); every area record read once (the areas the caller may use);
// the names of MESSAGES.HBX and LASTCOMB.BBS looked up (each must still
// reach the file held); then for area 1 the record read, the header file
// sized, the last-read value locked, read and unlocked; and the line sent:
// 27 + N calls. Only the C library is used,
// so nothing but the work itself is timed.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostdata/hostimages.h"

namespace {

bool readimage(const char* path, uint8_t* image, size_t size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::read(fd, image, size) >= 0;
  return ::close(fd) == 0 && ok;
}

int setlock(int fd, short type, off_t at) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 2;
  return ::fcntl(fd, F_OFD_SETLK, &fl);
}

// The text of a length-prefixed field, cut at its room as the door cuts it.
void text(const uint8_t* field, size_t room, char* out) {
  const size_t n = field[0] < room ? field[0] : room - 1;
  std::memcpy(out, field + 1, n);
  out[n] = '\0';
}

uint8_t Config[HOSTCONFIG_SIZE], Constants[HOSTCONSTANTS_SIZE], Exitinfo[EXITINFO_SIZE];

}  // namespace

int main(int argc, char** argv) {
  const char* hbx = std::getenv("HBX");
  if (argc != 2 || !hbx) return 2;
  char path[4096];
  struct stat st {};
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0) return 1;
  static const char banner[] = "KELDRAN v1.01\n";
  if (::write(1, banner, sizeof banner - 1) < 0) return 1;

  std::snprintf(path, sizeof path, "%s/CONFIG.1", hbx);
  if (::stat(path, &st) != 0 || !readimage(path, Config, sizeof Config)) return 1;
  std::snprintf(path, sizeof path, "%s/CONSTANT.HBX", hbx);
  if (!readimage(path, Constants, sizeof Constants)) return 1;
  std::snprintf(path, sizeof path, "%s/LASTCOMB.BBS", hbx);
  const int lastcomb = ::open(path, O_RDWR | O_CLOEXEC);
  std::snprintf(path, sizeof path, "%s/MESSAGES.HBX", hbx);
  const int messages = ::open(path, O_RDONLY | O_CLOEXEC);
  std::snprintf(path, sizeof path, "%s/EXITINFO.1", hbx);
  if (lastcomb < 0 || messages < 0 || ::stat(path, &st) != 0 || !readimage(path, Exitinfo, sizeof Exitinfo))
    return 1;
  uint8_t ini[4096];
  if (!readimage(argv[1], ini, sizeof ini)) {
    const int len = std::snprintf(path, sizeof path, "\nCould not open config file %s : %s", argv[1], std::strerror(errno));
    if (::write(1, path, static_cast<size_t>(len)) < 0) return 1;
  }

  const uint16_t areas = rd16(Constants, CN_MAXMSGAREAS);
  uint8_t record[AREARECORD_SIZE];
  for (uint16_t a = 1; a <= areas; ++a)
    if (::pread(messages, record, sizeof record, static_cast<off_t>(a - 1) * AREARECORD_SIZE) < 0) return 1;
  std::snprintf(path, sizeof path, "%s/MESSAGES.HBX", hbx);
  if (::stat(path, &st) != 0) return 1;
  std::snprintf(path, sizeof path, "%s/LASTCOMB.BBS", hbx);
  if (::stat(path, &st) != 0) return 1;

  if (::pread(messages, record, sizeof record, 0) != static_cast<ssize_t>(sizeof record)) return 1;
  char msgbase[HC_MSGBASEPATH_ROOM], name[AR_AREANAME_ROOM];
  text(Config + HC_MSGBASEPATH, HC_MSGBASEPATH_ROOM, msgbase);
  text(record + AR_AREANAME, AR_AREANAME_ROOM, name);
  std::snprintf(path, sizeof path, "%sAREA1/MSGH001.BBS", msgbase);
  const int total = ::stat(path, &st) == 0 ? static_cast<int>(st.st_size / static_cast<off_t>(MSGHEADER_SIZE)) : 0;
  const off_t at = static_cast<off_t>(rd16(Exitinfo, EI_USERRECORD)) * (areas / LASTCOMB_AREAS_PER_BLOCK) *
                       static_cast<off_t>(LASTCOMB_BLOCK_SIZE) + 2;
  uint8_t v[2] = {0, 0};
  setlock(lastcomb, F_WRLCK, at);
  (void)!::pread(lastcomb, v, 2, at);
  setlock(lastcomb, F_UNLCK, at);
  const int lastread = v[0] | (v[1] << 8);

  char line[256];
  const int n = std::snprintf(line, sizeof line,
                              "\r\x1b[1;33m%-4d  \x1b[0;37mTotal: \x1b[1;33m%-5d \x1b[0;37mUnRead: \x1b[1;33m%-5d "
                              "\x1b[1;32;40m%-31s\r\n",
                              1, total, static_cast<int16_t>(total - lastread + 1), name);
  return ::send(3, line, static_cast<size_t>(n), MSG_NOSIGNAL) == n ? 0 : 1;
}
