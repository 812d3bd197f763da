#include "platform/os/mounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace plat {

namespace {

class RealMounts : public MountServices {
public:
  std::string table() override {
    int fd;
    do fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return {};
    std::string text;
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0) text.clear();  // half a table could name the wrong mount
        break;
      }
      text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
  }

  std::string device(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {};
    return std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  }
};

RealMounts real;
MountServices* current = &real;

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t from = 0;
  while (from <= line.size()) {
    size_t to = line.find(' ', from);
    if (to == std::string_view::npos) to = line.size();
    out.push_back(line.substr(from, to - from));
    from = to + 1;
  }
  return out;
}

// The kernel writes a blank, a tab, a newline and a backslash in a mount
// point as \040, \011, \012 and \134.
std::string unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
        text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool holds(const std::string& point, const std::string& path) {
  if (point == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, point.size(), point) == 0 && (path.size() == point.size() || path[point.size()] == '/');
}

bool hasoption(std::string_view options, std::string_view option) {
  size_t from = 0;
  while (from <= options.size()) {
    size_t to = options.find(',', from);
    if (to == std::string_view::npos) to = options.size();
    if (options.substr(from, to - from) == option) return true;
    from = to + 1;
  }
  return false;
}

// The value of an option of the form name=value; empty when it is absent.
std::string_view optionvalue(std::string_view options, std::string_view name) {
  size_t from = 0;
  while (from <= options.size()) {
    size_t to = options.find(',', from);
    if (to == std::string_view::npos) to = options.size();
    const std::string_view option = options.substr(from, to - from);
    if (option.size() > name.size() && option.compare(0, name.size(), name) == 0 && option[name.size()] == '=')
      return option.substr(name.size() + 1);
    from = to + 1;
  }
  return {};
}

}  // namespace

MountServices& mounts() { return *current; }
void setmounts(MountServices* services) { current = services ? services : &real; }

bool findmount(std::string_view table, std::string_view device, const std::string& path, Mount* mount) {
  bool found = false, bydevice = false;
  size_t longest = 0;
  size_t from = 0;
  while (from < table.size()) {
    size_t to = table.find('\n', from);
    if (to == std::string_view::npos) to = table.size();
    const std::vector<std::string_view> f = fields(table.substr(from, to - from));
    from = to + 1;
    // ID, parent, major:minor, root, mount point, options, optional
    // fields up to a lone "-", then the type, the source and the file
    // system's own options.
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 1 >= f.size() || f[dash + 1].empty()) continue;
    const std::string point = unescaped(f[4]);
    if (!holds(point, path)) continue;
    const bool same = !device.empty() && f[2] == device;
    if (bydevice && !same) continue;
    if (found && same == bydevice && point.size() < longest) continue;
    found = true;
    bydevice = same;
    longest = point.size();
    mount->point = point;
    mount->type = std::string(f[dash + 1]);
    mount->options = std::string(f[5]);
    if (dash + 3 < f.size()) mount->options += "," + std::string(f[dash + 3]);
  }
  return found;
}

bool mountof(const std::string& path, Mount* mount) {
  const std::string table = mounts().table();
  return !table.empty() && findmount(table, mounts().device(path), path, mount);
}

std::string locallocks(const Mount& mount) {
  if (mount.type == "nfs") {
    // A version 4 mount that calls itself nfs still locks on the server.
    const std::string_view vers = optionvalue(mount.options, "vers");
    if (!vers.empty() && vers[0] == '4') return {};
    for (const char* option : {"nolock", "local_lock=all", "local_lock=posix"})
      if (hasoption(mount.options, option)) return option;
    return {};
  }
  if ((mount.type == "cifs" || mount.type == "smb3") && hasoption(mount.options, "nobrl")) return "nobrl";
  return {};
}

}  // namespace plat
