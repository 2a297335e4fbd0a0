// Console, time, directories and files on POSIX.
#include "platform/posix/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/posix/posix_io.h"
#include "platform/posix/posix_output_file.h"

namespace kolamo {
namespace {

std::string nativePath(TextView path) { return osBytesFromText(path); }

// Owns the DIR stream it is given and closes it on destruction. The folder path is kept because
// readdir yields bare names, and a link can only be resolved with its folder in front.
class PosixDirectoryListing : public DirectoryListing {
 public:
  PosixDirectoryListing(DIR* dir, std::string folder) : dir_(dir), folder_(std::move(folder)) {}
  ~PosixDirectoryListing() override { ::closedir(dir_); }

  ListStep next(DirectoryEntry& entry) override {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end.
    // Clearing it first is what lets the null case below tell the two apart.
    errno = 0;
    const dirent* d = ::readdir(dir_);
    if (d == nullptr) return errno == 0 ? ListStep::end : ListStep::error;
    entry.name = textFromOsBytes(d->d_name);
    entry.isDirectory = isDirectory(d);
    return ListStep::entry;
  }

 private:
  // The type that readdir supplies settles most entries without a stat call. Only links, and
  // entries whose file system reports no type, need one; a dangling link fails that stat and
  // counts as no directory.
  bool isDirectory(const dirent* d) const {
    if (d->d_type == DT_DIR) return true;
    if (d->d_type != DT_LNK && d->d_type != DT_UNKNOWN) return false;
    // Links count as what they point to, as the Windows listing reports a junction's target.
    struct stat st;
    const std::string full = folder_ + "/" + d->d_name;
    return ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  DIR* dir_;
  std::string folder_;
};

// Owns the descriptor. The size is the one seen at opening and does not follow later changes to
// the file.
class PosixInputFile : public InputFile {
 public:
  PosixInputFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~PosixInputFile() override { ::close(fd_); }
  uint64_t size() const override { return size_; }
  // Returns fewer bytes than asked for only when the file ends or a read fails; the count does not
  // say which. pread leaves the descriptor's position alone, so calls may come in any order.
  size_t readAt(uint64_t offset, std::span<uint8_t> out) override {
    size_t done = 0;
    while (done < out.size()) {
      // A short read continues where it stopped: of 10000 bytes wanted at offset 500, a first read
      // of 4096 leaves 5904 to read at offset 4596.
      const ssize_t n =
          ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

 private:
  int fd_;
  uint64_t size_;
};

}  // namespace

// The terminal test is made once, here, and decides for the object's lifetime whether writeOut
// flushes on every call.
PosixPlatform::PosixPlatform() : outIsTerminal_(::isatty(STDOUT_FILENO) == 1) {}
// Output still below the buffer limit would be lost at exit without this flush.
PosixPlatform::~PosixPlatform() { flushOut(); }

void PosixPlatform::writeOut(TextView text) {
  outBuffer_.append(osBytesFromText(text));
  // Someone watches a terminal: each message shows when it is printed. A pipe or a file keeps
  // the buffer, which is flushed before every sleep and wait.
  if (outIsTerminal_ || outBuffer_.size() >= 8192) flushOut();
}

void PosixPlatform::flushOut() {
  if (outBuffer_.empty()) return;
  writeAll(STDOUT_FILENO, reinterpret_cast<const uint8_t*>(outBuffer_.data()), outBuffer_.size());
  outBuffer_.clear();
}

void PosixPlatform::writeError(TextView line) {
  flushOut();  // on a terminal the line then comes after what was printed before it
  // The newline joins the text before writing, so that both normally go out in one call.
  std::string bytes = osBytesFromText(line) + "\n";
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= size_t(n);
  }
}

void PosixPlatform::debugOutput(TextView) {
  // No debugger channel on POSIX: the text is dropped, as it never reaches the console.
}

bool PosixPlatform::inputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool PosixPlatform::keyPressWaiting() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  // The zero time-out makes this a check that never waits. A hang-up counts as waiting input too,
  // since a read would then return at once.
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)) != 0;
}

