/*
 * Finds the socket of the session's hyprpaper from the environment and exchanges one request for
 * one answer over a fresh connection. The lookup only checks that a socket file exists, so it is
 * the request that shows whether a process still listens there. The end of the connection marks
 * the end of the answer.
 */
#include "platform/posix/hyprpaper_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kolamo {
namespace {

constexpr size_t kMaxRequest = 1023;
constexpr int kAnswerWaitMs = 5000;

int connectTo(const std::string& path) {
  sockaddr_un address{};
  // A path that would fill sun_path is refused too, so the zeroed structure keeps a terminating
  // zero behind the copied bytes.
  if (path.empty() || path.size() >= sizeof address.sun_path) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string hyprpaperSocket() {
  const char* signature = std::getenv("HYPRLAND_INSTANCE_SIGNATURE");
  if (signature == nullptr || signature[0] == '\0' || std::strchr(signature, '/') != nullptr) {
    return "";
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  for (const std::string& folder :
       {runtime != nullptr && runtime[0] == '/' ? std::string(runtime) + "/hypr/" : std::string(),
        std::string("/tmp/hypr/")}) {
    if (folder.empty()) continue;
    // Not tried by connecting: hyprpaper waits for a request on every connection it accepts.
    std::string path = folder + signature + "/.hyprpaper.sock";
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return path;
  }
  return "";
}

bool hyprpaperRequest(const std::string& socket, const std::string& request, std::string& answer,
                      bool* connected) {
  answer.clear();
  if (connected != nullptr) *connected = false;
  if (request.size() > kMaxRequest) {
    answer = "the request is too long for hyprpaper";
    return false;
  }
  const int fd = connectTo(socket);
  if (fd < 0) {
    answer = "hyprpaper's socket does not answer";
    return false;
  }
  if (connected != nullptr) *connected = true;
  // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE; a short send
  // counts as a failure.
  bool ok = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
  char buffer[1024];
  while (ok) {
    pollfd waiting{fd, POLLIN, 0};
    // The limit holds for each wait, not for the whole answer: a chunk that arrives starts another
    // 5 seconds.
    const int ready = ::poll(&waiting, 1, kAnswerWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ok = false;
      break;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) break;
    if (n < 0) {
      // An interrupted read keeps `ok` true and is tried again; another error ends the loop
      // through its condition.
      ok = errno == EINTR;
      continue;
    }
    answer.append(buffer, size_t(n));
    ok = answer.size() <= 65536;
  }
  ::close(fd);
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\0')) answer.pop_back();
  if (!ok) {
    answer = "hyprpaper did not answer";
    return false;
  }
  return answer == "ok";
}

}  // namespace kolamo
