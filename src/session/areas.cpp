// Area records, message counts and last-read pointers.
//
// Every call goes to the files afresh: other nodes change MESSAGES.HBX,
// the header files and LASTCOMB.BBS while the caller is on line, and each
// list line or rescan must see what they hold now. Each two-byte transfer
// in LASTCOMB.BBS is made under its own lock of exactly those two bytes,
// so no lock is ever held between calls.
#include "session/areas.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "hostdata/hostimages.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "run/eventlog.h"
#include "run/runrecords.h"
#include "support/fatal.h"

namespace {

// Counts are held here so that the stored value T + 1 still fits 16 bits.
constexpr uint32_t MAX_MSGCOUNT = 65534;
constexpr int32_t LASTREAD_BYTES = 2;

bool locking() { return (ModeFlags & MODE_NOLOCK) == 0; }

bool InPass = false;

// Positions in host files are 32-bit. On a host of many areas the record
// of a late caller lies past what such a position reaches; its values have
// no place for us (they read as 0 and are never written), since a cut
// position would name bytes of some other caller.
bool lastreadpos(int a, uint16_t u, int32_t* pos) {
  const uint64_t record =
      static_cast<uint64_t>(maxmsgareas() / LASTCOMB_AREAS_PER_BLOCK) * LASTCOMB_BLOCK_SIZE;
  const uint64_t place =
      static_cast<uint64_t>(u) * record + lastcombpos(maxmsgareas(), 0, static_cast<uint16_t>(a));
  if (place + LASTREAD_BYTES - 1 > static_cast<uint64_t>(INT32_MAX)) return false;
  *pos = static_cast<int32_t>(place);
  return true;
}

// Writes bytes[done] onwards at their place, with as many writes as the
// kernel needs; false when one stores nothing, with the kernel's error
// (0 when it reported none).
bool storerest(CheckedFile* file, int32_t pos, const uint8_t* bytes, int done, int* error) {
  while (done < LASTREAD_BYTES) {
    plat::files().seek(file->handle, pos + done);
    const int n = plat::files().write(file->handle, bytes + done, static_cast<unsigned>(LASTREAD_BYTES - done));
    if (n <= 0) {
      *error = n < 0 ? plat::files().error() : 0;
      return false;
    }
    done += n;
  }
  return true;
}

// A write that stored only part of a value (a full disk, a network or FUSE
// file system) leaves one that is neither the old nor the new, and every
// node would read it. The rest is written; when the kernel stores no more,
// the old bytes go back while the lock is still held, and the program ends.
void finishwrite(CheckedFile* file, int32_t pos, const uint8_t* bytes, const uint8_t* old, int put) {
  int error = 0;
  if (storerest(file, pos, bytes, put, &error)) return;
  int ignored = 0;
  (void)storerest(file, pos, old, 0, &ignored);
  gfatal("%s writeing file '%s': %s", FATAL_PREFIX, gshown(file->name).c_str(),
         plat::errtext(error != 0 ? error : plat::DOSERR_SYSTEM + ENOSPC));
}

}  // namespace

void areapass() {
  if (!InPass) {
    InPass = true;
    followfile(MessagesFile);
    followfile(LastCombFile);
  }
  plat::keeplistings();
}

void areapassend() {
  InPass = false;
  plat::droplistings();
}

uint16_t areacount() {
  uint16_t n = maxmsgareas();
  return n < MAX_AREAS ? n : MAX_AREAS;
}

bool areaaddressable(int a) {
  // A caller's record holds N / 16 whole blocks; areas past the last whole
  // block have no place in it.
  int blocked = (maxmsgareas() / LASTCOMB_AREAS_PER_BLOCK) * LASTCOMB_AREAS_PER_BLOCK;
  return a >= 1 && a <= areacount() && a <= blocked;
}

void readarea(CheckedFile* file, int a, uint8_t* record) {
  if (!areaaddressable(a)) {
    std::memset(record, 0, AREARECORD_SIZE);
    return;
  }
  gseek(file, static_cast<int32_t>(static_cast<uint32_t>(a - 1) * AREARECORD_SIZE));
  uint16_t got = gread(file, record, static_cast<uint16_t>(AREARECORD_SIZE));
  if (got < AREARECORD_SIZE) {
    // A record cut off by the end of the file holds no area.
    std::memset(record, 0, AREARECORD_SIZE);
  }
}

uint16_t countmsgs(int a) {
  if (a < 1) return 0;
  uint64_t size = 0;
  if (!plat::findfile(msgheaderpath(msgbasepath(), a), &size)) return 0;
  uint64_t count = size / MSGHEADER_SIZE;
  return static_cast<uint16_t>(count > MAX_MSGCOUNT ? MAX_MSGCOUNT : count);
}

uint16_t readlastread(CheckedFile* file, int a, uint16_t u) {
  int32_t pos = 0;
  if (!areaaddressable(a) || !lastreadpos(a, u, &pos)) return 0;
  uint8_t value[LASTREAD_BYTES] = {0, 0};
  gseek(file, pos);
  if (locking()) glock(file, pos, LASTREAD_BYTES);
  uint16_t got = gread(file, value, LASTREAD_BYTES);
  if (locking()) gunlock(file, pos, LASTREAD_BYTES);
  if (got < LASTREAD_BYTES) return 0;
  return rd16(value, 0);
}

// A host utility that writes a new file and renames it over the old (a
// user-base packer, a restore from backup) leaves us holding the old one,
// which nobody reads any more.
void followfile(CheckedFile* file) {
  if (file != nullptr && gfollow(file)) logreopen(file->name);
}

void writelastread(CheckedFile* file, int a, uint16_t value, uint16_t u) {
  const int32_t pos = lastreadat(a, u);
  if (pos < 0) return;
  followfile(file);
  storelastread(file, pos, value);
}

void storelastread(CheckedFile* file, int32_t pos, uint16_t value) {
  uint8_t bytes[LASTREAD_BYTES];
  wr16(bytes, 0, value);
  // What the file holds there now (zeros past its end), so that a value
  // only partly stored can be put back.
  uint8_t old[LASTREAD_BYTES] = {0, 0};
  gseek(file, pos);
  if (locking()) glock(file, pos, LASTREAD_BYTES);
  gread(file, old, LASTREAD_BYTES);
  gseek(file, pos);
  const uint16_t put = gwrite(file, bytes, LASTREAD_BYTES);
  if (put < LASTREAD_BYTES) finishwrite(file, pos, bytes, old, put);
  if (locking()) gunlock(file, pos, LASTREAD_BYTES);
}

int32_t lastreadat(int a, uint16_t u) {
  int32_t pos = 0;
  if (!areaaddressable(a) || !lastreadpos(a, u, &pos)) return -1;
  return pos;
}
