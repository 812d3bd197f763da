// What the two key-decoder targets share: timed bytes read as a terminal
// sends them, through a decoder of either side, with the hold checked.
//
// Input: pairs of bytes, the first the milliseconds since the byte before
// (0: the same read as the byte before), the second the byte the terminal
// sent. After each read the port's or the console's look is made (release
// at the same time); where a key is held and the hold ends before the next
// read, the look is made when it ends, as the idle wait does; at the end,
// once more when the hold ends.
//
// Checked: wait() is -1 exactly when nothing is held and never more than
// the hold; nothing held is let go before its time, and a look when it is
// due leaves nothing held, a lone ESC coming out as the ESC key; the same
// bytes at the same times, read a byte at a time, give the same keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/line/keydecoder.h"

namespace fuzz {

// The keys the input gives; check sees the keys of each look.
std::deque<uint8_t> replaykeys(const uint8_t* data, size_t size, plat::KeySide side,
                               void (*check)(const std::deque<uint8_t>& keys));

}  // namespace fuzz
