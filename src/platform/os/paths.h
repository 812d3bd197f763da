// Paths: splitting and joining DOS-style names, mapping them onto the
// Linux file system, and what a name reaches there.
//
// '\' and '/' both separate directories. A leading drive letter and colon
// is mapped through KELDRAN_DRIVE_<letter>; an unmapped drive reaches
// nothing. Each name is looked up exactly first, then case-insensitively
// (the first exact match wins, else the first name that matches).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

struct PathParts {
  std::string drive;  // "C:" or empty
  std::string dir;    // up to and including the last separator, or empty
  std::string name;   // without the extension
  std::string ext;    // with its dot, or empty
};

PathParts splitpath(const std::string& path);
std::string makepath(const std::string& drive, const std::string& dir,
                     const std::string& name, const std::string& ext);

// The Linux path that a system path reaches; empty when it reaches nothing
// (an unmapped drive). Names that exist are given with their real case;
// the rest are left as written.
std::string hostpath(const std::string& path);

// The working directory, for messages; "." when Linux cannot tell.
std::string currentdir();

// The absolute Linux path that a system path reaches, with links and
// dot names resolved when it exists; empty when it reaches nothing. Kept
// where a later reader in another directory must find the same file.
std::string fullpath(const std::string& path);

// The Linux path a system path names as written (its drive mapped, '/'
// between its names), without asking the file system; false for an
// unmapped drive.
bool writtenpath(std::string_view path, std::string* spelled);

// What a name reaches, for the directory search (findfile, finddir in
// files.h).
enum class NameKind { none, file, directory, other };

// What the path reaches on the file system, and a regular file's size:
// what the real file services answer when asked (FileServices::look).
NameKind systemlook(const std::string& path, uint64_t* size);

// The device and inode of what the path reaches, resolved as systemlook
// resolves it (one look-up when it exists as written); false when it
// reaches nothing.
bool systemfileid(const std::string& path, uint64_t* device, uint64_t* inode);

// A name missing as written costs its directory's listing. From
// keeplistings() to droplistings() each directory is listed (and each
// spelled directory found) once, not once per missing name. The path as
// written is still asked of the kernel first on every look-up, and sizes
// and kinds always come fresh, so all a kept listing can miss is a name
// made after it was read and spelled otherwise than asked: keep them no
// longer than one pass over the areas.
void keeplistings();
void droplistings();

// The drive letter of a path whose drive has no KELDRAN_DRIVE_<letter>
// mapping, in upper case; 0 when the path has no drive or a mapped one.
char unmappeddrive(const std::string& path);

// The running program's own file, as the kernel knows it (/proc/self/exe),
// whatever name it was started by; empty when the kernel cannot tell.
std::string programfile();

}  // namespace plat
