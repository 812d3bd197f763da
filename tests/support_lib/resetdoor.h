// Every global of the door back to its value at program start, for tests
// and fuzz targets that run the door in-process many times over.
#pragma once

namespace testsupport {

// Open host files are closed (on the real services) and forgotten.
void resetdoor();

}  // namespace testsupport
