// The telnet filter: one byte-at-a-time state machine for what comes in,
// the option rules for what we answer, the IAC doubling for what goes out.
#include "platform/line/telnet.h"

namespace plat {

namespace {

constexpr uint8_t NUL = 0x00;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;

// What we do on our side, and what we let the other side do.
bool wewill(uint8_t option) { return option == TO_ECHO || option == TO_SGA; }
bool wedo(uint8_t option) { return option == TO_SGA; }

// How each side's options are answered: whether we agree to one being
// on, and the verbs for yes and no.
struct SideRules {
  bool (*agrees)(uint8_t option);
  uint8_t yes;
  uint8_t no;
};
constexpr SideRules SIDE_RULES[] = {
    {wewill, TN_WILL, TN_WONT},  // OPT_US
    {wedo, TN_DO, TN_DONT},      // OPT_HIM
};

void send(std::vector<uint8_t>& replies, uint8_t verb, uint8_t option) {
  replies.push_back(TN_IAC);
  replies.push_back(verb);
  replies.push_back(option);
}

}  // namespace

void TelnetFilter::start(bool on, std::vector<uint8_t>& replies) {
  on_ = on;
  state_ = TS_DATA;
  for (int option = 0; option < 256; ++option) us_[option] = him_[option] = OS_NO;
  if (!on_) return;
  for (uint8_t option : {TO_ECHO, TO_SGA}) {
    us_[option] = OS_WANTYES;
    send(replies, TN_WILL, option);
  }
}

size_t TelnetFilter::input(uint8_t* buf, size_t n, std::vector<uint8_t>& replies) {
  if (!on_) return n;
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t ch = buf[i];
    switch (state_) {
      case TS_DATA:
        if (ch == TN_IAC) {
          state_ = TS_IAC;
        } else {
          buf[kept++] = ch;
          if (ch == CR) state_ = TS_CR;
        }
        break;
      case TS_CR:
        // The CR went on already; a NUL or LF after it was only its
        // companion on the line.
        if (ch == TN_IAC) {
          state_ = TS_IAC;
        } else if (ch == NUL || ch == LF) {
          state_ = TS_DATA;
        } else {
          buf[kept++] = ch;
          state_ = ch == CR ? TS_CR : TS_DATA;
        }
        break;
      case TS_IAC:
        if (ch == TN_IAC) {
          buf[kept++] = ch;
          state_ = TS_DATA;
        } else {
          command(ch);
        }
        break;
      case TS_WILL:
        negotiate(OPT_HIM, true, ch, replies);
        state_ = TS_DATA;
        break;
      case TS_WONT:
        negotiate(OPT_HIM, false, ch, replies);
        state_ = TS_DATA;
        break;
      case TS_DO:
        negotiate(OPT_US, true, ch, replies);
        state_ = TS_DATA;
        break;
      case TS_DONT:
        negotiate(OPT_US, false, ch, replies);
        state_ = TS_DATA;
        break;
      case TS_SB:
        // The parameters are of no use to us: only the end is looked for.
        if (ch == TN_IAC) state_ = TS_SBIAC;
        break;
      case TS_SBIAC:
        if (ch == TN_SE) {
          state_ = TS_DATA;
        } else if (ch == TN_IAC) {
          state_ = TS_SB;  // a 0xFF among the parameters
        } else {
          // A command where SE belongs: the subnegotiation was cut short,
          // and swallowing the rest of the session would be worse.
          command(ch);
        }
        break;
    }
  }
  return kept;
}

// The byte after an IAC that is not a second IAC.
void TelnetFilter::command(uint8_t verb) {
  switch (verb) {
    case TN_WILL:
      state_ = TS_WILL;
      break;
    case TN_WONT:
      state_ = TS_WONT;
      break;
    case TN_DO:
      state_ = TS_DO;
      break;
    case TN_DONT:
      state_ = TS_DONT;
      break;
    case TN_SB:
      state_ = TS_SB;
      break;
    default:
      // NOP, GA, AYT, IP and the rest ask nothing of a door.
      state_ = TS_DATA;
      break;
  }
}

// One step of the option rules for one side of an option: ours, asked
// about by DO and DONT, or the other side's, by WILL and WONT.
void TelnetFilter::negotiate(OptionSide side, bool enable, uint8_t option, std::vector<uint8_t>& replies) {
  const SideRules& rules = SIDE_RULES[side];
  OptionState& s = side == OPT_US ? us_[option] : him_[option];
  switch (s) {
    case OS_NO:
      if (!enable) break;
      if (rules.agrees(option)) {
        s = OS_YES;
        send(replies, rules.yes, option);
      } else {
        send(replies, rules.no, option);
      }
      break;
    case OS_YES:
      if (enable) break;
      s = OS_NO;
      send(replies, rules.no, option);
      break;
    case OS_WANTNO:
      s = OS_NO;  // a yes here answers our no wrongly; off it stays
      break;
    case OS_WANTYES:
      s = enable ? OS_YES : OS_NO;  // the answer to our offer
      break;
  }
}

size_t TelnetFilter::escape(const uint8_t* in, size_t n, uint8_t* out) const {
  size_t len = 0;
  for (size_t i = 0; i < n; ++i) {
    out[len++] = in[i];
    if (on_ && in[i] == TN_IAC) out[len++] = TN_IAC;
  }
  return len;
}

void LineUnits::start(bool telnet, Charset charset) {
  telnet_ = telnet;
  charset_ = charset;
  afteriac_ = false;
  owed_ = 0;
}

void LineUnits::step(uint8_t ch) {
  if (afteriac_) {
    afteriac_ = false;
    // A negotiation has its option still to come; anything else after an
    // IAC (a doubled 0xFF among them) ends here.
    if (ch >= TN_WILL && ch <= TN_DONT) owed_ = 1;
  } else if (owed_ > 0) {
    --owed_;
  } else if (telnet_ && ch == TN_IAC) {
    afteriac_ = true;
  } else if (charset_ == CS_UTF8 && ch >= 0xC0) {
    owed_ = ch >= 0xF0 ? 3 : ch >= 0xE0 ? 2 : 1;
  }
}

void LineUnits::sent(const uint8_t* bytes, size_t n) {
  if (!telnet_ && charset_ == CS_CP437) return;  // every byte is a unit of its own
  for (size_t i = 0; i < n; ++i) step(bytes[i]);
}

size_t LineUnits::widest() const {
  if (charset_ == CS_UTF8) return 3;  // UTF-8 never holds a 0xFF to double
  return telnet_ ? 2 : 1;
}

size_t LineUnits::keep(const uint8_t* buffer, size_t n) const {
  LineUnits probe = *this;
  size_t k = 0;
  while (k < n && probe.midunit()) probe.step(buffer[k++]);
  return k;
}

}  // namespace plat
