// Decimal numbers written by hand: the door writes them into every list
// and report line, header path and cursor move, where a printf costs more
// than the work around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Room for any int in decimal: a sign and ten digits.
inline constexpr size_t DECIMAL_ROOM = 11;

// u's digits, the last just before end; returns where the first is.
inline char* digitsbefore(uint32_t u, char* end) {
  do {
    *--end = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  return end;
}

// v as %d writes it, just before end; returns where it starts.
inline char* decimalbefore(int v, char* end) {
  const auto u = static_cast<uint32_t>(v);
  char* start = digitsbefore(v < 0 ? 0u - u : u, end);
  if (v < 0) *--start = '-';
  return start;
}

// v as %d writes it, at p; returns the end (no NUL).
inline char* decimalat(char* p, int v) {
  char buffer[DECIMAL_ROOM];
  char* const end = buffer + sizeof buffer;
  const char* start = decimalbefore(v, end);
  const auto n = static_cast<size_t>(end - start);
  std::memcpy(p, start, n);
  return p + n;
}
