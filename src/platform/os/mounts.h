// Mounts: the file system a file lies on, as the kernel reports it in
// /proc/self/mountinfo, and whether its byte-range locks reach the other
// machines that share it.
//
// Principles of operation: a file's mount is the table's line whose device
// number is the file's and whose mount point holds the file's path, the
// longest such point, the later line on a tie (a mount over the same point
// hides the one before). With no line of the file's device (a btrfs
// subvolume reports another), the longest mount point that holds the path.
#pragma once

#include <string>
#include <string_view>

namespace plat {

struct Mount {
  std::string point;    // where it is mounted, escapes undone
  std::string type;     // the file system type: "nfs", "nfs4", "cifs", ...
  std::string options;  // the mount's options, then the file system's
};

class MountServices {
public:
  virtual ~MountServices() = default;
  // The mount table in the form of /proc/self/mountinfo; empty when the
  // system cannot tell.
  virtual std::string table() = 0;
  // The device number ("major:minor") of the file system that the Linux
  // path lies on; empty when the system cannot tell.
  virtual std::string device(const std::string& path) = 0;
};

MountServices& mounts();
// Installs a double; nullptr puts the real services back.
void setmounts(MountServices* services);

// The mount of an absolute Linux path in a table of the form of
// /proc/self/mountinfo, by the file's device number (empty: unknown).
bool findmount(std::string_view table, std::string_view device, const std::string& path, Mount* mount);

// The mount of an absolute Linux path, through the installed services.
bool mountof(const std::string& path, Mount* mount);

// The option under which a mount keeps byte-range locks on this machine,
// so that they exclude nobody on another: NFS (v2 or v3) with nolock,
// local_lock=posix or local_lock=all, cifs with nobrl. Empty when they
// reach the server or the file system is local. NFSv4 always locks on
// the server, whatever local_lock says.
std::string locallocks(const Mount& mount);

}  // namespace plat
