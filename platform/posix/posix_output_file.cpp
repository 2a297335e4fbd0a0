#include "platform/posix/posix_output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>

#include "platform/posix/posix_io.h"
#include "platform/temporary_names.h"

namespace kolamo {
namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel's own limit for one path

std::string folderOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

// The path that a chain of symbolic links ends at (itself when it is no link, whether or not
// anything stands there); nullopt for a loop or a chain too long to follow.
std::optional<std::string> finalTarget(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || size_t(n) >= target.size()) return std::nullopt;
    target.resize(size_t(n));
    path = target[0] == '/' || path.find('/') == std::string::npos
               ? target
               : path.substr(0, path.find_last_of('/') + 1) + target;
  }
  return std::nullopt;
}

mode_t creationMode() {
  const mode_t mask = ::umask(0);  // one thread: reading the mask back at once is safe
  ::umask(mask);
  return 0666 & ~mask;
}

// The path of the temporaries of this process in `folder`, all but the random part.
std::string temporaryStem(const std::string& folder, const std::string& host) {
  return folder + "/" + kTemporaryPrefix + host + "-" + std::to_string(::getpid()) + "-";
}

std::string temporaryName(const std::string& stem) {
  static unsigned counter = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                            (static_cast<unsigned long>(++counter) * 2654435761u);
  return stem + std::to_string(mix % 1000000000ul);
}

// Removes the named temporary files of this user in `folder` that killed runs left behind
// (isAbandonedTemporary says which).
void removeStaleTemporaries(const std::string& folder, TextView thisHost) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::string prefix = kTemporaryPrefix;
  const time_t now = ::time(nullptr);
  while (const dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::optional<TemporaryOwner> owner =
        temporaryOwner(textFromOsBytes(std::string_view(name).substr(prefix.size())));
    if (!owner || owner->pid == 0 || owner->pid > uint64_t(std::numeric_limits<pid_t>::max())) {
      continue;
    }
    const std::string full = folder + "/" + name;
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      continue;
    }
    const bool gone = ::kill(static_cast<pid_t>(owner->pid), 0) != 0 && errno == ESRCH;
    if (isAbandonedTemporary(*owner, thisHost, gone, int64_t(now) - int64_t(st.st_mtime))) {
      ::unlink(full.c_str());
    }
  }
  ::closedir(dir);
}

// Writes straight into what stands at the path: a device or a FIFO is never replaced.
class DirectOutputFile : public OutputFile {
 public:
  explicit DirectOutputFile(int fd) : fd_(fd) {}
  ~DirectOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool write(std::span<const uint8_t> bytes) override {
    ok_ = ok_ && writeAll(fd_, bytes.data(), bytes.size());
    return ok_;
  }
  bool commit() override {
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return ok_ && closed;
  }

 private:
  int fd_;
  bool ok_ = true;
};

// A new file beside the final one, which takes the final name on commit. `named` is empty for an
// unnamed (O_TMPFILE) file: a killed run then leaves nothing behind.
class ReplacingOutputFile : public OutputFile {
 public:
  ReplacingOutputFile(int fd, std::string stem, std::string named, std::string final)
      : fd_(fd), stem_(std::move(stem)), named_(std::move(named)), final_(std::move(final)) {}
  ~ReplacingOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !named_.empty()) ::unlink(named_.c_str());
  }
  bool write(std::span<const uint8_t> bytes) override {
    ok_ = ok_ && writeAll(fd_, bytes.data(), bytes.size());
    return ok_;
  }
  bool commit() override {
    ok_ = ok_ && ::fsync(fd_) == 0 && (!named_.empty() || giveName());
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    committed_ = ok_ && closed && ::rename(named_.c_str(), final_.c_str()) == 0;
    return committed_;
  }

 private:
  // Links the complete unnamed file into its folder under a temporary name.
  bool giveName() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = temporaryName(stem_);
      bool linked =
          ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
      // Without /proc, privileged processes can still link the descriptor itself.
      if (!linked && errno != EEXIST) {
        linked = ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
      }
      if (linked) {
        named_ = std::move(name);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  int fd_;
  std::string stem_;  // of a temporary name (temporaryStem)
  std::string named_;
  std::string final_;
  bool ok_ = true;
  bool committed_ = false;
};

std::unique_ptr<OutputFile> replaceFile(const std::string& final, mode_t mode, bool unnamed) {
  const std::string folder = folderOf(final);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      ::access(folder.c_str(), W_OK | X_OK) != 0) {
    return nullptr;
  }
  const Text host = thisTemporaryHost();
  removeStaleTemporaries(folder, host);
  const std::string stem = temporaryStem(folder, osBytesFromText(host));
  // An unnamed file is linked into place through /proc: without it, a named one is used.
  int fd = unnamed && ::access("/proc/self/fd", X_OK) == 0
               ? ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
               : -1;
  std::string named;
  // File systems without unnamed files get a named one; a later run removes it if this one is
  // killed before it completes.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    named = temporaryName(stem);
    fd = ::open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return nullptr;
  }
  if (fd < 0) return nullptr;
  ::fchmod(fd, mode);
  return std::make_unique<ReplacingOutputFile>(fd, stem, named, final);
}

}  // namespace

Text thisTemporaryHost() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) name[0] = 0;
  return temporaryHost(textFromOsBytes(name));
}

std::unique_ptr<OutputFile> createPosixOutput(const std::string& path, bool unnamedTemporaries) {
  if (path.empty()) return nullptr;
  const std::optional<std::string> final = finalTarget(path);
  if (!final) return nullptr;
  struct stat st;
  if (::stat(final->c_str(), &st) != 0)
    return replaceFile(*final, creationMode(), unnamedTemporaries);
  if (S_ISDIR(st.st_mode)) return nullptr;
  if (S_ISREG(st.st_mode)) return replaceFile(*final, st.st_mode & 0777, unnamedTemporaries);
  const int fd = ::open(final->c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<DirectOutputFile>(fd);
}

}  // namespace kolamo
