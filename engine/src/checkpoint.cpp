// The checkpoint's file work (see orvanta/detail/checkpoint.hpp): the lock,
// the atomic save and the load, on POSIX files, kept out of the headers a
// user includes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <orvanta/detail/checkpoint.hpp>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace orvanta::detail {

namespace {

[[noreturn]] void checkpointFailure(const std::string& path, const std::string& what, int error) {
  throw std::runtime_error("orvanta: checkpoint " + path + ": " + what + ": " +
                           std::strerror(error));
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd >= 0) ::close(fd);
}

// The descriptor is set to -1 before the result is known, so the destructor never closes it a
// second time, even when this close fails. Returns 0 or the errno of the failure.
int FileDescriptor::close() { return ::close(std::exchange(fd, -1)) == 0 ? 0 : errno; }

std::string Checkpoint::resolved(std::string path) {
  // Link after link, as the kernel follows them, to a file that need not exist yet.
  std::filesystem::path file = path;
  std::error_code error;
  // A path that does not exist is not a link, so a missing file ends the loop rather than failing.
  for (int links = 0; std::filesystem::is_symlink(file, error); ++links) {
    // Links that form a loop would otherwise be followed for ever.
    if (links == 40) checkpointFailure(path, "cannot follow its links", ELOOP);
    const std::filesystem::path target = std::filesystem::read_symlink(file, error);
    if (error) checkpointFailure(path, "cannot follow its link", error.value());
    // A relative target counts from the link's own directory: /a/b pointing to c/d gives /a/c/d.
    file = target.is_absolute() ? target : file.parent_path() / target;
  }
  return file == std::filesystem::path(path) ? path : file.lexically_normal().string();
}

// The lock is on a file of its own because save renames a new file over the checkpoint, and a lock
// on the replaced file would no longer guard the path. It lasts while the returned descriptor
// stays open.
FileDescriptor Checkpoint::takeLock() {
  struct stat status;
  if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
    throw std::runtime_error("orvanta: checkpoint " + path + " is a directory, not a file");
  const std::string lockPath = path + ".lock";
  FileDescriptor file(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (file.get() < 0) {
    lockError = errno;  // refused by resume unless the run is finished
    return file;
  }
  // LOCK_NB makes a second run fail at once instead of waiting for the first to end.
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      throw std::runtime_error("orvanta: checkpoint " + path +
                               " is in use by another run (it holds " + lockPath + ")");
    checkpointFailure(path, "cannot lock " + lockPath, errno);
  }
  return file;
}

void Checkpoint::failToLock() const {
  checkpointFailure(path, "cannot open its lock file " + path + ".lock", lockError);
}

// Returns nothing when there is no checkpoint yet, which needs a working lock since the run will
// have to save. A file that is unreadable, or from a run that differs from fresh, throws.
std::optional<Search> Checkpoint::resume(const Search& fresh, Naming naming) const {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) {
    if (lockError != 0) failToLock();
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
  // A finished run can still be read without the lock, for example from a directory that cannot be
  // written.
  if (lockError != 0 && !saved->done()) failToLock();
  return saved;
}

// Gives "." for "run", "/" for "/run" and "/data" for "/data/run".
std::string Checkpoint::directory() const {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes the whole state beside the checkpoint, then renames it into place, so that an interrupted
// save leaves the previous checkpoint intact.
void Checkpoint::save(const Search& search) {
  if (lockError != 0) failToLock();
  const std::string bytes = search.saved();
  const std::string temporary = path + ".saving";
  // The error number is passed by value because unlink may overwrite errno.
  const auto fail = [&](const std::string& what, int error) {
    ::unlink(temporary.c_str());
    checkpointFailure(path, what, error);
  };
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.get() < 0) fail("cannot save to " + temporary, errno);
  // A write may take only part of the bytes, so each pass continues from what has been written.
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot save to " + temporary, errno);
    written += static_cast<std::size_t>(n);
  }
  // The data must be on the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (::fsync(file.get()) != 0) fail("cannot sync " + temporary, errno);
  if (const int error = file.close(); error != 0) fail("cannot save to " + temporary, error);
  if (::rename(temporary.c_str(), path.c_str()) != 0) fail("cannot rename " + temporary, errno);
  // The rename lasts only once the directory holding it is on the disk.
  FileDescriptor folder(::open(directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The temporary is already renamed here, so there is nothing to unlink, and the new checkpoint
  // is in place even when this throws.
  if (folder.get() < 0 || ::fsync(folder.get()) != 0)
    checkpointFailure(path, "cannot sync its directory", errno);
  lastSave = std::chrono::steady_clock::now();
}

}  // namespace orvanta::detail
