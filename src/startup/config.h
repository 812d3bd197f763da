// KELDRAN.INI: the configuration phase that reads the file into the run's
// records (run/runrecords.h holds the values and their defaults).
#pragma once

// The key names in the order the phase reads them by: the DOS door's
// seventeen, then LogFile, StatusLine and CallerEditKeys.
extern const char* const ConfigKeys[];

void configphase();
