#include "support/gfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "support/fatal.h"
#include "support/gheap.h"

namespace {

// What a failed attempt calls for.
enum Retry { RETRY_ACCESS, RETRY_LOCK };

bool retryable(int error, Retry retry) {
  if (error == plat::DOSERR_ACCESS) return true;
  return retry == RETRY_LOCK && error == plat::DOSERR_DEADLOCK;
}

// Makes the call until it succeeds, fails with what is no conflict, or the
// attempts run out: -1 then, the last failure's error left with the file
// services. Another node holds a file or a record only for a moment: the
// pauses between the attempts give it that moment.
template <typename Call>
long retried(Call call, Retry retry) {
  for (int n = 0; n < GFILE_ATTEMPTS; ++n) {
    if (n > 0) gretrypause(n);
    const long result = call();
    if (result != -1 || !retryable(plat::files().error(), retry)) return result;
  }
  return -1;
}

// As retried, a failure ending the program: with the routine's message, or
// the deadlock message for a conflict that outlasted the attempts.
template <typename Call>
long attempt(Call call, Retry retry, const char* format, const char* name) {
  const long result = retried(call, retry);
  if (result != -1) return result;
  const int error = plat::files().error();
  if (retryable(error, retry)) gfatal("%s - %s %s", FATAL_PREFIX, FATAL_DEADLOCK, gshown(name).c_str());
  gfatal(format, FATAL_PREFIX, gshown(name).c_str(), plat::errtext(error));
}

}  // namespace

void gretrypause(int failed) {
  unsigned ms = GFILE_PAUSE_FIRST_MS;
  for (int n = 1; n < failed && ms < GFILE_PAUSE_MAX_MS; ++n) ms *= 2;
  plat::clock().pause(std::min(ms, GFILE_PAUSE_MAX_MS));
}

namespace {

int16_t openhandle(const char* name, int access, int sharing, int permission) {
  return static_cast<int16_t>(attempt(
      [&] { return static_cast<long>(plat::files().open(name, access, sharing, permission)); },
      RETRY_ACCESS, "%s - cannot open '%s' : %s", name));
}

[[noreturn]] void closefatal(const CheckedFile* file) {
  gfatal("%s closing file '%s' : %s", FATAL_PREFIX, gshown(file->name).c_str(),
         plat::errtext(plat::files().error()));
}

}  // namespace

int gtryopen(const char* name, int access, int sharing, int permission) {
  return static_cast<int>(retried(
      [&] { return static_cast<long>(plat::files().open(name, access, sharing, permission)); }, RETRY_ACCESS));
}

CheckedFile* gopen(const char* name, int access, int sharing, int permission) {
  const size_t length = std::strlen(name);
  if (length + 1 > UINT16_MAX) {
    // The name's copy is a heap block, and blocks are counted in 16 bits;
    // Linux could still reach such a name (separators fold away).
    gfatal("%s - cannot open '%s' : %s", FATAL_PREFIX, gshown(name).c_str(),
           plat::errtext(plat::DOSERR_SYSTEM + ENAMETOOLONG));
  }
  const int16_t handle = openhandle(name, access, sharing, permission);
  auto* file = static_cast<CheckedFile*>(gmalloc(1, sizeof(CheckedFile)));
  file->name = static_cast<char*>(gmalloc(static_cast<uint16_t>(length + 1), 1));
  std::memcpy(file->name, name, length + 1);
  file->handle = handle;
  file->access = static_cast<int16_t>(access);
  file->sharing = static_cast<int16_t>(sharing);
  file->permission = static_cast<int16_t>(permission);
  return file;
}

bool gfollow(CheckedFile* file) {
  if (plat::files().samefile(file->handle, file->name)) return false;
  const int16_t handle = openhandle(file->name, file->access, file->sharing, file->permission);
  if (plat::files().close(file->handle) == -1) closefatal(file);
  file->handle = handle;
  return true;
}

uint16_t gread(CheckedFile* file, void* buffer, uint16_t count) {
  return static_cast<uint16_t>(attempt(
      [&] { return static_cast<long>(plat::files().read(file->handle, buffer, count)); },
      RETRY_ACCESS, "%s reading file '%s': %s", file->name));
}

uint16_t gwrite(CheckedFile* file, const void* buffer, uint16_t count) {
  return static_cast<uint16_t>(attempt(
      [&] { return static_cast<long>(plat::files().write(file->handle, buffer, count)); },
      RETRY_ACCESS, "%s writeing file '%s': %s", file->name));
}

int gclose(CheckedFile* file) {
  if (plat::files().close(file->handle) == -1) closefatal(file);
  gfree(file->name);
  gfree(file);
  return 0;
}

int glock(CheckedFile* file, int32_t offset, int32_t length) {
  attempt([&] { return static_cast<long>(plat::files().lock(file->handle, offset, length)); },
          RETRY_LOCK, "%s - cannot lock '%s' : %s", file->name);
  return 0;
}

int gunlock(CheckedFile* file, int32_t offset, int32_t length) {
  attempt([&] { return static_cast<long>(plat::files().unlock(file->handle, offset, length)); },
          RETRY_LOCK, "%s - cannot unlock '%s' : %s", file->name);
  return 0;
}

void gseek(CheckedFile* file, int32_t offset) { plat::files().seek(file->handle, offset); }
