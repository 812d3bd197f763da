// The configuration file reader. Each call returns one key with its value,
// or a negative code for everything that is not one; the open file, the
// line buffer and a pending key are kept between calls.
//
// The file is read in text mode: CR bytes are dropped and a Ctrl-Z ends
// the data. A line counts only once its LF has been read, so text after
// the last LF is ignored, and a stretch of CF_LINE_SIZE characters without
// an LF is dropped as one CF_SKIPPED piece. Texts handed back are cut to
// the CF_VALUE_SIZE - 1 characters that the value buffer holds.
#include "startup/cfgscan.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "platform/os/files.h"
#include "support/fatal.h"
#include "support/gfile.h"

namespace {

inline constexpr char CTRL_Z = 0x1A;

int16_t State = CFS_CLOSED;
int Handle = -1;
char Line[CF_LINE_SIZE + 1];
size_t LineLen = 0;  // characters in Line; a stray NUL byte may be among them
int NextLine = -1;  // index in Line where the next line starts; -1: none
int16_t Pending = 0;
int LastError = 0;

bool Cut = false;  // the last text handed back was cut to fit

bool AtEnd = false;  // the data has ended: end of file, or a Ctrl-Z
bool ReadFailed = false;

bool iswhite(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool keyequals(const char* name, const char* key, int ignorecase) {
  if (ignorecase == 0) return std::strcmp(name, key) == 0;
  if (ignorecase != 1) return false;
  for (; *name && *key; ++name, ++key)
    if (lower(*name) != lower(*key)) return false;
  return *name == *key;
}

// Puts the concatenation of the parts into value, cut to fit.
void setvalue(char* value, const char* a, const char* b = "", const char* c = "") {
  size_t n = 0;
  Cut = false;
  for (const char* part : {a, b, c}) {
    for (; *part && n < CF_VALUE_SIZE - 1; ++part) value[n++] = *part;
    if (*part) Cut = true;
  }
  value[n] = '\0';
}

void closefile() {
  plat::files().close(Handle);
  Handle = -1;
  State = CFS_FINISHED;
}

// Opens the file, retrying while access is refused by a sharing conflict.
// Returns false for any other failure.
bool openfile(const char* filename) {
  for (int attempt = 0; attempt < GFILE_ATTEMPTS; ++attempt) {
    if (attempt > 0) gretrypause(attempt);
    Handle = plat::files().open(filename, plat::ACC_READ, plat::SH_DENYWR, plat::PERM_READ);
    if (Handle >= 0) {
      // Every close comes after a pass that left no line (NextLine -1),
      // so the first pass starts with an empty buffer.
      State = CFS_OPEN;
      AtEnd = false;
      ReadFailed = false;
      return true;
    }
    LastError = plat::files().error();
    if (LastError != plat::DOSERR_ACCESS) return false;
  }
  gfatal("%s %s %s", FATAL_PREFIX, FATAL_DEADLOCK, gshown(filename).c_str());
}

// Reads up to count characters into buffer in text mode: CR bytes are
// dropped and a Ctrl-Z ends the data. Fewer than count only at the end of
// the data. A failed read after some characters came hands those over and
// reports the failure at the next call. Returns -1 when a read failed.
int textread(char* buffer, int count) {
  if (ReadFailed) return -1;
  int n = 0;
  while (n < count && !AtEnd) {
    char* chunk = buffer + n;
    const int got = plat::files().read(Handle, chunk, static_cast<unsigned>(count - n));
    if (got < 0) {
      LastError = plat::files().error();
      ReadFailed = true;
      return n > 0 ? n : -1;
    }
    if (got == 0) AtEnd = true;
    for (int i = 0; i < got; ++i) {
      if (chunk[i] == CTRL_Z) {
        AtEnd = true;
        break;
      }
      if (chunk[i] != '\r') buffer[n++] = chunk[i];
    }
  }
  return n;
}

}  // namespace

int cfgerror() { return LastError; }

bool cfgcut() { return Cut; }

int16_t cfgscan(const char* const* keys, const char* filename, char* value, int ignorecase) {
  switch (State) {
    case CFS_CLOSED:
    case CFS_FINISHED:
      if (!openfile(filename)) {
        value[0] = '\0';
        return CF_OPENERR;
      }
      break;
    case CFS_PENDING:
      State = CFS_OPEN;
      value[0] = '\0';
      Cut = false;
      return Pending;
    case CFS_OPEN:
      break;
  }

  for (;;) {
    if (NextLine >= 0) {
      const size_t next = static_cast<size_t>(NextLine);
      std::memmove(Line, Line + next, LineLen - next);
      LineLen -= next;
    } else {
      LineLen = 0;
    }
    NextLine = -1;

    if (!AtEnd && LineLen < CF_LINE_SIZE) {
      const int got = textread(Line + LineLen, static_cast<int>(CF_LINE_SIZE - LineLen));
      if (got < 0) {
        closefile();
        value[0] = '\0';
        return CF_READERR;
      }
      LineLen += static_cast<size_t>(got);
    }
    Line[LineLen] = '\0';

    if (LineLen == 0) {
      closefile();
      value[0] = '\0';
      return CF_END;
    }

    char* lf = static_cast<char*>(std::memchr(Line, '\n', LineLen));
    if (!lf) {
      LineLen = 0;
      value[0] = '\0';
      return CF_SKIPPED;
    }
    *lf = '\0';
    NextLine = static_cast<int>(lf - Line) + 1;

    if (char* comment = std::strchr(Line, ';')) *comment = '\0';

    char* key = Line;
    while (iswhite(*key)) ++key;

    char* text = key + std::strlen(key);  // the empty value at the line's end
    if (char* equals = std::strchr(key, '=')) {
      *equals = '\0';
      text = equals + 1;
      while (iswhite(*text)) ++text;
      char* end = text + std::strlen(text);
      while (end > text && iswhite(end[-1])) --end;
      *end = '\0';
    }
    char* keyend = key + std::strlen(key);
    while (keyend > key && iswhite(keyend[-1])) --keyend;
    *keyend = '\0';

    if (*key == '\0') {
      if (*text == '\0') continue;
      setvalue(value, "= ", text);
      return CF_NONAME;
    }

    for (int16_t i = 0; keys[i] != nullptr; ++i) {
      if (!keyequals(keys[i], key, ignorecase)) continue;
      if (*text != '\0') {
        setvalue(value, text);
        return i;
      }
      setvalue(value, key, " =");
      Pending = i;
      State = CFS_PENDING;
      return CF_NOVALUE;
    }

    setvalue(value, key, " = ", text);
    return CF_ILLEGAL;
  }
}
