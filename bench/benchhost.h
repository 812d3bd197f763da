// Hosts for the figures: a large host of N areas, all open to the caller,
// written with the sample-host writer into a temporary directory that is
// removed again when the run ends.
#pragma once

#include <string>

#include "mkhost/hostwriter.h"

namespace bench {

// The caller of the figures: record 1 of LASTCOMB.BBS, port 1, ANSI on,
// no paging (the list runs through without "More").
inline constexpr int BENCH_USER = 1;

// N areas (a multiple of 16), every one open to the caller, names of
// varying length, message counts from 0 to a few hundred, a few areas
// without a header file, some last-read values already set.
hostwriter::Host largehost(int areas);

// The sample host with its caller set for the figures (no paging).
hostwriter::Host benchsample();

// A fresh directory below $TMPDIR (or /tmp), removed at exit.
std::string tempdir(const std::string& tag);

// Writes the host into a fresh directory and returns it; exits with a
// message when it cannot.
std::string writehost(const hostwriter::Host& host, const std::string& tag);

// The Linux path of area a's header file below the host's message base.
std::string headerpath(const std::string& hostdir, int a);

}  // namespace bench
