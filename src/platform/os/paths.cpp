#include "platform/os/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

namespace plat {

namespace {

bool isseparator(char c) { return c == '\\' || c == '/'; }

bool hasdrive(std::string_view path) {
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
};

// The mapped path spelled as written, names joined by '/', without taking
// it apart: what the common case, a path that exists as written, needs.
// False for an unmapped drive.
bool aswritten(std::string_view path, std::string* spelled) {
  std::string& out = *spelled;
  out.clear();
  size_t pos = 0;
  if (hasdrive(path)) {
    out = driveroot(path[0]);
    if (out.empty()) return false;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    pos = 2;
  } else if (!path.empty() && isseparator(path[0])) {
    out.push_back('/');
  }
  out.reserve(out.size() + path.size() - pos + 1);
  const char* p = path.data() + pos;
  const char* const end = path.data() + path.size();
  while (p < end) {
    const char* name = p;
    while (p < end && !isseparator(*p)) ++p;
    if (p > name) {
      if (!out.empty() && out.back() != '/') out.push_back('/');
      out.append(name, static_cast<size_t>(p - name));
    }
    ++p;
  }
  return true;
}

Spelled spell(const std::string& path) {
  Spelled sp;
  size_t pos = 0;
  if (hasdrive(path)) {
    sp.root = driveroot(path[0]);
    if (sp.root.empty()) return sp;  // an unmapped drive: no names to look up
    while (sp.root.size() > 1 && sp.root.back() == '/') sp.root.pop_back();
    pos = 2;
  } else if (!path.empty() && isseparator(path[0])) {
    sp.root.push_back('/');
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

// Where the first k names of a path really are: the real spelling of each
// name that exists, the rest as written once one is missing.
struct Resolved {
  std::string path;
  bool found = true;
};

// While listings are kept: the entries of each directory read for a
// case-insensitive look-up, and where each spelled directory was found.
struct Listings {
  bool keeping = false;
  std::map<std::string, std::vector<std::string>> names;  // real directory: its entries
  std::map<std::string, Resolved> dirs;                   // spelled prefix: where it is
};

Listings& listings() {
  static Listings kept;
  return kept;
}

std::vector<std::string> readlisting(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  return names;
}

// The entry of the directory that is name, else the first that matches it
// in any letter case; empty when none does.
std::string casematch(const std::string& dir, const std::string& name) {
  Listings& kept = listings();
  std::vector<std::string> fresh;
  const std::vector<std::string>* names = &fresh;
  if (kept.keeping) {
    auto it = kept.names.find(dir);
    if (it == kept.names.end()) it = kept.names.emplace(dir, readlisting(dir)).first;
    names = &it->second;
  } else {
    fresh = readlisting(dir);
  }
  const std::string* match = nullptr;
  for (const std::string& entry : *names) {
    if (entry == name) return entry;
    if (!match && ::strcasecmp(entry.c_str(), name.c_str()) == 0) match = &entry;
  }
  return match ? *match : "";
}

// name inside the real directory parent, when written (the path as spelled
// up to and including name) is known not to exist.
Resolved within(const Resolved& parent, const std::string& name, const std::string& written) {
  const std::string exact = join(parent.path, name);
  if (!parent.found) return {exact, false};
  // A parent found in another case may hold name exactly: one look-up,
  // unless its listing is kept anyway.
  if (exact != written && !listings().keeping && exists(exact)) return {exact, true};
  const std::string match = casematch(parent.path, name);
  if (match.empty()) return {exact, false};
  return {join(parent.path, match), true};
}

std::string prefix(const Spelled& sp, size_t k) {
  std::string result = sp.root;
  for (size_t i = 0; i < k; ++i) result = join(result, sp.names[i]);
  return result;
}

// The directory of the first k names, exact spelling first; one look-up
// when it exists as written, which is the common case.
Resolved directory(const Spelled& sp, size_t k) {
  if (k == 0) return {sp.root, true};
  const std::string written = prefix(sp, k);
  Listings& kept = listings();
  if (kept.keeping) {
    auto it = kept.dirs.find(written);
    if (it != kept.dirs.end()) return it->second;
  }
  const Resolved r = exists(written) ? Resolved{written, true}
                                     : within(directory(sp, k - 1), sp.names[k - 1], written);
  if (kept.keeping) kept.dirs.emplace(written, r);
  return r;
}

// The last name of a path that does not exist as written, looked up in its
// real directory.
Resolved lastname(const Spelled& sp, const std::string& written) {
  return within(directory(sp, sp.names.size() - 1), sp.names.back(), written);
}

}  // namespace

void keeplistings() { listings().keeping = true; }

void droplistings() {
  Listings& kept = listings();
  kept.keeping = false;
  kept.names.clear();
  kept.dirs.clear();
}

std::string hostpath(const std::string& path) {
  std::string exact;
  if (!aswritten(path, &exact)) return "";
  // The whole path as written is the common case and costs one look-up;
  // when it exists, every name in it is its own exact match.
  if (exists(exact)) return exact;
  const Spelled sp = spell(path);
  if (sp.names.empty()) return exact;
  return lastname(sp, exact).path;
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
  std::string exact;
  if (!aswritten(path, &exact)) return false;
  if (::stat(exact.empty() ? "." : exact.c_str(), st) == 0) return true;
  const Spelled sp = spell(path);
  if (sp.names.empty()) return false;
  const Resolved real = lastname(sp, exact);
  return real.found && real.path != exact && ::stat(real.path.c_str(), st) == 0;
}

}  // namespace

bool writtenpath(std::string_view path, std::string* spelled) { return aswritten(path, spelled); }

NameKind systemlook(const std::string& path, uint64_t* size) {
  struct stat st;
  if (!statpath(path, &st)) return NameKind::none;
  if (S_ISDIR(st.st_mode)) return NameKind::directory;
  if (!S_ISREG(st.st_mode)) return NameKind::other;
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return NameKind::file;
}

bool systemfileid(const std::string& path, uint64_t* device, uint64_t* inode) {
  struct stat st;
  if (!statpath(path, &st)) return false;
  *device = static_cast<uint64_t>(st.st_dev);
  *inode = static_cast<uint64_t>(st.st_ino);
  return true;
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