int64_t PosixPlatform::secondsSinceEpoch() { return static_cast<int64_t>(::time(nullptr)); }

void PosixPlatform::sleepMs(int32_t ms) {
  if (ms <= 0) return;
  flushOut();
  // 2500 ms becomes 2 s and 500000000 ns. When a signal interrupts the sleep, nanosleep stores the
  // time left in the same variable, so the loop sleeps only the remainder.
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

Text PosixPlatform::defaultOutputPath() { return u"Backdrop.bmp"; }

// Works on the text alone: "." and ".." stay, and the path need not exist. An empty path gives the
// current folder with a trailing slash.
Text PosixPlatform::absolutePath(TextView path) {
  if (!path.empty() && path[0] == u'/') return Text(path);
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only a buffer that is too small is worth another try, with sizes doubling from 4096 up to 2
    // MiB. On any other failure the path comes back unchanged, still relative.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return Text(path);
    buffer.resize(buffer.size() * 2);
  }
  Text folder = textFromOsBytes(buffer.data());
  // In the root folder the slash is already there and is not doubled.
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder + Text(path);
}

std::unique_ptr<DirectoryListing> PosixPlatform::listDirectory(TextView folder) {
  std::string native = nativePath(folder);
  DIR* dir = ::opendir(native.c_str());
  if (dir == nullptr) return nullptr;
  return std::make_unique<PosixDirectoryListing>(dir, std::move(native));
}

// Device and inode together identify a folder, and stat follows links, so two paths to one folder
// give equal identities. On failure `identity` is left untouched.
bool PosixPlatform::folderIdentity(TextView folder, FileIdentity& identity) {
  struct stat st;
  if (::stat(nativePath(folder).c_str(), &st) != 0) return false;
  identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

std::unique_ptr<InputFile> PosixPlatform::openInput(TextView path) {
  const std::string native = nativePath(path);
  // Non-blocking, so a path naming a FIFO or a device fails the regular-file test below instead
  // of waiting for a writer.
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  // Testing the open descriptor rather than the path ensures that the file checked is the one that
  // will be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixInputFile>(fd, static_cast<uint64_t>(st.st_size));
}

std::optional<std::vector<uint8_t>> PosixPlatform::readWholeFile(TextView path, uint64_t maxBytes) {
  auto file = openInput(path);
  // The limit is checked before anything is allocated; a file of exactly `maxBytes` is accepted.
  if (!file || file->size() > maxBytes) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(file->size()));
  // Cuts the result to the bytes really read, as the file may have shrunk since it was opened.
  // Bytes added since then are not read.
  bytes.resize(file->readAt(0, bytes));
  return bytes;
}

std::unique_ptr<OutputFile> PosixPlatform::createReplacement(TextView path) {
  return createPosixOutput(nativePath(path));
}

Text PosixPlatform::writtenFileKey(TextView path) {
  // The qualifier is needed: inside this method the plain name finds the member, which hides the
  // free function.
  return textFromOsBytes(kolamo::writtenFileKey(nativePath(path)));
}

bool PosixPlatform::truncateFile(TextView path) {
  const std::string native = nativePath(path);
  // Creates the file if it is missing. With O_NONBLOCK, a FIFO that has no reader fails the open
  // instead of blocking it.
  const int fd =
      ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool PosixPlatform::appendToFile(TextView path, std::span<const uint8_t> bytes) {
  const std::string native = nativePath(path);
  // O_APPEND places each write at the end as it stands at that moment, even if another process has
  // extended the file. The descriptor lives for this call only.
  const int fd =
      ::open(native.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return false;
  const bool ok = writeAll(fd, bytes.data(), bytes.size());
  ::close(fd);
  return ok;
}

}  // namespace kolamo
