/*
 * Talks to the compositor over its IPC socket, with a new connection for each request. A request
 * and its reply have the same frame: the magic, a length, a type and then the payload, which in
 * replies is JSON. The two public calls send through one exchange function and read the parsed
 * reply, swayOutputs as a list of outputs and swayCommand as a list of results. Nothing is kept
 * between calls, so they need no order among themselves.
 */
#include "platform/posix/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "platform/json_value.h"

namespace kolamo {
namespace {

constexpr char kMagic[] = "i3-ipc";
constexpr size_t kMagicSize = 6;
// The magic is followed by two 32-bit numbers, payload length and message type: 6 + 8 = 14 bytes.
constexpr size_t kHeaderSize = kMagicSize + 8;
constexpr uint32_t kRunCommand = 0;
constexpr uint32_t kGetOutputs = 3;
constexpr uint32_t kMaxReply = 16u << 20;
// The longest wait for the next bytes, not for the whole reply: the time starts anew before each
// read.
constexpr int kReplyTimeoutMs = 10000;

// Owns one connection for the length of a scope. A constructor that fails leaves fd_ at -1, so
// open() has to be asked before sending or receiving.
class Socket {
 public:
  explicit Socket(const std::string& path) {
    sockaddr_un address{};
    // A path that fills sun_path leaves no room for the closing zero, which comes from the zeroed
    // address; a longer one would overrun it.
    if (path.empty() || path.size() >= sizeof address.sun_path) return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  bool open() const { return fd_ >= 0; }

  bool send(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
      // MSG_NOSIGNAL turns a peer that has gone into an error here; without it SIGPIPE would end
      // the program.
      const ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= size_t(n);
    }
    return true;
  }
  bool receive(void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
      pollfd waiting{fd_, POLLIN, 0};
      const int ready = ::poll(&waiting, 1, kReplyTimeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      // Zero means the time ran out; from recv below, zero means the peer closed before all the
      // bytes came.
      if (ready <= 0) return false;
      const ssize_t n = ::recv(fd_, p, size, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= size_t(n);
    }
    return true;
  }

 private:
  int fd_ = -1;
};

// One request and its reply, parsed; nullopt when anything fails.
std::optional<JsonValue> exchange(const std::string& socketPath, uint32_t type,
                                  const std::string& payload) {
  Socket socket(socketPath);
  if (!socket.open()) return std::nullopt;
  uint8_t header[kHeaderSize];
  std::memcpy(header, kMagic, kMagicSize);
  const auto length = static_cast<uint32_t>(payload.size());
  std::memcpy(header + kMagicSize, &length, 4);  // the protocol uses the host's byte order
  std::memcpy(header + kMagicSize + 4, &type, 4);
  if (!socket.send(header, sizeof header) || !socket.send(payload.data(), payload.size()) ||
      !socket.receive(header, sizeof header) || std::memcmp(header, kMagic, kMagicSize) != 0) {
    return std::nullopt;
  }
  uint32_t replyLength = 0, replyType = 0;
  std::memcpy(&replyLength, header + kMagicSize, 4);
  std::memcpy(&replyType, header + kMagicSize + 4, 4);
  // The reply carries the type of its request. The length is checked before the string is made, so
  // a wrong header cannot ask for gigabytes.
  if (replyType != type || replyLength > kMaxReply) return std::nullopt;
  std::string reply(replyLength, '\0');
  if (!socket.receive(reply.data(), reply.size())) return std::nullopt;
  return parseJson(reply);
}

bool readInt(const JsonValue* v, int32_t& out) {
  // The bounds keep the cast in range, and also the sums made from two such values: 1e9 + 1e9
  // still fits in 32 bits.
  if (v == nullptr || v->kind != JsonValue::Kind::number || v->number < -1e9 || v->number > 1e9) {
    return false;
  }
  out = static_cast<int32_t>(v->number);
  return true;
}

// The output's pixel size: its current mode, turned a quarter for a transform of 90 or 270
// degrees; the layout size times the scale when the reply has no mode.
void readPixelSize(const JsonValue& o, CompositorOutput& out) {
  const JsonValue* mode = o.member("current_mode");
  const JsonValue* transform = o.member("transform");
  int32_t w = 0, h = 0;
  if (mode != nullptr && readInt(mode->member("width"), w) && readInt(mode->member("height"), h) &&
      w > 0 && h > 0) {
    // The search also finds the mirrored forms such as "flipped-90". A 1920x1080 mode turned by
    // "90" becomes 1080x1920.
    const bool quarter = transform != nullptr && transform->kind == JsonValue::Kind::string &&
                         (transform->string.find("90") != std::string::npos ||
                          transform->string.find("270") != std::string::npos);
    out.pixelWidth = quarter ? h : w;
    out.pixelHeight = quarter ? w : h;
  } else {
    out.pixelWidth = out.logical.right - out.logical.left;
    out.pixelHeight = out.logical.bottom - out.logical.top;
  }
  // A 3840 pixel wide output laid out 1920 wide has scale 2. The layout width is not zero, as
  // swayOutputs passes over outputs without a positive size.
  out.scale = double(out.pixelWidth) / double(out.logical.right - out.logical.left);
}

}  // namespace

bool swayOutputs(const std::string& socketPath, std::vector<CompositorOutput>& outputs) {
  outputs.clear();
  const std::optional<JsonValue> reply = exchange(socketPath, kGetOutputs, "");
  if (!reply || reply->kind != JsonValue::Kind::array) return false;
  for (const JsonValue& o : reply->items) {
    const JsonValue* name = o.member("name");
    const JsonValue* active = o.member("active");
    const JsonValue* rect = o.member("rect");
    if (name == nullptr || name->kind != JsonValue::Kind::string || rect == nullptr) continue;
    // Only an output that says it is not active is left out; one without the member counts as
    // active.
    if (active != nullptr && !active->isTrue()) continue;
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (!readInt(rect->member("x"), x) || !readInt(rect->member("y"), y) ||
        !readInt(rect->member("width"), w) || !readInt(rect->member("height"), h) || w <= 0 ||
        h <= 0) {
      continue;
    }
    CompositorOutput out;
    out.name = name->string;
    out.logical = {x, y, x + w, y + h};
    readPixelSize(o, out);
    outputs.push_back(out);
  }
  return true;
}

bool swayCommand(const std::string& socketPath, const std::string& command, std::string& error) {
  const std::optional<JsonValue> reply = exchange(socketPath, kRunCommand, command);
  if (!reply || reply->kind != JsonValue::Kind::array || reply->items.empty()) {
    error = "no reply from the compositor";
    return false;
  }
  // One text can hold several commands, each with its own result; the first that failed gives the
  // error.
  for (const JsonValue& result : reply->items) {
    const JsonValue* success = result.member("success");
    if (success == nullptr || !success->isTrue()) {
      const JsonValue* text = result.member("error");
      error = text != nullptr && text->kind == JsonValue::Kind::string ? text->string
                                                                       : "the command failed";
      return false;
    }
  }
  return true;
}

std::string swayQuoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // The text a"b comes out as "a\"b", so a quote in a file name cannot end the argument early.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace kolamo
