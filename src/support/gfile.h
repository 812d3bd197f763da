// Checked file access: open, read, write, lock and unlock are retried while
// the system reports an access conflict, up to 20 attempts with no pause;
// any other failure, or a conflict that outlasts the attempts, writes one
// message (support/fatal.h) and ends the program with exit code 1. Close
// is tried once.
#pragma once

#include <cstdint>

inline constexpr int GFILE_ATTEMPTS = 20;

struct CheckedFile {
  int16_t handle;
  char* name;  // heap copy of the name passed to gopen
};

CheckedFile* gopen(const char* name, int access, int sharing, int permission);
uint16_t gread(CheckedFile* file, void* buffer, uint16_t count);
uint16_t gwrite(CheckedFile* file, const void* buffer, uint16_t count);
int gclose(CheckedFile* file);
int glock(CheckedFile* file, int32_t offset, int32_t length);
int gunlock(CheckedFile* file, int32_t offset, int32_t length);
// Positions the file (result not checked, as the system does).
void gseek(CheckedFile* file, int32_t offset);
