#include "hostdata/hostimages.h"

#include <cstdio>

uint8_t HostConfig[HOSTCONFIG_SIZE];
uint8_t HostConstants[HOSTCONSTANTS_SIZE];
uint8_t ExitInfo[EXITINFO_SIZE];
uint8_t AreaRecord[AREARECORD_SIZE];

char* pstrtoc(uint8_t* field, size_t room) {
  char* text = reinterpret_cast<char*>(field);
  if (room == 0) return text;
  // The host's length byte is trusted only as far as the field reaches.
  size_t n = field[0];
  if (n > room - 1) n = room - 1;
  bool ended = false;
  for (size_t i = 0; i < n; ++i) {
    uint8_t ch = field[i + 1];
    if (ch == 0) ended = true;
    text[i] = ended ? '\0' : static_cast<char>(ch);
  }
  text[n] = '\0';
  return text;
}

int promptforeground() { return promptcolour() & 15; }

int promptbackground() {
  // The background keeps the sign of the byte: 0x9E gives -7.
  return static_cast<int8_t>(promptcolour()) >> 4;
}

uint32_t lastcombpos(uint16_t n, uint16_t u, uint16_t a) {
  uint32_t blocks = n / LASTCOMB_AREAS_PER_BLOCK;
  uint32_t index = static_cast<uint32_t>(a) - 1;
  return static_cast<uint32_t>(u) * blocks * LASTCOMB_BLOCK_SIZE +
         (index / LASTCOMB_AREAS_PER_BLOCK) * LASTCOMB_BLOCK_SIZE +
         (index % LASTCOMB_AREAS_PER_BLOCK) * 2 + 2;
}

std::string msgheaderpath(const char* msgbase, int a) {
  int d = (a - 1) / 100 + 1;
  int len = std::snprintf(nullptr, 0, "%sAREA%d\\MSGH%3.3d.BBS", msgbase, d, a);
  std::string path(static_cast<size_t>(len), '\0');
  std::snprintf(path.data(), path.size() + 1, "%sAREA%d\\MSGH%3.3d.BBS", msgbase, d, a);
  return path;
}
