// The end-of-pass checks: the carrier and the caller's inactivity.
#pragma once

#include <cstdint>

extern int32_t LastKeySecond;

// Run as the last step of every pass; may set SessionState to SS_END.
void endofpass();

// Whether a pass without a key, reading the clock at now, ends the session
// for the caller's inactivity. Never in a local session.
bool inactive(uint32_t now);
