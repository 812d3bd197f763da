// How long the door may sleep when a pass of the session, or a turn of the
// chat, had nothing to do: until the next moment something of the session
// is due, and no longer. The idle wait (plat::waitinput) adds what the two
// sides have due of their own.
#pragma once

#include <cstdint>

// Milliseconds until the first of: the inactivity end (in the session
// with a caller, not in the chat, which makes no checks), and the status
// line's next second (statusms); plat::WAIT_FOREVER when neither
// applies. 0 when one is due already.
int restms(bool chatting);
// Milliseconds until the status line's next second, while there is a
// sysop to see it (the terminal, or a test standing in for it);
// plat::WAIT_FOREVER headless or with StatusLine off.
int statusms();

// The first clock reading from which due holds, searched from an estimate
// (due turns true once and stays so); false when it lies beyond what the
// clock can read.
bool firstreading(double estimate, bool (*due)(uint32_t), uint32_t* reading);
