// keldran-mkhost DIR [options]: writes the sample host into DIR, or adds a
// node to the host there. It writes over no host file unless told to: DIR
// may well be a sysop's real host.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "mkhost/hostwriter.h"

namespace {

const char USAGE[] =
    "usage: keldran-mkhost DIR [options]\n"
    "Writes a sample host into DIR, or adds a node to the host in DIR; it\n"
    "writes over no host file unless --force is given.\n"
    "  --add-node X        add node X (CONFIG.X, EXITINFO.X) to the host in DIR\n"
    "  --node X            the node of a new host (default 1)\n"
    "  --areas N           area records of a new host, up to 1024 (default 42)\n"
    "  --dos-path L:\\PATH  store DOS paths: DIR stands for drive L:, the host\n"
    "                      goes into PATH below it; run the door with\n"
    "                      KELDRAN_DRIVE_L=DIR and HBX=L:\\PATH\n"
    "  --port P            the caller's port: 0 the local console (default 0),\n"
    "                      else the line KELDRAN_COM<P> names (/dev/ttyS<P-1>)\n"
    "  --user U            the caller's record in LASTCOMB.BBS (default 0)\n"
    "  --attributes A      the caller's settings: 4 pause, 8 ANSI (default 12)\n"
    "  --screen-length L   the caller's screen length (default 24)\n"
    "  --force             write over the host files that are there\n";

// Exit code 2 stands for a bad command line; refusals and failed writes return 1.
int usage() {
  std::fputs(USAGE, stderr);
  return 2;
}

bool number(const char* text, long lo, long hi, long* out) {
  // Base 0 also takes hexadecimal and octal: 0x0C is 12, 010 is 8. Digits too many for a long come
  // back as its largest or smallest value, which the range test turns away. On false, *out keeps
  // its old value.
  char* end = nullptr;
  long v = std::strtol(text, &end, 0);
  if (end == text || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Keeps the first n areas of the sample; the constants round up to whole
// LASTCOMB blocks. Areas past the sample's own get plain names, so a big
// host lists well.
void setareas(hostwriter::Host& host, long n) {
  // Runs only when n goes past the areas there are; a smaller n is handled by the resize below.
  for (long a = static_cast<long>(host.areas.size()) + 1; a <= n; ++a) {
    hostwriter::Area extra;
    extra.name = "Area " + std::to_string(a);
    extra.group = 'C';
    extra.messages = static_cast<int>(a % 50);
    host.areas.push_back(extra);
    // Filed under the current caller so that --areas and --user work in either order: a later
    // setuser moves these entries along with the sample's.
    host.lastRead[{static_cast<int>(host.userRecord), static_cast<int>(a)}] = 1;
  }
  host.areas.resize(static_cast<size_t>(n));
  for (auto it = host.lastRead.begin(); it != host.lastRead.end();)
    it = it->first.second > n ? host.lastRead.erase(it) : std::next(it);
  // 42 areas give (57 / 16) * 16 = 48, 49 give 64, and 0 stays 0. The writer counts whole blocks
  // only, so without rounding up the last areas would lose their values.
  host.maxMsgAreas = static_cast<uint16_t>(((n + 15) / 16) * 16);
}

void setuser(hostwriter::Host& host, long u) {
  host.userRecord = static_cast<uint16_t>(u);
  // Records count from 0, so caller 10 needs 11 of them. The count only grows.
  if (host.lastCombCallers <= u) host.lastCombCallers = static_cast<int>(u) + 1;
  // The sample's last-read values belong to whoever is the caller.
  std::map<std::pair<int, int>, uint16_t> moved;
  // Each key is put on the new caller whatever its old one was. That works as long as the map
  // holds a single caller; with two, entries for the same area would overwrite each other.
  for (const auto& [key, l] : host.lastRead) moved[{static_cast<int>(u), key.second}] = l;
  host.lastRead = moved;
}

// A host stored with DOS paths: "L:\PATH" puts it into DIR/PATH, with
// DIR standing for drive L:. False when text names no drive.
bool setdospath(hostwriter::Host& host, const char* text, const std::string& dir, std::string* hostdir) {
  // The tests stop at the first that fails, so a text shorter than three characters is not read
  // past its end. "L:PATH" is refused, for a separator must follow the colon.
  if (!std::isalpha(static_cast<unsigned char>(text[0])) || text[1] != ':' || (text[2] != '\\' && text[2] != '/'))
    return false;
  std::string path = text + 2;
  for (char& c : path)
    if (c == '/') c = '\\';
  // path starts with the separator tested above, so back() has a character to look at.
  if (path.back() != '\\') path += '\\';
  std::string below = path.substr(1);
  for (char& c : below)
    if (c == '\\') c = '/';
  // For "l:/BBS/HBX" this stores "L:\BBS\HBX\", and the host goes into DIR/BBS/HBX/. The letter is
  // raised to match the variable named in the usage text.
  const std::string stored = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])))) +
                             ":" + path;
  host.msgBasePath = stored + "MSGBASE\\";
  host.lastCombPath = stored;
  // DIR, not the host directory: localdir puts PATH below the drive's root itself, and would
  // otherwise add it twice.
  host.driveRoot = dir;
  *hostdir = dir + "/" + below;
  return true;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

