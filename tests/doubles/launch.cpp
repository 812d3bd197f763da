#include "doubles/launch.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace testsupport {

namespace {

// In the child: fd becomes target and survives the exec.
void placefd(int fd, int target) {
  if (fd == target)
    fcntl(fd, F_SETFD, 0);
  else
    dup2(fd, target);
}

}  // namespace

std::map<std::string, std::string> doorenv() {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = entry.substr(0, eq);
    if (key == "HBX" || key == "TASK" || key.rfind("KELDRAN_", 0) == 0) continue;
    vars[key] = entry.substr(eq + 1);
  }
  return vars;
}

pid_t launch(const Launch& launch) {
  // Everything the child needs is built before the fork.
  std::vector<std::string> argstore{launch.exe};
  argstore.insert(argstore.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (auto& a : argstore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envstore;
  for (const auto& [key, value] : launch.env) envstore.push_back(key + "=" + value);
  std::vector<char*> envv;
  for (auto& e : envstore) envv.push_back(e.data());
  envv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();
  if (launch.uid >= 0) {
    const gid_t gid = static_cast<gid_t>(launch.uid);
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(static_cast<uid_t>(launch.uid)) != 0) _exit(125);
  }
  if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
  if (launch.ctty >= 0) ioctl(launch.ctty, TIOCSCTTY, 0);
  for (const auto& [ours, theirs] : launch.fds) placefd(ours, theirs);
  for (int fd : launch.closed) ::close(fd);
  if (launch.addresslimit > 0) {
    const rlimit limit{launch.addresslimit, launch.addresslimit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  }
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
  if (launch.ignorehangup) signal(SIGHUP, SIG_IGN);
  execve(launch.exe.c_str(), argv.data(), envv.data());
  std::fprintf(stderr, "cannot run %s: %s\n", launch.exe.c_str(), std::strerror(errno));
  _exit(127);
}

bool readsome(int fd, std::string& into) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

void closefd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace testsupport
