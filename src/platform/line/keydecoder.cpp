// The key decoder: one state machine over a terminal's bytes, with a table
// of keys for each prefix. See keydecoder.h.
#include "platform/line/keydecoder.h"

#include <span>

#include "platform/line/ansicodes.h"
#include "platform/line/keys.h"

namespace plat {

namespace {

constexpr uint8_t DEL = 0x7F;
constexpr uint8_t CR = '\r';
constexpr int KEY_NUMBER_MAX = 99;  // the highest number of an ESC [ n ~ key

// A key as the door counts keys: a character, or a scan code times 256.
constexpr uint16_t ext(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }

// What ends a sequence (its final byte, or the number of ESC [ n ~) and
// the key it is.
struct KeyEntry {
  uint8_t code;
  uint16_t key;
};

// ESC O and a final: the VT100's cursor keys and PF1 to PF4 in
// application mode, and the keypad's Enter.
constexpr KeyEntry SS3_KEYS[] = {
    {'P', ext(SC_F1)},   {'Q', ext(SC_F2)},  {'R', ext(SC_F3)},    {'S', ext(SC_F4)},
    {'A', ext(SC_UP)},   {'B', ext(SC_DOWN)}, {'C', ext(SC_RIGHT)}, {'D', ext(SC_LEFT)},
    {'H', ext(SC_HOME)}, {'F', ext(SC_END)},  {'M', CR},
};

// ESC [, parameters, and a final other than '~'. Modifier parameters
// (ESC [ 1 ; 5 A) are dropped: the key is the same key.
constexpr KeyEntry CSI_KEYS[] = {
    {'A', ext(SC_UP)},   {'B', ext(SC_DOWN)}, {'C', ext(SC_RIGHT)}, {'D', ext(SC_LEFT)},
    {'H', ext(SC_HOME)}, {'F', ext(SC_END)},  {'P', ext(SC_F1)},    {'Q', ext(SC_F2)},
    {'R', ext(SC_F3)},   {'S', ext(SC_F4)},   {'Z', ext(SC_BACKTAB)},
};

// ESC [ n ~: the VT220's editing keys and the xterm's function keys.
constexpr KeyEntry CSI_NUMBER_KEYS[] = {
    {1, ext(SC_HOME)}, {2, ext(SC_INS)},  {3, ext(SC_DEL)},   {4, ext(SC_END)},   {5, ext(SC_PGUP)},
    {6, ext(SC_PGDN)}, {7, ext(SC_HOME)}, {8, ext(SC_END)},   {11, ext(SC_F1)},   {12, ext(SC_F2)},
    {13, ext(SC_F3)},  {14, ext(SC_F4)},  {15, ext(SC_F5)},   {17, ext(SC_F6)},   {18, ext(SC_F7)},
    {19, ext(SC_F8)},  {20, ext(SC_F9)},  {21, ext(SC_F10)},  {23, ext(SC_F11)},  {24, ext(SC_F12)},
};

// ESC [ [ and a letter: the Linux console's F1 to F5.
constexpr KeyEntry CSI_BRACKET_KEYS[] = {
    {'A', ext(SC_F1)}, {'B', ext(SC_F2)}, {'C', ext(SC_F3)}, {'D', ext(SC_F4)}, {'E', ext(SC_F5)},
};

// The key the table gives code; 0 when it gives none.
uint16_t findkey(std::span<const KeyEntry> table, int code) {
  for (const KeyEntry& entry : table)
    if (entry.code == code) return entry.key;
  return 0;
}

// A byte that may stand inside a sequence; any other (a control byte, DEL)
// ends the sequence and is a key of its own.
bool sequencebyte(uint8_t b) { return b >= 0x20 && b <= 0x7E; }

bool finalbyte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

void extended(uint8_t scan, std::deque<uint8_t>& keys) {
  keys.push_back(0);
  keys.push_back(scan);
}

bool letter(uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

// The keys a caller's terminal may bring: those the chat acts on as the
// PC's, where a caller's line edits.
bool callerkey(uint16_t key) { return key == ext(SC_LEFT) || key == ext(SC_RIGHT) || key == ext(SC_DEL); }

}  // namespace

void KeyDecoder::plain(uint8_t b, std::deque<uint8_t>& keys) const {
  if (b == 0 && side_ == KS_SYSOP) {
    extended(SC_NUL, keys);
    return;
  }
  // The terminal's Backspace key sends DEL; the sysop's Backspace erases.
  keys.push_back(b == DEL ? static_cast<uint8_t>(KEY_BACKSPACE) : b);
}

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
      } else if (letter(b) && side_ == KS_SYSOP) {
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
      if (!sequencebyte(b)) {
        broken(b, nowms, keys);
      } else if (b == '[' && nparams_ == 0) {
        state_ = KD_CSIBRACKET;
      } else if (finalbyte(b)) {
        key(b == '~' ? findkey(CSI_NUMBER_KEYS, number()) : findkey(CSI_KEYS, b), keys);
        state_ = KD_NORMAL;
      } else if (b >= 0x30) {
        if (nparams_ < CSI_PARAM_MAX) params_[nparams_++] = b;
      }
      // Intermediate bytes (0x20 to 0x2F): no key of ours has them.
      break;
    case KD_CSIBRACKET:
      if (!sequencebyte(b)) {
        broken(b, nowms, keys);
      } else {
        key(findkey(CSI_BRACKET_KEYS, b), keys);
        state_ = KD_NORMAL;
      }
      break;
    case KD_SS3:
      if (!sequencebyte(b)) {
        broken(b, nowms, keys);
      } else {
        key(findkey(SS3_KEYS, b), keys);
        state_ = KD_NORMAL;
      }
      break;
  }
}

// A control byte inside a sequence: what came of the sequence is dropped,
// the byte is a key of its own (and an ESC may start the next sequence).
void KeyDecoder::broken(uint8_t b, uint64_t nowms, std::deque<uint8_t>& keys) {
  state_ = KD_NORMAL;
  feed(b, nowms, keys);
}

// The key a table found; 0, none: a sequence with no key of ours is
// dropped whole.
void KeyDecoder::key(uint16_t k, std::deque<uint8_t>& keys) const {
  if (k == 0 || (side_ == KS_CALLER && !callerkey(k))) return;
  if ((k & 0xFF) != 0) {
    keys.push_back(static_cast<uint8_t>(k));
  } else {
    extended(static_cast<uint8_t>(k >> 8), keys);
  }
}

// The number of ESC [ n ~; past any key's number, no key. A longer number
// stays no key instead of running past what an int holds.
int KeyDecoder::number() const {
  int n = 0;
  for (size_t i = 0; i < nparams_ && n <= KEY_NUMBER_MAX; ++i) {
    if (params_[i] < '0' || params_[i] > '9') break;
    n = n * 10 + (params_[i] - '0');
  }
  return n;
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
      if (side_ == KS_SYSOP) {
        extended(ALT_SCAN['o' - 'a'], keys);  // ESC O is Alt+Shift+O
      } else {
        keys.push_back(ESC);
        keys.push_back('O');
      }
      break;
  }
  state_ = KD_NORMAL;
}

}  // namespace plat
