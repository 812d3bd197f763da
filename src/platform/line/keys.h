// The values of keys, as the PC keyboard gives them and the door reads
// them. The key decoder turns the terminal's bytes into the keyboard's
// bytes: a character, or an extended key as a 0 and its scan code. The
// door reads a key as one number: a character as itself, an extended key
// as its scan code times 256.
#pragma once

#include <cstdint>

namespace plat {

// Scan codes of the extended keys.
inline constexpr uint8_t SC_F1 = 0x3B, SC_F2 = 0x3C, SC_F3 = 0x3D, SC_F4 = 0x3E, SC_F5 = 0x3F;
inline constexpr uint8_t SC_F6 = 0x40, SC_F7 = 0x41, SC_F8 = 0x42, SC_F9 = 0x43, SC_F10 = 0x44;
inline constexpr uint8_t SC_F11 = 0x85, SC_F12 = 0x86;
inline constexpr uint8_t SC_HOME = 0x47, SC_UP = 0x48, SC_PGUP = 0x49, SC_LEFT = 0x4B;
inline constexpr uint8_t SC_RIGHT = 0x4D, SC_END = 0x4F, SC_DOWN = 0x50, SC_PGDN = 0x51;
inline constexpr uint8_t SC_INS = 0x52, SC_DEL = 0x53, SC_BACKTAB = 0x0F;
// The PC keyboard's NUL key (Ctrl-2, Ctrl-@): a terminal sends it as the
// byte 0 (Ctrl-Space), which as it is would be the start of an extended key.
inline constexpr uint8_t SC_NUL = 0x03;

// Alt+letter scan codes, a to z: the PC keyboard's rows Q..P, A..L, Z..M.
inline constexpr uint8_t ALT_SCAN[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// An extended key as the door reads it.
constexpr int16_t extendedkey(uint8_t scan) { return static_cast<int16_t>(scan << 8); }
constexpr int16_t altkey(char letter) { return extendedkey(ALT_SCAN[letter - 'a']); }

}  // namespace plat

inline constexpr int16_t KEY_NONE = -1;
inline constexpr int16_t KEY_BACKSPACE = 8;
inline constexpr int16_t KEY_ENTER = 13;
inline constexpr int16_t KEY_CTRL_R = 18;
inline constexpr int16_t KEY_ESC = 27;
inline constexpr int16_t KEY_ALT_Q = plat::altkey('q');
inline constexpr int16_t KEY_ALT_H = plat::altkey('h');
inline constexpr int16_t KEY_ALT_C = plat::altkey('c');
inline constexpr int16_t KEY_LEFT = plat::extendedkey(plat::SC_LEFT);
inline constexpr int16_t KEY_RIGHT = plat::extendedkey(plat::SC_RIGHT);
inline constexpr int16_t KEY_DELETE = plat::extendedkey(plat::SC_DEL);
static_assert(KEY_ALT_Q == 0x1000 && KEY_ALT_H == 0x2300 && KEY_ALT_C == 0x2E00);
