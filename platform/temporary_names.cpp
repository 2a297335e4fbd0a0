#include "platform/temporary_names.h"

namespace kolamo {
namespace {

bool allDigits(TextView s) {
  if (s.empty()) return false;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

}  // namespace

Text temporaryHost(TextView machineName) {
  Text out;
  for (char16_t c : machineName.substr(0, kMaxTemporaryHostUnits)) {
    c = foldAscii(c);
    const bool kept =
        (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
    out += kept ? c : u'_';
  }
  return out.empty() ? Text(u"_") : out;
}

std::optional<TemporaryOwner> temporaryOwner(TextView afterPrefix) {
  // From the right: a host may itself hold '-' and digits.
  const size_t numberCut = afterPrefix.rfind(u'-');
  if (numberCut == TextView::npos || !allDigits(afterPrefix.substr(numberCut + 1))) {
    return std::nullopt;
  }
  const TextView head = afterPrefix.substr(0, numberCut);
  const size_t pidCut = head.rfind(u'-');
  const TextView pid = pidCut == TextView::npos ? head : head.substr(pidCut + 1);
  // Longer than any process id of either system: no process of ours.
  if (!allDigits(pid) || pid.size() > 10) return std::nullopt;
  TemporaryOwner owner;
  if (pidCut != TextView::npos) {
    if (pidCut == 0) return std::nullopt;
    owner.host = Text(head.substr(0, pidCut));
  }
  for (char16_t c : pid) owner.pid = owner.pid * 10 + (c - u'0');
  return owner;
}

// Only a temporary that is surely abandoned is removed: removing a live one makes its run fail.
// One of this host whose process has ended is. One of another host is never removed from here:
// its process cannot be seen, and a process id that is free here may be running there (a
// folder shared over the network). A name without a host comes from an earlier version, which
// may have run on any of the machines that share the folder: its process id being free here
// proves nothing, so such a file must also have gone unwritten for far longer than a run takes.
bool isAbandonedTemporary(const TemporaryOwner& owner, TextView thisHost, bool processGone,
                          int64_t secondsUnwritten) {
  if (!processGone) return false;
  if (owner.host.empty()) return secondsUnwritten > kEarlierFormGraceSeconds;
  return owner.host == thisHost;
}

}  // namespace kolamo
