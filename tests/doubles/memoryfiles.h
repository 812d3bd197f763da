// A file-services double that keeps its files in memory: for runs of the
// door in-process where what the files hold matters and the file system
// does not, so that a run makes no file system call at all.
//
//   testsupport::MemoryFiles mf;
//   mf.load(hostdir + "/CONFIG.1");        // from the disk, once
//   mf.image(hostdir + "/LASTCOMB.BBS") = pristine;  // before each run
//   testsupport::DoubleGuard guard;
//   guard.files(mf);
//
// Names are taken as the real services take them (a mapped drive, '\' or
// '/', each name in any letter case when the exact one is missing), but
// only against the files held here; a relative name is taken from here.
// A directory is one that was made or one that holds a file. A name
// without a file cannot be opened, and a directory opens as the real one
// refuses to. A write past the end grows the file with zeros, up to limit;
// past room its bytes are kept in pages, as a sparse file keeps them, so a
// huge file costs only what was written to it. Nobody else holds a lock: a
// lock on a valid range always succeeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/os/files.h"

namespace testsupport {

class MemoryFiles : public plat::FileServices {
public:
  uint64_t limit = uint64_t{64} << 20;  // the most bytes a file may grow to
  uint64_t room = uint64_t{1} << 20;    // past this, written bytes go to pages
  std::string here;  // the absolute directory of relative names; empty: none

  // The bytes held from the start of the file at a path (the file made
  // empty when there was none); a file grown past room keeps the rest in
  // pages (stretches).
  std::vector<uint8_t>& image(const std::string& path);
  // The file at path afresh, holding the bytes.
  void put(const std::string& path, std::span<const uint8_t> bytes);
  // Takes the file's bytes from the disk as its image.
  void load(const std::string& path);
  // The file afresh, of size bytes that all read as zeros, none held.
  void sized(const std::string& path, uint64_t size);
  // A directory, whether or not it holds a file.
  void directory(const std::string& path);
  // Forgets the file or the directory made at path.
  void remove(const std::string& path);
  // A file's length, and each stretch of it that holds bytes (the rest
  // reads as zeros), in order of their offsets; nothing for no file.
  uint64_t size(const std::string& path) const;
  void stretches(const std::string& path,
                 const std::function<void(uint64_t at, const uint8_t* bytes, size_t count)>& each) const;
  // Forgets every open handle, as a run that ended without closing leaves
  // them, and the locks that went with them.
  void closeall() {
    handles_.clear();
    held_ = 0;
  }
  // Locks taken and not yet given back: a run that left none holds 0.
  int64_t held() const { return held_; }

  int open(const char* name, int access, int sharing, int permission) override;
  int read(int handle, void* buffer, unsigned count) override;
  int write(int handle, const void* buffer, unsigned count) override;
  int64_t seek(int handle, int64_t offset) override;
  int close(int handle) override;
  int lock(int handle, int64_t offset, int64_t length) override;
  int unlock(int handle, int64_t offset, int64_t length) override;
  int error() const override { return error_; }
  plat::NameKind look(const char* name, uint64_t* size) override;
  // The name reaches the file the handle holds (a file removed reaches
  // nothing).
  bool samefile(int handle, const char* name) override;
  // The name taken from here when relative, in the spelling of the file
  // it reaches, if any: no look-up in the real file system.
  std::string fullname(const char* name) override;

private:
  struct File {
    std::vector<uint8_t> bytes;                      // from offset 0
    uint64_t length = 0;                             // the size, when past bytes
    std::map<uint64_t, std::vector<uint8_t>> pages;  // page number: its bytes
    uint64_t size() const { return bytes.size() > length ? bytes.size() : length; }
  };
  struct Handle {
    File* file;
    int access;
    int64_t position;
  };
  // What a system name reaches: a file, a directory or (neither) nothing.
  struct Reached {
    File* file = nullptr;
    bool directory = false;
  };
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  template <typename T>
  using Names = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

  // The path as a key: written out as the real services would, taken from
  // here when relative, without "." and "..". In key_, which the next call
  // overwrites; empty for a path that reaches nothing.
  const std::string& key(std::string_view path) const;
  // The name in lower case, in folded_.
  const std::string& fold(std::string_view name) const;
  // What a key reaches, exact spelling first.
  Reached reachkey(const std::string& k) const;
  // What a name reaches, kept while it reaches something and no file is
  // made or removed: the door asks the same names again and again.
  Reached reach(const char* name);
  File& make(std::string_view path);
  // Counts k's directories (in lower case) as holding one more or one
  // less name; from k itself when it is a directory made by directory().
  void count(const std::string& k, bool self, int by);
  Handle* known(int handle);
  // 0 when a lock on the range can be taken or given back, else fail().
  int lockable(int handle, int64_t offset, int64_t length);
  int fail(int error);

  Names<File> files_;                 // key: the file
  Names<File*> nocase_;               // key in lower case: the first file made so
  Names<unsigned> directories_;       // directory in lower case: names it holds
  std::vector<std::string> made_;     // keys of directory()
  Names<Reached> reached_;            // name as asked: what it reaches
  mutable std::string key_, written_, folded_;
  std::map<int, Handle> handles_;
  int next_ = 0;
  int error_ = 0;
  int64_t held_ = 0;
};

}  // namespace testsupport
