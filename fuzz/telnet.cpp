// The telnet filter over arbitrary bytes in any split, both ways: what a
// client sends, read by read, and what the door sends, byte by byte, with
// the filter's replies among them as the line carries them.
//
// Input: byte 0 chooses the line: bit 0 telnet (off, every byte passes
// unchanged both ways), bit 1 the caller's character set UTF-8. The rest are
// chunks: a head byte, its low bit the direction (0 one read of the
// client's bytes, 1 bytes the door sends), the rest of it the chunk's
// length (0 to 127), then the chunk, cut short at the input's end.
//
// Checked, coming in: the data bytes are exactly the client's, none lost
// and none invented, whatever the split into reads (against the whole
// stream read at once by the rules the filter follows); the replies are
// whole negotiations, the same as for the stream read at once, at most one
// for each request the client made besides the opening offer, and never
// agree to an option the door does not do. Going out: every 0xFF is
// doubled; a client reading the line gets exactly the door's bytes (in the
// caller's character set) as data and the replies as commands; no byte
// takes more room than the widest unit; and at every point of the line the
// unit follower tells how many bytes finish the unit that is half gone.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzzsupport.h"
#include "platform/line/charset.h"
#include "platform/line/telnet.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t NUL = 0x00, LF = 0x0A, CR = 0x0D;
constexpr size_t NEGOTIATION = 3;  // IAC, the verb, the option

// A stream read at once, following the rules the filter states: the data
// bytes, and the negotiations (IAC WILL, WONT, DO or DONT and an option)
// it holds. crpairs: a CR's companion NUL or LF is dropped, as the door
// reads its caller; a client reading the line keeps every byte.
struct Reading {
  Bytes data;
  Bytes negotiations;
};

Reading readstream(const Bytes& s, bool crpairs) {
  Reading r;
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b != plat::TN_IAC) {
      r.data.push_back(b);
      ++i;
      if (crpairs && b == CR && i < n && (s[i] == NUL || s[i] == LF)) ++i;
      continue;
    }
    if (i + 1 >= n) break;  // a command the end cut off
    const uint8_t verb = s[i + 1];
    if (verb == plat::TN_IAC) {
      r.data.push_back(plat::TN_IAC);
      i += 2;
    } else if (verb >= plat::TN_WILL && verb <= plat::TN_DONT) {
      if (i + 2 >= n) break;
      r.negotiations.insert(r.negotiations.end(), s.begin() + static_cast<std::ptrdiff_t>(i),
                            s.begin() + static_cast<std::ptrdiff_t>(i + NEGOTIATION));
      i += NEGOTIATION;
    } else if (verb != plat::TN_SB) {
      i += 2;  // NOP, GA and the rest
    } else {
      // Up to IAC SE; IAC IAC is a parameter byte, and any other command
      // cuts the subnegotiation short and is read as a command.
      size_t j = i + 2;
      for (;;) {
        if (j + 1 >= n) {
          i = n;
          break;
        }
        if (s[j] != plat::TN_IAC) {
          ++j;
        } else if (s[j + 1] == plat::TN_SE) {
          i = j + 2;
          break;
        } else if (s[j + 1] == plat::TN_IAC) {
          j += 2;
        } else {
          i = j;
          break;
        }
      }
    }
  }
  return r;
}

// Replies are whole negotiations that never take on what the door does not
// do: ECHO and SUPPRESS-GO-AHEAD on our side, SUPPRESS-GO-AHEAD on the
// client's.
void checkreplies(const Bytes& replies) {
  if (replies.size() % NEGOTIATION != 0) fuzz::fail("a reply cut short");
  for (size_t i = 0; i < replies.size(); i += NEGOTIATION) {
    const uint8_t verb = replies[i + 1], option = replies[i + 2];
    if (replies[i] != plat::TN_IAC || verb < plat::TN_WILL || verb > plat::TN_DONT)
      fuzz::fail("a reply that is no negotiation");
    if (verb == plat::TN_WILL && option != plat::TO_ECHO && option != plat::TO_SGA)
      fuzz::fail("WILL for an option the door does not do");
    if (verb == plat::TN_DO && option != plat::TO_SGA) fuzz::fail("DO for an option the door does not take");
  }
}

