// File services: the stand-in for the DOS shared open, read, write, seek,
// close and byte-range locks.
//
// Every call returns -1 on failure and leaves an error number for error().
// Error numbers follow DOS where the DOS door's rules depend on them:
// DOSERR_ACCESS (5) is a lock or sharing conflict, DOSERR_DEADLOCK (36) a
// lock deadlock; every other failure is DOSERR_SYSTEM + the Linux errno,
// so it can never be mistaken for one of the two retryable numbers.
// errtext() gives the description with a trailing newline.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/paths.h"

namespace plat {

inline constexpr int DOSERR_ACCESS = 5;
inline constexpr int DOSERR_DEADLOCK = 36;
inline constexpr int DOSERR_SYSTEM = 1000;
// A name that reaches something other than a regular file or a directory
// (a FIFO, a device, a socket); a directory is DOSERR_SYSTEM + EISDIR.
inline constexpr int DOSERR_NOTFILE = 999;

// Access modes.
inline constexpr int ACC_READ = 0;
inline constexpr int ACC_WRITE = 1;
inline constexpr int ACC_READWRITE = 2;
// Write only, every write at the file's end, the file made when missing:
// the one open that creates a file, for a log that several nodes share.
inline constexpr int ACC_APPEND = 3;
// Sharing modes: advisory on Linux, accepted and passed through.
inline constexpr int SH_COMPAT = 0x00;
inline constexpr int SH_DENYRW = 0x10;
inline constexpr int SH_DENYWR = 0x20;
inline constexpr int SH_DENYRD = 0x30;
inline constexpr int SH_DENYNO = 0x40;
// Permission: no effect. A file that ACC_APPEND makes may be read and
// written by its owner and group (0660), less what the umask takes away.
inline constexpr int PERM_READ = 0x100;
inline constexpr int PERM_WRITE = 0x080;

class FileServices {
public:
  virtual ~FileServices() = default;
  // name is a system path: a Linux path or a DOS path with a mapped drive,
  // '\' or '/' separated, each name matched case-insensitively when the
  // exact one is missing. Never blocks, opens nothing but a regular file,
  // and creates a file only for ACC_APPEND.
  virtual int open(const char* name, int access, int sharing, int permission) = 0;
  virtual int read(int handle, void* buffer, unsigned count) = 0;
  virtual int write(int handle, const void* buffer, unsigned count) = 0;
  virtual int64_t seek(int handle, int64_t offset) = 0;  // from the start
  virtual int close(int handle) = 0;
  // Never blocks: a conflicting lock held elsewhere is DOSERR_ACCESS.
  virtual int lock(int handle, int64_t offset, int64_t length) = 0;
  virtual int unlock(int handle, int64_t offset, int64_t length) = 0;
  virtual int error() const = 0;
  // What name reaches, resolved as open() resolves it, and a regular
  // file's size in *size. The base asks the file system (systemlook).
  virtual NameKind look(const char* name, uint64_t* size);
  // Whether name, resolved as open() resolves it, still reaches the file
  // open as handle (the same device and inode): false when it reaches
  // another file (one renamed over it) or nothing. One look-up of the
  // name. The base answers true: services that keep no names of their own
  // have nothing to compare.
  virtual bool samefile(int handle, const char* name);
  // The absolute Linux path name reaches, as fullpath gives it: empty when
  // it reaches nothing. The base asks the file system (fullpath).
  virtual std::string fullname(const char* name);
};

FileServices& files();
FileServices& realfiles();

// Directory search for an ordinary (regular) file, through the installed
// services: true with its size when found. Directories and other kinds of
// file are never found.
bool findfile(const std::string& path, uint64_t* size);

// Whether the path reaches a directory (an unmapped drive reaches none).
bool finddir(const std::string& path);
// Installs a double; nullptr puts the real services back.
void setfiles(FileServices* services);

// The C library's text for an error number (strerror), ending with a newline.
const char* errtext(int error);

}  // namespace plat
