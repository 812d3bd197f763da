// The sysop's key decoder: one state machine over the terminal's bytes.
// See keydecoder.h.
#include "platform/console/keydecoder.h"

#include "platform/console/ansicodes.h"
#include "platform/console/keys.h"

namespace plat {

namespace {

constexpr uint8_t DEL = 0x7F;
constexpr int KEY_NUMBER_MAX = 99;  // the highest number of an ESC [ n ~ key

void extended(uint8_t scan, std::deque<uint8_t>& keys) {
  keys.push_back(0);
  keys.push_back(scan);
}

void plain(uint8_t b, std::deque<uint8_t>& keys) {
  if (b == 0) {
    extended(SC_NUL, keys);
    return;
  }
  // The terminal's Backspace key sends DEL; the sysop's Backspace erases.
  keys.push_back(b == DEL ? static_cast<uint8_t>(KEY_BACKSPACE) : b);
}

}  // namespace

void KeyDecoder::input(const uint8_t* buf, size_t n, uint64_t nowms, std::deque<uint8_t>& keys) {
  for (size_t i = 0; i < n; ++i) feed(buf[i], nowms, keys);
}

void KeyDecoder::release(uint64_t nowms, std::deque<uint8_t>& keys) {
  if (state_ != KD_NORMAL && nowms - escat_ >= ESC_HOLD_MS) expire(keys);
}

int KeyDecoder::wait(uint64_t nowms) const {
  if (state_ == KD_NORMAL) return -1;
  uint64_t since = nowms - escat_;
  return since >= ESC_HOLD_MS ? 0 : static_cast<int>(ESC_HOLD_MS - since);
}

void KeyDecoder::feed(uint8_t b, uint64_t nowms, std::deque<uint8_t>& keys) {
  switch (state_) {
    case KD_NORMAL:
      if (b == ESC) {
        state_ = KD_ESCAPE;
        escat_ = nowms;
      } else {
        plain(b, keys);
      }
      break;
    case KD_ESCAPE:
      if (b == '[') {
        nparams_ = 0;
        state_ = KD_CSI;
      } else if (b == 'O') {
        state_ = KD_SS3;
      } else if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
        extended(ALT_SCAN[(b | 0x20) - 'a'], keys);
        state_ = KD_NORMAL;
      } else if (b == ESC) {
        // The first ESC stood alone; the second may start a sequence.
        keys.push_back(ESC);
        escat_ = nowms;
      } else {
        keys.push_back(ESC);
        state_ = KD_NORMAL;
        feed(b, nowms, keys);
      }
      break;
    case KD_CSI:
      if (b >= 0x30 && b <= 0x3F) {
        if (nparams_ < CSI_PARAM_MAX) params_[nparams_++] = b;
      } else if (b >= 0x20 && b <= 0x2F) {
        // Intermediate bytes: no key of ours has them; wait for the final.
      } else if (b == '[' && nparams_ == 0) {
        state_ = KD_CSIBRACKET;  // the Linux console's F1 to F5
      } else if (b >= 0x40 && b <= 0x7E) {
        csikey(b, keys);
        state_ = KD_NORMAL;
      } else {
        // A control byte breaks the sequence; the byte is a key of its own.
        state_ = KD_NORMAL;
        feed(b, nowms, keys);
      }
      break;
    case KD_CSIBRACKET:
      if (b >= 'A' && b <= 'E') extended(static_cast<uint8_t>(SC_F1 + (b - 'A')), keys);
      state_ = KD_NORMAL;
      break;
    case KD_SS3:
      switch (b) {
        case 'P': extended(SC_F1, keys); break;
        case 'Q': extended(SC_F2, keys); break;
        case 'R': extended(SC_F3, keys); break;
        case 'S': extended(SC_F4, keys); break;
        case 'A': extended(SC_UP, keys); break;
        case 'B': extended(SC_DOWN, keys); break;
        case 'C': extended(SC_RIGHT, keys); break;
        case 'D': extended(SC_LEFT, keys); break;
        case 'H': extended(SC_HOME, keys); break;
        case 'F': extended(SC_END, keys); break;
        case 'M': keys.push_back('\r'); break;  // keypad Enter
        default: break;
      }
      state_ = KD_NORMAL;
      break;
  }
}

// Nothing followed in time: what was held is typed keys, not a sequence.
void KeyDecoder::expire(std::deque<uint8_t>& keys) {
  switch (state_) {
    case KD_NORMAL:
      break;
    case KD_ESCAPE:
      keys.push_back(ESC);
      break;
    case KD_CSI:
      keys.push_back(ESC);
      keys.push_back('[');
      keys.insert(keys.end(), params_, params_ + nparams_);
      break;
    case KD_CSIBRACKET:
      keys.push_back(ESC);
      keys.push_back('[');
      keys.push_back('[');
      break;
    case KD_SS3:
      extended(ALT_SCAN['o' - 'a'], keys);  // ESC O is Alt+Shift+O
      break;
  }
  state_ = KD_NORMAL;
}

void KeyDecoder::csikey(uint8_t final, std::deque<uint8_t>& keys) const {
  // Modifier parameters (ESC[1;5A) are dropped: the key is the same key.
  switch (final) {
    case 'A': extended(SC_UP, keys); return;
    case 'B': extended(SC_DOWN, keys); return;
    case 'C': extended(SC_RIGHT, keys); return;
    case 'D': extended(SC_LEFT, keys); return;
    case 'H': extended(SC_HOME, keys); return;
    case 'F': extended(SC_END, keys); return;
    case 'P': extended(SC_F1, keys); return;
    case 'Q': extended(SC_F2, keys); return;
    case 'R': extended(SC_F3, keys); return;
    case 'S': extended(SC_F4, keys); return;
    case 'Z': extended(SC_BACKTAB, keys); return;
    case '~': break;
    default: return;  // a sequence we have no key for
  }
  // No key has a number above two digits: a longer one stays no key
  // instead of running past what an int holds.
  int n = 0;
  for (size_t i = 0; i < nparams_ && n <= KEY_NUMBER_MAX; ++i) {
    if (params_[i] < '0' || params_[i] > '9') break;
    n = n * 10 + (params_[i] - '0');
  }
  switch (n) {
    case 1: case 7: extended(SC_HOME, keys); break;
    case 2: extended(SC_INS, keys); break;
    case 3: extended(SC_DEL, keys); break;
    case 4: case 8: extended(SC_END, keys); break;
    case 5: extended(SC_PGUP, keys); break;
    case 6: extended(SC_PGDN, keys); break;
    case 11: extended(SC_F1, keys); break;
    case 12: extended(SC_F2, keys); break;
    case 13: extended(SC_F3, keys); break;
    case 14: extended(SC_F4, keys); break;
    case 15: extended(SC_F5, keys); break;
    case 17: extended(SC_F6, keys); break;
    case 18: extended(SC_F7, keys); break;
    case 19: extended(SC_F8, keys); break;
    case 20: extended(SC_F9, keys); break;
    case 21: extended(SC_F10, keys); break;
    case 23: extended(SC_F11, keys); break;
    case 24: extended(SC_F12, keys); break;
    default: break;
  }
}

}  // namespace plat
