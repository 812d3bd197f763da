// Checked file access: open, read, write, lock and unlock are retried while
// the file services report an access conflict, up to 20 attempts with a growing
// pause between them; any other failure, or a conflict that outlasts the
// attempts, writes one message and ends the program with exit code 1.
// Close is tried once.
#pragma once

#include <cstdint>

inline constexpr int GFILE_ATTEMPTS = 20;
// The pause between two attempts: 1 ms after the first, twice as long after
// each next one, never more than GFILE_PAUSE_MAX_MS. Twenty bare system
// calls pass in microseconds on Linux, far less than the moment another node
// holds a record; so paced, the 20 attempts span about 1.7 seconds.
inline constexpr unsigned GFILE_PAUSE_FIRST_MS = 1;
inline constexpr unsigned GFILE_PAUSE_MAX_MS = 128;
// Waits, through the platform clock, before the attempt that follows the
// given number of failed ones (1 to GFILE_ATTEMPTS - 1).
void gretrypause(int failed);

struct CheckedFile {
  int16_t handle;
  char* name;  // heap copy of the name passed to gopen
  // As passed to gopen, for an open of the same name again (gfollow).
  int16_t access, sharing, permission;
};

CheckedFile* gopen(const char* name, int access, int sharing, int permission);
// An open retried as gopen's is, for a file the program can do without: the
// handle, or -1 with the file services' error, and no fatal end.
int gtryopen(const char* name, int access, int sharing, int permission);
uint16_t gread(CheckedFile* file, void* buffer, uint16_t count);
uint16_t gwrite(CheckedFile* file, const void* buffer, uint16_t count);
int gclose(CheckedFile* file);
int glock(CheckedFile* file, int32_t offset, int32_t length);
int gunlock(CheckedFile* file, int32_t offset, int32_t length);
// Whether the file's name still reaches the file held. When it reaches
// another (a host utility wrote a new file and renamed it over the old),
// that one is opened as the first was, with the same attempts, and takes
// the old one's place in the record; when it reaches nothing, the open
// message ends the program. True when the record now holds another file.
bool gfollow(CheckedFile* file);
// Positions the file (result not checked, as the DOS door does).
void gseek(CheckedFile* file, int32_t offset);
