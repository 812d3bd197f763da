// Telnet on the caller's line: a filter that sits between the descriptor
// and the port layer's buffers when KELDRAN_COM<n> starts with "telnet:".
//
// Principles of operation:
// - Incoming: input() takes the bytes of one read and keeps only the data
//   bytes, in place. Commands, option negotiation and subnegotiation
//   (IAC SB ... IAC SE) are consumed; IAC IAC is one 0xFF byte; CR NUL and
//   CR LF are one CR. A sequence split across reads carries on at the next
//   read, since the parser's state lives here. A CR is passed at once and
//   only the byte after it waits to be judged, so Enter is never held back.
// - Negotiation follows the option rules of RFC 1143 without its queue
//   (we never change our mind, so there is nothing to queue): a request is
//   answered only when it changes an option's state, which is what keeps
//   two parties from answering each other for ever.
// - We do ECHO and SUPPRESS-GO-AHEAD, offered when the line opens, so a
//   common client goes to character mode and leaves the echo to the door.
//   Of the other side we accept SUPPRESS-GO-AHEAD only; window size,
//   terminal type and the rest are refused, since the door takes its
//   screen length from the caller file.
// - Outgoing: escape() doubles 0xFF. Nothing else of the door's output is
//   touched, so a caller sees the same bytes as on a plain line.
// - Replies are appended to the caller's transmit buffer by the functions
//   that produce them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/line/charset.h"

namespace plat {

// The prefix of a KELDRAN_COM<n> value that turns the filter on.
inline constexpr char TELNET_PREFIX[] = "telnet:";

// Commands.
inline constexpr uint8_t TN_SE = 240;
inline constexpr uint8_t TN_SB = 250;
inline constexpr uint8_t TN_WILL = 251;
inline constexpr uint8_t TN_WONT = 252;
inline constexpr uint8_t TN_DO = 253;
inline constexpr uint8_t TN_DONT = 254;
inline constexpr uint8_t TN_IAC = 255;
// Options.
inline constexpr uint8_t TO_ECHO = 1;
inline constexpr uint8_t TO_SGA = 3;

// The most bytes escape() writes per byte given.
inline constexpr size_t TELNET_ESCAPE_RATIO = 2;

enum TelnetState : uint8_t {
  TS_DATA,   // data bytes pass
  TS_CR,     // a CR has passed: NUL or LF after it is dropped
  TS_IAC,    // IAC seen: a command follows
  TS_WILL,   // IAC WILL: the option follows
  TS_WONT,
  TS_DO,
  TS_DONT,
  TS_SB,     // inside a subnegotiation
  TS_SBIAC,  // IAC inside a subnegotiation: SE ends it
};

// The state of one option on one side.
enum OptionState : uint8_t {
  OS_NO,
  OS_YES,
  OS_WANTNO,   // we asked for it to be off and wait for the answer
  OS_WANTYES,  // we asked for it to be on and wait for the answer
};

// The two sides of an option.
enum OptionSide : uint8_t {
  OPT_US,   // ours: the other side says DO or DONT
  OPT_HIM,  // the other side's: it says WILL or WONT
};

class TelnetFilter {
public:
  // Starts a line: with on, the offer of the options we do goes into
  // replies; off, the filter passes every byte unchanged both ways.
  void start(bool on, std::vector<uint8_t>& replies);
  bool on() const { return on_; }

  // Filters the n bytes of buf in place; returns how many data bytes are
  // left at its start. Answers to the other side go into replies.
  size_t input(uint8_t* buf, size_t n, std::vector<uint8_t>& replies);

  // Writes the line form of n outgoing bytes into out (room for
  // n * TELNET_ESCAPE_RATIO); returns its length.
  size_t escape(const uint8_t* in, size_t n, uint8_t* out) const;

  // Option states, ours (WILL/WONT) and the other side's (DO/DONT).
  OptionState us(uint8_t option) const { return us_[option]; }
  OptionState him(uint8_t option) const { return him_[option]; }
  TelnetState state() const { return state_; }

private:
  void command(uint8_t verb);
  void negotiate(OptionSide side, bool enable, uint8_t option, std::vector<uint8_t>& replies);

  bool on_ = false;
  TelnetState state_ = TS_DATA;
  OptionState us_[256] = {};
  OptionState him_[256] = {};
};

// Follows the bytes that have left the transmit buffer for the line, unit
// by unit (a UTF-8 sequence, an IAC pair, a telnet command), so that a
// purge of the buffer keeps the rest of a unit already half gone: the
// caller never gets half a character or half a command.
class LineUnits {
public:
  void start(bool telnet, Charset charset);
  // n bytes have left for the line.
  void sent(const uint8_t* bytes, size_t n);
  // How many of the n bytes at the front of the buffer finish the unit
  // that is half gone (0 when the line stands between units).
  size_t keep(const uint8_t* buffer, size_t n) const;
  // The longest line form one byte of the door's output can take, so that
  // room in the buffer means room for any byte.
  size_t widest() const;

private:
  void step(uint8_t ch);
  bool midunit() const { return afteriac_ || owed_ > 0; }

  bool telnet_ = false;
  Charset charset_ = CS_CP437;
  bool afteriac_ = false;  // an IAC has left, its command byte not yet
  size_t owed_ = 0;        // bytes still to come of the unit
};

}  // namespace plat
