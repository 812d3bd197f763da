// The LogFile key of KELDRAN.INI: where a relative path points, and a path
// too long for the value buffer, which must not name some other file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "doubles/capture.h"
#include "run/runrecords.h"
#include "startup/cfgscan.h"
#include "startup/config.h"
#include "support_lib/doorrun.h"

namespace {

// Writes a KELDRAN.INI with a LogFile setting, runs the configuration phase over it and compares
// the captured messages and the path left in LogFile. phase() does the whole round for a directory
// that must end in a slash, since the file name is added to it as it stands. LogFile outlives a
// phase, so the defaults are restored around each test.
const std::string READ = "\nRead config file ...";

class LogFileKey : public ::testing::Test {
protected:
  void SetUp() override { configdefaults(); }
  void TearDown() override { configdefaults(); }

  // Runs the phase over the file in dir, the program placed at programdir.
  std::string phase(const std::string& programdir, const std::string& ini) {
    ProgramDrive[0] = '\0';
    programdir.copy(ProgramDir, programdir.size());
    ProgramDir[programdir.size()] = '\0';
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before the phase reads it.
    std::ofstream(programdir + "KELDRAN.INI") << ini;
    testsupport::Capture capture;
    configphase();
    return capture.text();
  }
};

TEST_F(LogFileKey, RelativePathsStartAtTheFilesDirectory) {
  const std::string dir = e2e::tempdir("logfile") + "/";
  struct Case {
    std::string ini;
    std::string logfile;
  };
  // A path that starts with a slash, a backslash or a drive is kept as written; the relative ones
  // get the directory in front. Of two settings the later one counts.
  const Case cases[] = {
      {"", ""},
      {"LogFile = keldran.log\n", dir + "keldran.log"},
      {"LogFile = logs/door.log ; shared by every node\n", dir + "logs/door.log"},
      {"LogFile = /var/log/keldran.log\n", "/var/log/keldran.log"},
      {"LogFile = \\LOGS\\KELDRAN.LOG\n", "\\LOGS\\KELDRAN.LOG"},
      {"LogFile = D:\\LOGS\\KELDRAN.LOG\n", "D:\\LOGS\\KELDRAN.LOG"},
      {"LogFile = first.log\nLogFile = second.log\n", dir + "second.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    configdefaults();
    EXPECT_EQ(phase(dir, c.ini), READ);
    EXPECT_EQ(LogFile, c.logfile);
  }
}

TEST_F(LogFileKey, APathCutByTheValueBufferKeepsNoLog) {
  const std::string dir = e2e::tempdir("logfile-long") + "/";
  // With the slash this makes CF_VALUE_SIZE - 1 characters, the longest value that fits beside the
  // terminating zero.
  const std::string fits = "/" + std::string(CF_VALUE_SIZE - 2, 'a');
  EXPECT_EQ(phase(dir, "LogFile = " + fits + "\n"), READ);
  EXPECT_EQ(LogFile, fits);

  // Cut to the buffer, this would equal the path above and name that file. LogFile still holds
  // that path from the first run, so the empty result shows that it is dropped.
  const std::string cut = fits + "b";
  EXPECT_EQ(phase(dir, "LogFile = " + cut + "\n"),
            "\nLog file name too long in " + dir + "KELDRAN.INI : no log is kept" + READ);
  EXPECT_EQ(LogFile, "");
}

}  // namespace
