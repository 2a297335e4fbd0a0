#include "platform/posix/posix_output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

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

// The kernel's fs.protected_symlinks. Tests cannot change that machine-wide setting: the
// variable KOLAMO_TEST_PROTECTED_SYMLINKS=1 applies the rule as if it were set (it can only make
// the rule apply, never lift it).
bool readProtectedSymlinks() {
  const char* test = std::getenv("KOLAMO_TEST_PROTECTED_SYMLINKS");
  if (test != nullptr && std::string_view(test) == "1") return true;
  const int fd = ::open("/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char c = '0';
  const bool got = ::read(fd, &c, 1) == 1;
  ::close(fd);
  return got && c != '0';
}

// The kernel's rule for protected links: a link in a sticky folder that anyone may write is
// followed only by its owner, or when the folder's owner owns the link too.
bool mayFollowLink(const std::string& link, const struct stat& linkStat) {
  if (linkStat.st_uid == ::geteuid()) return true;
  struct stat folder;
  if (::stat(folderOf(link).c_str(), &folder) != 0) return false;
  if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return folder.st_uid == linkStat.st_uid;
}

// The path that a chain of symbolic links ends at (itself when it is no link, whether or not
// anything stands there); nullopt for a loop, a chain too long to follow, or a link that the
// kernel's protected-links rule would not follow (`protectedLinks`).
std::optional<std::string> finalTarget(std::string path, bool protectedLinks) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (protectedLinks && !mayFollowLink(path, st)) return std::nullopt;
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

std::string nameOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// True when the folder can take a file of that name: a longer name than its file system allows
// would be found only when the temporary is renamed, after all the work.
bool nameFits(const std::string& folder, const std::string& name) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return !name.empty() && name.size() <= size_t(limit > 0 ? limit : NAME_MAX);
}

// A file that stands as a mount of its own (a bind-mounted file) cannot be renamed over. The
// kernel says so where it can; older kernels are asked whether the file lies on another device
// than its folder (a file system that stacks layers, such as overlayfs, may answer that for every
// file: the kernel's answer is taken first for that reason).
bool isMountPoint(const std::string& path, const struct stat& st) {
  struct statx sx;
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &sx) == 0 &&
      (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  struct stat folder;
  return ::stat(folderOf(path).c_str(), &folder) == 0 && folder.st_dev != st.st_dev;
}

// A file with no write permission, or one this process may not write, is not replaced.
bool isReadOnly(const std::string& path, const struct stat& st) {
  return (st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

// The path made absolute, with empty and "." components dropped ("..", which a link may make
// mean something else, stays).
std::string lexicallyAbsolute(const std::string& path) {
  std::string whole = path;
  if (path.empty() || path[0] != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    whole = std::string(cwd != nullptr ? cwd : "") + "/" + path;
    ::free(cwd);
  }
  std::string out;
  size_t start = 0;
  while (start <= whole.size()) {
    size_t end = whole.find('/', start);
    if (end == std::string::npos) end = whole.size();
    const std::string part = whole.substr(start, end - start);
    if (!part.empty() && part != ".") out += "/" + part;
    start = end + 1;
  }
  return out.empty() ? "/" : out;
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

// Replaces `final`, or creates it where nothing stands (`existing` null).
std::unique_ptr<OutputFile> replaceFile(const std::string& final, const struct stat* existing,
                                        bool unnamed) {
  const std::string folder = folderOf(final);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      ::access(folder.c_str(), W_OK | X_OK) != 0 || !nameFits(folder, nameOf(final))) {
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
  if (existing != nullptr) {
    // The owner and group stay where this process may set them (root may; a user may keep a
    // group of its own); the mode is set after, as a change of owner may clear bits of it.
    if (::fchown(fd, existing->st_uid, existing->st_gid) != 0) {
      [[maybe_unused]] const int kept = ::fchown(fd, uid_t(-1), existing->st_gid);
    }
  }
  ::fchmod(fd, existing != nullptr ? existing->st_mode & 0777 : creationMode());
  return std::make_unique<ReplacingOutputFile>(fd, stem, named, final);
}

}  // namespace

Text thisTemporaryHost() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) name[0] = 0;
  return temporaryHost(textFromOsBytes(name));
}

std::unique_ptr<OutputFile> createPosixOutput(const std::string& path,
                                              const PosixOutputRules& rules) {
  if (path.empty()) return nullptr;
  const bool protectedLinks = rules.protectedSymlinks.value_or(readProtectedSymlinks());
  const std::optional<std::string> final = finalTarget(path, protectedLinks);
  if (!final) return nullptr;
  struct stat st;
  if (::stat(final->c_str(), &st) != 0) {
    if (errno != ENOENT) return nullptr;  // a name too long, a folder that cannot be searched
    return replaceFile(*final, nullptr, rules.unnamedTemporaries);
  }
  if (S_ISDIR(st.st_mode)) return nullptr;
  if (S_ISREG(st.st_mode)) {
    if (isReadOnly(*final, st) || isMountPoint(*final, st)) return nullptr;
    return replaceFile(*final, &st, rules.unnamedTemporaries);
  }
  // Without a reader a FIFO would block the open: it fails at once instead. Writes then wait
  // for the reader as usual.
  const int fd = ::open(final->c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<DirectOutputFile>(fd);
}

std::string writtenFileKey(const std::string& path) {
  const std::optional<std::string> final = finalTarget(path, readProtectedSymlinks());
  if (!final || final->empty()) return {};
  struct stat st;
  if (::stat(final->c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return {};
    return "file:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }
  const std::string folder = folderOf(*final);
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real != nullptr) {
    std::string key = "path:" + std::string(real) + "/" + nameOf(*final);
    ::free(real);
    return key;
  }
  return "path:" + lexicallyAbsolute(*final);
}

}  // namespace kolamo
