// The end-of-pass checks: the carrier and the caller's inactivity.
#pragma once

#include <cstdint>

extern int32_t LastKeySecond;

// Run as the last step of every pass; may set SessionState to SS_END.
void endofpass();
