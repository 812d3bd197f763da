// The sysop's rows: the two screen rows below the text window, drawn on
// the local screen only and never sent down the caller's line. With
// StatusLine set the first shows who is on and which keys do what; the
// last shows, once a run, a notice for a terminal that sends Alt+letter as
// a character from 0x80 up (the letter with its eighth bit set, as a stock
// xterm does).
//
// Outside the chat the session takes no character from 0x80 up, so in an
// eight-bit locale the first such character the sysop's terminal sends
// outside the chat is taken for an Alt key, whether code page 437 has it
// or not (Alt-C comes as ã, which it lacks). In a UTF-8 locale a whole
// character is a letter typed (é is no Alt key), and only a byte that
// cannot be UTF-8 counts. What the sysop types in the chat never counts.
#pragma once

#include <cstdint>
#include <string>

// Once every pass of the session (chatting false) and every turn of the
// chat (chatting true). The status line is drawn at most once a second.
void sysoprows(bool chatting);

// The status line's text for the moment: exactly the 80 columns of a row.
std::string statustext(bool chatting);

// The second the status line shows (-1 before it is first drawn), and
// whether, with the clock read at now, it has a later one to show; never
// with StatusLine off.
int64_t statussecond();
bool statusdue(uint32_t now);

// Back to the state at program start: nothing drawn, no notice given.
void sysoprowsreset();

inline constexpr char STATUS_KEYS[] = "Alt-C chat  Alt-H hang up  Alt-Q quit";
inline constexpr char ALT_NOTICE[] =
    "An 8-bit key came: for the Alt hot keys set the terminal's Meta to send Escape";
