// The two constants every writer and reader of ANSI sequences shares: the
// door's sequence builder, its local interpreter and the sysop terminal's
// painter.
#pragma once

namespace plat {

// The byte that starts every sequence.
inline constexpr int ESC = 0x1B;

// PC colour number (low three bits) to the ANSI colour number. The two
// orders differ only by red and blue changing places, so the same table
// maps an ANSI colour number back to the PC's.
inline constexpr int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace plat
