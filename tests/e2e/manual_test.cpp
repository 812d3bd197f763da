// The manual pages: each renders without a warning from groff. keldran(1)
// names every KELDRAN.INI key, every switch and every environment variable
// the door itself knows, taken from the door's own tables, its --help and
// its sources, and each tool's page every option its --help names, so a
// setting or an option added cannot go unmentioned.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "startup/config.h"
#include "startup/swscan.h"
#include "support_lib/doorrun.h"

namespace {

namespace fs = std::filesystem;

const std::string Page = KELDRAN_DOC "/keldran.1";

struct ToolPage {
  const char* exe;
  const char* page;
  const char* sure;  // an option the scan of its --help must find
};
const ToolPage ToolPages[] = {
    {KELDRAN_MKHOST_EXE, KELDRAN_DOC "/keldran-mkhost.1", "--port"},
    {KELDRAN_RESTORE_EXE, KELDRAN_DOC "/keldran-restore.1", "--user"},
};

// A program on PATH, or empty.
std::string onpath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

struct Outcome {
  int code = -1;
  std::string out, err;
};

Outcome run(const std::string& exe, std::vector<std::string> args) {
  e2e::DoorRun program;
  program.exe = exe;
  program.args = std::move(args);
  program.hostdir = e2e::tempdir("manual");
  program.env["LC_ALL"] = "C";
  program.start();
  Outcome result;
  result.code = program.wait(20000);
  result.out = program.out();
  result.err = program.err();
  return result;
}

// A page as a terminal shows it, without bold or underlining.
std::string rendered(const std::string& groff, const std::string& file = Page) {
  const Outcome page = run(groff, {"-man", "-Tascii", "-P-c", "-P-b", "-P-u", "-rLL=78n", file});
  EXPECT_EQ(page.code, 0) << page.err;
  return page.out;
}

bool wordchar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// name stands in text as a word of its own: /R in "/RESCAN, /R" but not
// in "/RESCAN" alone, -h not inside --help; a name ending in = is
// followed by its value.
bool names(const std::string& text, const std::string& name) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    if (at > 0 && wordchar(text[at - 1])) continue;
    const size_t end = at + name.size();
    if (name.back() == '=' || end == text.size() || (!wordchar(text[end]) && text[end] != '=')) return true;
  }
  return false;
}

// The variables the door reads itself: every name handed to getenv, also
// from a list a loop hands it, and every KELDRAN_ name, of which the door
// builds the rest (KELDRAN_COM<n>, KELDRAN_DRIVE_<L>).
std::set<std::string> variablesread() {
  const std::regex literal("\"([A-Z][A-Z0-9_]*)\"");
  const std::regex listloop(R"(for\s*\(.*:\s*\{)");
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(KELDRAN_DOC).parent_path() / "src")) {
    const std::string ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream source(entry.path());
    for (std::string line; std::getline(source, line);) {
      const bool passed = line.find("getenv(") != std::string::npos || std::regex_search(line, listloop);
      for (std::sregex_iterator m(line.begin(), line.end(), literal), end; m != end; ++m) {
        const std::string name = (*m)[1];
        if (passed || name.rfind("KELDRAN_", 0) == 0) found.insert(name);
      }
    }
  }
  return found;
}

// The Linux options the door's --help names in its usage lines.
std::set<std::string> longoptions() {
  const Outcome help = run(KELDRAN_EXE, {"--help"});
  EXPECT_EQ(help.code, 0) << help.err;
  const std::string usage = help.out.substr(0, help.out.find("\n\n"));
  const std::regex option(R"((^|\s)(--?[a-z]+))");
  std::set<std::string> found;
  for (std::sregex_iterator m(usage.begin(), usage.end(), option), end; m != end; ++m) found.insert((*m)[2]);
  return found;
}

class Manual : public ::testing::Test {
protected:
  void SetUp() override {
    groff_ = onpath("groff");
    if (groff_.empty()) GTEST_SKIP() << "groff is not installed";
  }
  std::string groff_;
};

