// The host's file images and their fields, read and written at explicit
// little-endian offsets.
//
// Each image is a fixed, zero-filled block that receives the first bytes of
// its file in one read. Length-prefixed strings are converted in place by
// pstrtoc, once per field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t HOSTCONFIG_SIZE = 6144;
inline constexpr size_t HOSTCONSTANTS_SIZE = 2046;
inline constexpr size_t EXITINFO_SIZE = 1018;
inline constexpr size_t AREARECORD_SIZE = 177;
inline constexpr size_t MSGHEADER_SIZE = 186;
inline constexpr size_t LASTCOMB_BLOCK_SIZE = 34;
inline constexpr size_t LASTCOMB_AREAS_PER_BLOCK = 16;
// The per-area tables hold areas 1 to this.
inline constexpr uint16_t MAX_AREAS = 1024;

// HostConfig fields.
inline constexpr size_t HC_VERSIONTEXT = 0;
inline constexpr size_t HC_MSGBASEPATH = 452;
inline constexpr size_t HC_LASTCOMBPATH = 757;
inline constexpr size_t HC_PRESSENTERTEXT = 1905;
inline constexpr size_t HC_PROMPTCOLOUR = 4299;
// HostConstants fields.
inline constexpr size_t CN_MAXMSGAREAS = 159;
// AreaRecord fields.
inline constexpr size_t AR_AREANAME = 0;
inline constexpr size_t AR_READSECURITY = 86;
inline constexpr size_t AR_READFLAGS = 88;
inline constexpr size_t AR_AREAGROUP = 159;
// ExitInfo fields.
inline constexpr size_t EI_PORTNUMBER = 4;
inline constexpr size_t EI_USERRECORD = 7;
inline constexpr size_t EI_SECURITY = 97;
inline constexpr size_t EI_ATTRIBUTES = 99;
inline constexpr size_t EI_USERFLAGS = 103;
inline constexpr size_t EI_SCREENLENGTH = 191;

inline constexpr uint8_t ATTR_PAUSE = 0x04;
inline constexpr uint8_t ATTR_ANSI = 0x08;

// Room of each length-prefixed field, its length byte included: a field
// runs up to the next field the DOS door knows of.
inline constexpr size_t HC_VERSIONTEXT_ROOM = HC_MSGBASEPATH - HC_VERSIONTEXT;
inline constexpr size_t HC_MSGBASEPATH_ROOM = HC_LASTCOMBPATH - HC_MSGBASEPATH;
inline constexpr size_t HC_LASTCOMBPATH_ROOM = HC_PRESSENTERTEXT - HC_LASTCOMBPATH;
inline constexpr size_t HC_PRESSENTERTEXT_ROOM = HC_PROMPTCOLOUR - HC_PRESSENTERTEXT;
inline constexpr size_t AR_AREANAME_ROOM = AR_READSECURITY - AR_AREANAME;

extern uint8_t HostConfig[HOSTCONFIG_SIZE];
extern uint8_t HostConstants[HOSTCONSTANTS_SIZE];
extern uint8_t ExitInfo[EXITINFO_SIZE];
extern uint8_t AreaRecord[AREARECORD_SIZE];

inline uint16_t rd16(const uint8_t* image, size_t offset) {
  return static_cast<uint16_t>(image[offset] | (image[offset + 1] << 8));
}
inline void wr16(uint8_t* image, size_t offset, uint16_t value) {
  image[offset] = static_cast<uint8_t>(value & 0xFF);
  image[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Converts the length-prefixed string at field, whose room (length byte
// included) is room bytes, into a NUL-terminated string in place. A length
// byte larger than the room is clamped to room - 1 characters, so neither
// the read nor the NUL passes the field.
char* pstrtoc(uint8_t* field, size_t room);

// Field accessors (texts only after their conversion).
inline const char* versiontext() { return reinterpret_cast<const char*>(HostConfig + HC_VERSIONTEXT); }
inline const char* msgbasepath() { return reinterpret_cast<const char*>(HostConfig + HC_MSGBASEPATH); }
inline const char* lastcombpath() { return reinterpret_cast<const char*>(HostConfig + HC_LASTCOMBPATH); }
inline const char* pressentertext() { return reinterpret_cast<const char*>(HostConfig + HC_PRESSENTERTEXT); }
inline uint8_t promptcolour() { return HostConfig[HC_PROMPTCOLOUR]; }
inline uint16_t maxmsgareas() { return rd16(HostConstants, CN_MAXMSGAREAS); }
inline uint8_t portnumber() { return ExitInfo[EI_PORTNUMBER]; }
inline uint16_t userrecord() { return rd16(ExitInfo, EI_USERRECORD); }
inline uint16_t usersecurity() { return rd16(ExitInfo, EI_SECURITY); }
inline uint8_t userattributes() { return ExitInfo[EI_ATTRIBUTES]; }
inline const uint8_t* userflags() { return ExitInfo + EI_USERFLAGS; }
inline uint8_t screenlength() { return ExitInfo[EI_SCREENLENGTH]; }

// The foreground and background of PromptColour as ansicolour takes them:
// the low four bits, and the byte as a signed value shifted right by four.
int promptforeground();
int promptbackground();

// Byte position of the last-read value of area a (1 .. 16 * (n / 16)) for
// caller u, with n the host's MaxMsgAreas; 32-bit arithmetic.
uint32_t lastcombpos(uint16_t n, uint16_t u, uint16_t a);

// The message header file of area a below msgbase:
// "%sAREA%d\MSGH%3.3d.BBS".
std::string msgheaderpath(const char* msgbase, int a);
