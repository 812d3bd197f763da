#include "platform/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace plat {

namespace {

bool isseparator(char c) { return c == '\\' || c == '/'; }

bool hasdrive(const std::string& path) {
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) &&
         path[1] == ':';
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The name as it is spelled in the directory: the exact one when it
// exists, else the first entry that differs from it only in letter case.
// A name found nowhere is kept as written.
std::string realname(const std::string& dir, const std::string& name) {
  if (exists(join(dir, name))) return name;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return name;
  std::string found = name;
  while (const dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// The directory a drive letter stands for, or empty when it is not mapped.
std::string driveroot(char letter) {
  std::string var = "KELDRAN_DRIVE_";
  var += static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  const char* root = std::getenv(var.c_str());
  if (!root || !*root) {
    var.back() = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    root = std::getenv(var.c_str());
  }
  return root && *root ? root : "";
}

}  // namespace

PathParts splitpath(const std::string& path) {
  PathParts parts;
  size_t start = 0;
  if (hasdrive(path)) {
    parts.drive = path.substr(0, 2);
    start = 2;
  }
  size_t namestart = start;
  for (size_t i = start; i < path.size(); ++i)
    if (isseparator(path[i])) namestart = i + 1;
  parts.dir = path.substr(start, namestart - start);
  const std::string last = path.substr(namestart);
  const size_t dot = last.rfind('.');
  if (dot == std::string::npos) {
    parts.name = last;
  } else {
    parts.name = last.substr(0, dot);
    parts.ext = last.substr(dot);
  }
  return parts;
}

std::string makepath(const std::string& drive, const std::string& dir,
                     const std::string& name, const std::string& ext) {
  std::string path = drive;
  if (!drive.empty() && drive.back() != ':') path += ':';
  path += dir;
  if (!dir.empty() && !isseparator(dir.back())) path += '\\';
  path += name;
  if (!ext.empty() && ext.front() != '.') path += '.';
  path += ext;
  return path;
}

namespace {

// The mapped path spelled as written, and its names.
struct Spelled {
  std::string root;                 // the drive's directory, "/" or empty
  std::vector<std::string> names;
  bool reachable = true;            // false: an unmapped drive
};

Spelled spell(const std::string& path) {
  Spelled sp;
  size_t pos = 0;
  if (hasdrive(path)) {
    sp.root = driveroot(path[0]);
    if (sp.root.empty()) {
      sp.reachable = false;
      return sp;
    }
    while (sp.root.size() > 1 && sp.root.back() == '/') sp.root.pop_back();
    pos = 2;
  } else if (!path.empty() && isseparator(path[0])) {
    sp.root = "/";
  }
  std::string name;
  for (; pos <= path.size(); ++pos) {
    if (pos == path.size() || isseparator(path[pos])) {
      if (!name.empty()) sp.names.push_back(name);
      name.clear();
    } else {
      name += path[pos];
    }
  }
  return sp;
}

std::string joined(const Spelled& sp) {
  std::string result = sp.root;
  for (const std::string& n : sp.names) result = join(result, n);
  return result;
}

// Each name matched against its real directory, exact spelling first.
std::string walked(const Spelled& sp) {
  std::string result = sp.root;
  bool found = true;  // once a name is missing, nothing below it can exist
  for (const std::string& n : sp.names) {
    const std::string spelled = found ? realname(result, n) : n;
    if (found && !exists(join(result, spelled))) found = false;
    result = join(result, spelled);
  }
  return result;
}

}  // namespace

std::string hostpath(const std::string& path) {
  const Spelled sp = spell(path);
  if (!sp.reachable) return "";
  // The whole path as written is the common case and costs one look-up;
  // when it exists, every name in it is its own exact match.
  const std::string exact = joined(sp);
  if (exists(exact)) return exact;
  return walked(sp);
}

std::string currentdir() {
  std::string dir(256, '\0');
  while (::getcwd(dir.data(), dir.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    dir.resize(dir.size() * 2);
  }
  dir.resize(std::strlen(dir.c_str()));
  return dir;
}

std::string fullpath(const std::string& path) {
  const std::string host = hostpath(path);
  if (host.empty()) return "";
  if (char* resolved = ::realpath(host.c_str(), nullptr)) {
    std::string result = resolved;
    std::free(resolved);
    return result;
  }
  if (host.front() == '/') return host;
  return join(currentdir(), host);
}

namespace {

// What the path reaches, as written or else whatever the case of its
// names; a path of no names is the current directory.
bool statpath(const std::string& path, struct stat* st) {
  const Spelled sp = spell(path);
  if (!sp.reachable) return false;
  const std::string exact = joined(sp);
  if (::stat(exact.empty() ? "." : exact.c_str(), st) == 0) return true;
  return ::stat(walked(sp).c_str(), st) == 0;
}

}  // namespace

bool findfile(const std::string& path, uint64_t* size) {
  struct stat st;
  if (!statpath(path, &st) || !S_ISREG(st.st_mode)) return false;
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool finddir(const std::string& path) {
  struct stat st;
  return statpath(path, &st) && S_ISDIR(st.st_mode);
}

char unmappeddrive(const std::string& path) {
  if (!hasdrive(path) || !driveroot(path[0]).empty()) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
}

std::string programfile() {
  std::string name(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", name.data(), name.size());
    if (n < 0) return "";
    if (static_cast<size_t>(n) < name.size()) {
      name.resize(static_cast<size_t>(n));
      return name;
    }
    name.resize(name.size() * 2);
  }
}

}  // namespace plat