bool holds(const std::vector<std::string>& names, const std::string& name) {
  // hostfiles returns names as they are spelled on disk, so config.2 has to count as CONFIG.2.
  for (const std::string& n : names)
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  hostwriter::Host host = hostwriter::samplehost();
  std::string dir, hostdir, addnode;
  const char* dospath = nullptr;
  bool force = false, newhostonly = false;
  for (int i = 1; i < argc; ++i) {
    const char* opt = argv[i];
    if (std::strcmp(opt, "--help") == 0 || std::strcmp(opt, "-h") == 0) {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (std::strcmp(opt, "--force") == 0) {
      force = true;
      continue;
    }
    if (opt[0] != '-') {
      if (!dir.empty()) return usage();
      dir = opt;
      continue;
    }
    // Everything from here on takes a value, so options without one must be handled above this
    // test, or they would fail as the last argument.
    if (i + 1 >= argc) return usage();
    const char* val = argv[++i];
    long v = 0;
    // An empty addnode means that no node was asked for, so an empty value must not get in. A
    // failed number() likewise makes its branch false, and the option ends in usage().
    if (std::strcmp(opt, "--add-node") == 0 && val[0] != '\0') {
      addnode = val;
    } else if (std::strcmp(opt, "--node") == 0) {
      host.node = val;
      newhostonly = true;
    } else if (std::strcmp(opt, "--areas") == 0 && number(val, 0, 1024, &v)) {
      setareas(host, v);
      newhostonly = true;
    } else if (std::strcmp(opt, "--dos-path") == 0) {
      dospath = val;
      newhostonly = true;
    } else if (std::strcmp(opt, "--port") == 0 && number(val, 0, 255, &v)) {
      host.portNumber = static_cast<uint8_t>(v);
    } else if (std::strcmp(opt, "--user") == 0 && number(val, 0, 65535, &v)) {
      setuser(host, v);
    } else if (std::strcmp(opt, "--attributes") == 0 && number(val, 0, 255, &v)) {
      host.attributes = static_cast<uint8_t>(v);
    } else if (std::strcmp(opt, "--screen-length") == 0 && number(val, 0, 255, &v)) {
      host.screenLength = static_cast<uint8_t>(v);
    } else {
      return usage();
    }
  }
  // newhostonly marks options that have no effect on a host already there. Those for the caller
  // file, such as --port, go with --add-node.
  if (dir.empty() || (!addnode.empty() && newhostonly)) return usage();
  hostdir = dir;
  if (dospath && !setdospath(host, dospath, dir, &hostdir)) return usage();
  const std::vector<std::string> there = hostwriter::hostfiles(hostdir);

  if (!addnode.empty()) {
    host.node = addnode;
    // Only this node's own two files stand in the way; the other host files are expected to be
    // there.
    const std::vector<std::string> own = {"CONFIG." + addnode, "EXITINFO." + addnode};
    for (const std::string& name : own) {
      if (holds(there, name) && !force) {
        std::fprintf(stderr, "keldran-mkhost: %s already has node %s (%s): nothing written; --force writes over it\n",
                     hostdir.c_str(), addnode.c_str(), name.c_str());
        return 1;
      }
    }
    if (hostwriter::hostconfig(hostdir).empty()) {
      std::fprintf(stderr, "keldran-mkhost: no host in %s to add a node to: write one first with keldran-mkhost %s\n",
                   hostdir.c_str(), hostdir.c_str());
      return 1;
    }
    // Writes the node's configuration and caller file only: --user sets the record number in the
    // caller file, while LASTCOMB.BBS keeps its size.
    if (!hostwriter::addnode(host, hostdir)) {
      std::fprintf(stderr, "keldran-mkhost: cannot add node %s to the host in %s\n", addnode.c_str(), hostdir.c_str());
      return 1;
    }
    return 0;
  }
  if (!there.empty() && !force) {
    std::fprintf(stderr,
                 "keldran-mkhost: %s already holds host files (%s): nothing written; --force writes over "
                 "them, --add-node adds a node to that host\n",
                 hostdir.c_str(), joined(there).c_str());
    return 1;
  }
  if (!hostwriter::write(host, hostdir)) {
    std::fprintf(stderr, "keldran-mkhost: cannot write the host into %s\n", hostdir.c_str());
    return 1;
  }
  return 0;
}
