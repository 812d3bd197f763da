// The small hosts the end-to-end tests run the door on, built one way: a
// few areas, the caller on port 1. A test sets on the result whatever else
// it is about.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mkhost/hostwriter.h"

namespace e2e {

// An area of a test host: its name and how many messages it holds (-1: no
// header file at all).
hostwriter::Area area(const std::string& name, int messages);

// A host of these areas, the caller on port 1 with these attributes (ANSI,
// pause) and this record; every other field as the sample-host writer has
// it.
hostwriter::Host testhost(std::vector<hostwriter::Area> areas, uint8_t attributes, uint16_t userRecord = 0);

}  // namespace e2e
