// A door started with too little memory ends with its own memory message
// and exit code 1, wherever in its start the memory runs out; never with
// an abort of the C++ run time, and never before its own code runs.
#include <gtest/gtest.h>

#include <string>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"

namespace {

TEST(Memory, TooLittleMemoryEndsWithTheMemoryMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs far more address space than any limit here";
#endif
  hostwriter::Host host;
  host.portNumber = 1;
  const std::string dir = e2e::tempdir("memory");
  ASSERT_TRUE(hostwriter::write(host, dir));
  const std::string message = "\n\aMemory allocation error : Cannot allocate memory\n";
  int ended = 0, shortofmemory = 0;
  // From where Linux cannot even load the door to where it runs: each
  // limit meets the start at another allocation.
  for (unsigned long kb = 2048; kb <= 6144; kb += 16) {
    SCOPED_TRACE(std::to_string(kb) + " KB");
    e2e::DoorRun run;
    run.hostdir = dir;
    // A line with nobody on it: with memory enough, the door ends at once
    // with exit code 0.
    run.env["KELDRAN_COM1"] = "/dev/null";
    run.addressLimit = kb * 1024;
    run.start();
    const int code = run.wait();
    const std::string out = run.out() + run.err();
    // The loader, before any of the door runs (the door itself
    // never ends with 127, and writes its messages on standard output).
    if (code == 127 && run.out().empty()) continue;
    if (code == 0) {
      EXPECT_TRUE(e2e::endswith(run.out(), "\nNo caller on line\n")) << out;
      ++ended;
      continue;
    }
    EXPECT_EQ(code, 1) << out;
    EXPECT_EQ(run.out().find(message), run.out().rfind(message)) << out;
    EXPECT_NE(run.out().find(message), std::string::npos) << out;
    ++shortofmemory;
  }
  EXPECT_GT(shortofmemory, 0) << "no limit left the door short of memory";
  EXPECT_GT(ended, 0) << "no limit let the door run";
}

}  // namespace
