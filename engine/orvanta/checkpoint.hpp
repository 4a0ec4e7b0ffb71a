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

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "detail/cplusplus20.hpp"
#include "detail/exact_arithmetic_begin.hpp"
#include "search.hpp"

namespace orvanta::detail {

[[noreturn]] inline void checkpointFailure(const std::string& path, const std::string& what,
                                           int error) {
  throw std::runtime_error("orvanta: checkpoint " + path + ": " + what + ": " +
                           std::strerror(error));
}

// A file descriptor closed when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int descriptor = -1) : fd(descriptor) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  int get() const { return fd; }
  // Closes now, reporting the error a deferred write may only show here.
  int close() { return ::close(std::exchange(fd, -1)) == 0 ? 0 : errno; }

 private:
  int fd;
};

class Checkpoint {
 public:
  Checkpoint(std::string path, double interval)
      : path(std::move(path)), interval(interval), lock(takeLock()) {}

  // The saved run, when the file exists: checked whole and against this one.
  std::optional<Search> resume(const Search& fresh, Naming naming = Naming::cpp) const;
  // Saves when the interval has passed since the last save (or the start).
  void saveIfDue(const Search& search) {
    if (std::chrono::steady_clock::now() - lastSave >= interval) save(search);
  }
  void save(const Search& search);

 private:
  FileDescriptor takeLock() const;
  std::string directory() const;

  std::string path;
  std::chrono::duration<double> interval;
  FileDescriptor lock;
  std::chrono::steady_clock::time_point lastSave = std::chrono::steady_clock::now();
};

inline FileDescriptor Checkpoint::takeLock() const {
  const std::string lockPath = path + ".lock";
  FileDescriptor file(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (file.get() < 0) checkpointFailure(path, "cannot open its lock file " + lockPath, errno);
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      throw std::runtime_error("orvanta: checkpoint " + path +
                               " is in use by another run (it holds " + lockPath + ")");
    checkpointFailure(path, "cannot lock " + lockPath, errno);
  }
  return file;
}

inline std::optional<Search> Checkpoint::resume(const Search& fresh, Naming naming) const {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return std::nullopt;
    checkpointFailure(path, "cannot be read", errno);
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) checkpointFailure(path, "cannot be read", errno);
  std::optional<Search> saved;
  try {
    saved.emplace(Search::load(in));
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("orvanta: checkpoint " + path + " is refused: " + error.what());
  }
  const std::string difference = saved->differenceFrom(fresh, naming);
  if (!difference.empty())
    throw std::runtime_error("orvanta: checkpoint " + path + " was written by a run with another " +
                             difference + " (saved, then this run's)");
  return saved;
}

inline std::string Checkpoint::directory() const {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

inline void Checkpoint::save(const Search& search) {
  const std::string bytes = search.saved();
  const std::string temporary = path + ".saving";
  const auto fail = [&](const std::string& what, int error) {
    ::unlink(temporary.c_str());
    checkpointFailure(path, what, error);
  };
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.get() < 0) fail("cannot save to " + temporary, errno);
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot save to " + temporary, errno);
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(file.get()) != 0) fail("cannot sync " + temporary, errno);
  if (const int error = file.close(); error != 0) fail("cannot save to " + temporary, error);
  if (::rename(temporary.c_str(), path.c_str()) != 0) fail("cannot rename " + temporary, errno);
  // The rename lasts only once the directory holding it is on the disk.
  FileDescriptor folder(::open(directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 || ::fsync(folder.get()) != 0)
    checkpointFailure(path, "cannot sync its directory", errno);
  lastSave = std::chrono::steady_clock::now();
}

}  // namespace orvanta::detail

#include "detail/exact_arithmetic_end.hpp"

#endif
