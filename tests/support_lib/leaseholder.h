// A second process that holds a lease on a file, as an NFS server holds a
// delegation for its clients or Samba an oplock, and gives it up when the
// kernel breaks it: what a door meets when it opens a host file another
// machine has just had open.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <string>

namespace e2e {

class LeaseHolder {
public:
  // type F_RDLCK: a read lease, broken by an open for writing; F_WRLCK: a
  // write lease, broken by any open. The holder keeps the lease for
  // holdms after the break begins, so an opener meets the refusal more
  // than once, then lets go.
  LeaseHolder(const std::string& path, int type, int holdms = 50);
  ~LeaseHolder();
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

  // The lease is held; false (with why() set) when the system refused it.
  bool holding() const { return holding_; }
  const std::string& why() const { return why_; }
  // Waits up to timeoutMs for the holder to be told of a break and let go.
  bool broken(int timeoutMs = 10000);

private:
  pid_t pid_ = -1;
  int fd_ = -1;  // the holder's reports: 'L' held, 'B' broken and let go
  bool holding_ = false;
  std::string why_;
};

}  // namespace e2e
