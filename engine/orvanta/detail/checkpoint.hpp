// The checkpoint of a minimize or maximize run (options.checkpoint): the file
// that lets a run survive a crash, kill -9 included.
//
// A save writes the whole state to PATH.saving beside the checkpoint, syncs
// it to the disk, renames it over PATH and syncs the directory; PATH itself is
// never opened for writing, so whenever the run dies PATH holds the state
// before that save or the one after it, whole. While it runs, the run holds
// an advisory lock (flock) on PATH.lock, so a second live run on the same
// checkpoint is refused rather than interleaved with the first; and since
// only the lock's holder writes PATH.saving, a stale one left by a kill is
// simply written over.
//
// A run that finds PATH loads it and goes on from there, after checking that
// it was written by a run with the same box, sense and options that decide
// the result (threads, observer and the checkpoint fields do not). Every
// refusal is a std::runtime_error naming the file, which is left as it was.
#ifndef ORVANTA_CHECKPOINT_HPP
#define ORVANTA_CHECKPOINT_HPP

#include <chrono>
#include <optional>
#include <string>

#include "../search.hpp"
#include "cplusplus20.hpp"

namespace orvanta::detail {

// A file descriptor, closed when it goes (checkpoint.cpp).
class FileDescriptor {
 public:
  explicit FileDescriptor(int descriptor = -1) : fd(descriptor) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  ~FileDescriptor();
  int get() const { return fd; }
  // Closes now, reporting the error a deferred write may only show here.
  int close();

 private:
  int fd;
};

class Checkpoint {
 public:
  // A path that is a symbolic link stands for the file it leads to: that file
  // is locked and written, so that a second run on any link to it is refused.
  Checkpoint(std::string path, double interval)
      : path(resolved(std::move(path))), interval(interval), lock(takeLock()) {}

  // The saved run, when the file exists: checked whole and against this one.
  // Where no lock file can be made (a read-only filesystem), a finished run
  // is still returned, since nothing will be written; any other is refused.
  std::optional<Search> resume(const Search& fresh, Naming naming = Naming::cpp) const;
  // Saves when the interval has passed since the last save (or the start).
  void saveIfDue(const Search& search) {
    if (std::chrono::steady_clock::now() - lastSave >= interval) save(search);
  }
  void save(const Search& search);

 private:
  static std::string resolved(std::string path);
  FileDescriptor takeLock();
  [[noreturn]] void failToLock() const;
  std::string directory() const;

  std::string path;
  std::chrono::duration<double> interval;
  int lockError = 0;  // why the lock file could not be opened, or 0
  FileDescriptor lock;
  std::chrono::steady_clock::time_point lastSave = std::chrono::steady_clock::now();
};

}  // namespace orvanta::detail

#endif
