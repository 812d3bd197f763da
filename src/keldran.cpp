/*
 * Hands the command line to keldranmain, whose result becomes the exit status.
 */
#include "startup/keldranmain.h"

int main(int argc, char** argv) { return keldranmain(argc, argv); }
