// Applying a new last-read pointer to one area, with its report line.
#pragma once

#include <cstdint>

void rescanarea(int a, int32_t count);