void checkoptions(const plat::TelnetFilter& filter) {
  for (int o = 0; o < 256; ++o) {
    const uint8_t option = static_cast<uint8_t>(o);
    if (filter.us(option) == plat::OS_YES && option != plat::TO_ECHO && option != plat::TO_SGA)
      fuzz::fail("an option of ours on that the door does not do");
    if (filter.him(option) == plat::OS_YES && option != plat::TO_SGA)
      fuzz::fail("an option of the client's on that the door does not take");
  }
}

// The client's stream a byte a read: the same outcome, and each request
// answered exactly when it asks to change an option that is settled (on
// asked off, off asked on), by one reply that says where the option now
// stands; an answer to our own offer, or a request for what already holds,
// gets none. That is what keeps two parties from answering each other for
// ever, whatever the client sends.
void bytebybyte(const Bytes& client, const Bytes& kept, const Bytes& replies) {
  plat::TelnetFilter f;
  Bytes answers, data;
  f.start(true, answers);
  for (uint8_t b : client) {
    const plat::TelnetState was = f.state();
    const bool ours = was == plat::TS_DO || was == plat::TS_DONT;
    const bool enable = was == plat::TS_DO || was == plat::TS_WILL;
    const bool negotiation = ours || was == plat::TS_WILL || was == plat::TS_WONT;
    const plat::OptionState before = ours ? f.us(b) : f.him(b);
    const size_t from = answers.size();
    uint8_t one = b;
    if (f.input(&one, 1, answers) == 1) data.push_back(one);
    const size_t n = answers.size() - from;
    const bool change = negotiation && ((before == plat::OS_NO && enable) || (before == plat::OS_YES && !enable));
    if (n != (change ? NEGOTIATION : 0)) fuzz::fail("a request answered against the option rules");
    if (n == 0) continue;
    const plat::OptionState after = ours ? f.us(b) : f.him(b);
    const uint8_t said = answers[from + 1];
    const bool on = said == plat::TN_WILL || said == plat::TN_DO;
    if (answers[from + 2] != b || (said == plat::TN_WILL || said == plat::TN_WONT) != ours ||
        on != (after == plat::OS_YES) || (after != plat::OS_YES && after != plat::OS_NO))
      fuzz::fail("a reply that does not say where the option stands");
  }
  if (data != kept || answers != replies) fuzz::fail("a byte a read changed the outcome");
}