TEST_F(Manual, EveryPageRendersWithoutAWarning) {
  std::vector<std::string> pages = {Page};
  for (const ToolPage& tool : ToolPages) pages.push_back(tool.page);
  for (const std::string& page : pages) {
    const Outcome check = run(groff_, {"-ww", "-z", "-man", page});
    EXPECT_EQ(check.code, 0) << page;
    EXPECT_EQ(check.err, "") << page;
  }
}

// Every option a tool's --help names, --help itself, and the sections a
// sysop looks for.
TEST_F(Manual, EachToolsPageNamesEveryOptionOfItsHelp) {
  const std::regex option(R"((^|[\s\[(])(--?[a-z][a-z-]*))");
  for (const ToolPage& tool : ToolPages) {
    SCOPED_TRACE(tool.page);
    const Outcome help = run(tool.exe, {"--help"});
    ASSERT_EQ(help.code, 0) << help.err;
    std::set<std::string> options;
    for (std::sregex_iterator m(help.out.begin(), help.out.end(), option), end; m != end; ++m)
      options.insert((*m)[2]);
    ASSERT_TRUE(options.count(tool.sure)) << "the usage changed form:\n" << help.out;
    options.insert("--help");
    const std::string text = rendered(groff_, tool.page);
    for (const char* section : {"SYNOPSIS", "OPTIONS", "EXIT STATUS", "FILES", "EXAMPLES", "SEE ALSO"})
      EXPECT_NE(text.find("\n" + std::string(section) + "\n"), std::string::npos) << section;
    for (const std::string& name : options) EXPECT_TRUE(names(text, name)) << "option " << name;
  }
}

TEST_F(Manual, NamesEveryKeySwitchAndVariableOfTheDoor) {
  const std::string text = rendered(groff_);
  ASSERT_NE(text.find("DIFFERENCES FROM THE DOS DOOR"), std::string::npos) << text;

  for (const char* const* key = ConfigKeys; *key; ++key) EXPECT_TRUE(names(text, *key)) << "KELDRAN.INI key " << *key;
  for (const char* const* name = SwitchNames; *name; ++name)
    EXPECT_TRUE(names(text, std::string("/") + *name)) << "switch /" << *name;

  const std::set<std::string> options = longoptions();
  ASSERT_TRUE(options.count("--help") && options.count("--version")) << "the usage lines changed form";
  for (const std::string& option : options) EXPECT_TRUE(names(text, option)) << "option " << option;

  std::set<std::string> variables = variablesread();
  // The scan must see the ways the door reads its variables: by name, by
  // a built name, from a list.
  for (const char* sure : {"HBX", "KELDRAN_COM", "KELDRAN_DRIVE_", "LANG"})
    ASSERT_TRUE(variables.count(sure)) << sure << " not found in the sources";
  // Read for the door by the terminfo library.
  variables.insert("TERM");
  for (const std::string& variable : variables) EXPECT_TRUE(names(text, variable)) << "variable " << variable;
}

// The check itself: a name inside a longer one is not named.
TEST(ManualWords, ANameInsideALongerOneDoesNotCount) {
  struct Case {
    const char* text;
    const char* name;
    bool named;
  };
  for (const Case& c : std::vector<Case>{{" /RESCAN, /R\n", "/R", true},
                                         {" /RESCAN\n", "/R", false},
                                         {" /G=letter\n", "/G", false},
                                         {" /G=letter\n", "/G=", true},
                                         {" --help\n", "-h", false},
                                         {" --help, -h\n", "-h", true},
                                         {" KELDRAN_COM<n>\n", "KELDRAN_COM", true},
                                         {" StatusLineX\n", "StatusLine", false},
                                         {"Status-\nLine", "StatusLine", false}})
    EXPECT_EQ(names(c.text, c.name), c.named) << c.text << " / " << c.name;
}

}  // namespace
