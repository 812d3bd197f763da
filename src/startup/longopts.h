// The Linux options --help (or -h) and --version: looked for among the
// arguments before anything else, so they answer without a host. They are
// whole arguments, spelled exactly so; the door's own switches, /HELP among
// them, are read by the switch phase as they always were.
#pragma once

// True when an argument was one of them: its answer is on standard output
// and the program ends with exit code 0.
bool longoption(int argc, char** argv);
