// The caller's serial port through the FOSSIL driver: the port number,
// the status word and IoState, the word of channel bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr uint16_t IO_PORT_OPEN = 0x0001;
inline constexpr uint16_t IO_REMOTE_OUT = 0x0002;
inline constexpr uint16_t IO_REMOTE_IN = 0x0004;
inline constexpr uint16_t IO_LOCAL_OUT = 0x0008;
inline constexpr uint16_t IO_LOCAL_IN = 0x0010;
inline constexpr uint16_t IO_CARRIER = 0x0020;

extern uint16_t IoState;
extern uint16_t ComStatus;

void comsetport(uint16_t port);
uint16_t comgetport();
int cominit();
void comdeinit();
uint16_t comstatus();
void computc(uint8_t ch);
// A run of bytes as computc would send them one by one, handed to the
// driver as blocks: it waits for room, and stops when the carrier goes.
void comwrite(const uint8_t* bytes, size_t n);
int comgetc();
int compeek();
void compurgeout();
void compurgein();
void comhangup();
// Whether the carrier went because the line took nothing for too long
// while output waited (the driver's stall rule), not with the caller.
bool comstalled();
// What the caller's line is, for the sysop's eyes: the driver's name for
// it ("port <n>" when it has none), or "local" when no port is open.
std::string comlinename();