Bytes escaped(const plat::TelnetFilter& filter, const Bytes& bytes) {
  Bytes wire(bytes.size() * plat::TELNET_ESCAPE_RATIO);
  wire.resize(filter.escape(bytes.data(), bytes.size(), wire.data()));
  return wire;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool telnet = (data[0] & 1) != 0;
  const plat::Charset charset = (data[0] & 2) != 0 ? plat::CS_UTF8 : plat::CS_CP437;

  Bytes client, kept;        // what the client sent; the data bytes the door got
  Bytes line, doorbytes;     // the line to the client; the door's bytes in its character set
  std::vector<size_t> ends;  // where each unit of the line ends
  Bytes replies;             // every reply, the opening offer first
  Bytes answers, coded;      // one read's replies; one chunk's bytes in the character set
  client.reserve(size);
  kept.reserve(size);
  line.reserve(size * plat::CHARSET_SEQ_MAX * plat::TELNET_ESCAPE_RATIO);
  doorbytes.reserve(size * plat::CHARSET_SEQ_MAX);
  ends.reserve(size);
  auto answer = [&](const Bytes& answers) {
    replies.insert(replies.end(), answers.begin(), answers.end());
    for (size_t r = 0; r < answers.size(); r += NEGOTIATION) {
      line.insert(line.end(), answers.begin() + static_cast<std::ptrdiff_t>(r),
                  answers.begin() + static_cast<std::ptrdiff_t>(std::min(r + NEGOTIATION, answers.size())));
      ends.push_back(line.size());
    }
  };

  plat::TelnetFilter filter;
  Bytes opening;
  filter.start(telnet, opening);
  if (!telnet && !opening.empty()) fuzz::fail("an offer on a plain line");
  answer(opening);
  plat::LineUnits units;
  units.start(telnet, charset);

  for (size_t i = 1; i < size;) {
    const bool fromdoor = (data[i] & 1) != 0;
    const size_t length = data[i] >> 1;
    ++i;
    const size_t n = length < size - i ? length : size - i;
    const uint8_t* chunk = data + i;
    i += n;
    if (!fromdoor) {
      client.insert(client.end(), chunk, chunk + n);
      answers.clear();
      // The filter works in place: it reads the chunk's copy at the end of
      // what the door kept.
      const size_t at = kept.size();
      kept.insert(kept.end(), chunk, chunk + n);
      const size_t got = filter.input(kept.data() + at, n, answers);
      if (got > n) fuzz::fail("more data bytes than were read");
      kept.resize(at + got);
      answer(answers);
      continue;
    }
    const size_t from = line.size();
    coded.clear();
    for (size_t k = 0; k < n; ++k) {
      const uint8_t ch = chunk[k];
      uint8_t code[plat::CHARSET_SEQ_MAX];
      const size_t coden = plat::charsetencode(charset, ch, code);
      if (ch < 0x80 && (coden != 1 || code[0] != ch)) fuzz::fail("a byte below 0x80 translated");
      uint8_t wire[plat::CHARSET_SEQ_MAX * plat::TELNET_ESCAPE_RATIO];
      const size_t wiren = filter.escape(code, coden, wire);
      size_t iacs = 0;
      for (size_t c = 0; c < coden; ++c) iacs += code[c] == plat::TN_IAC ? 1 : 0;
      if (wiren != coden + (telnet ? iacs : 0)) fuzz::fail("IAC not doubled exactly");
      if (wiren > units.widest()) fuzz::fail("a byte wider than the widest unit");
      line.insert(line.end(), wire, wire + wiren);
      ends.push_back(line.size());
      coded.insert(coded.end(), code, code + coden);
    }
    // Escaping knows no state: the chunk at once is the bytes one by one.
    if (escaped(filter, coded) != Bytes(line.begin() + static_cast<std::ptrdiff_t>(from), line.end()))
      fuzz::fail("escaping depends on the split");
    doorbytes.insert(doorbytes.end(), coded.begin(), coded.end());
  }

  // Coming in.
  checkreplies(replies);
  checkoptions(filter);
  if (!telnet) {
    if (kept != client || !replies.empty()) fuzz::fail("a plain line changed the client's bytes");
  } else {
    const Reading expected = readstream(client, true);
    if (kept != expected.data) fuzz::fail("data bytes lost or invented");
  }
  plat::TelnetFilter atonce;
  Bytes oncereplies;
  atonce.start(telnet, oncereplies);
  Bytes all = client;
  all.resize(atonce.input(all.data(), all.size(), oncereplies));
  if (all != kept || oncereplies != replies || atonce.state() != filter.state())
    fuzz::fail("the split of the reads changed the outcome");
  if (telnet) bytebybyte(client, kept, replies);

  // Going out.
  if (!telnet) {
    if (line != doorbytes) fuzz::fail("a plain line changed the door's bytes");
  } else {
    const Reading seen = readstream(line, false);
    if (seen.data != doorbytes) fuzz::fail("the client reads other data than the door sent");
    if (seen.negotiations != replies) fuzz::fail("the client reads other commands than the replies");
  }
  size_t unit = 0;
  for (size_t k = 0; k < line.size(); ++k) {
    while (ends[unit] <= k) ++unit;
    const size_t owed = k == (unit == 0 ? 0 : ends[unit - 1]) ? 0 : ends[unit] - k;
    if (units.keep(line.data() + k, line.size() - k) != owed) fuzz::fail("a purge would cut a unit");
    units.sent(line.data() + k, 1);
  }
  fuzz::done();
  return 0;
}
