// Whether the session names a bus of its own, decided without GIO's fallback of launching one.
#pragma once

namespace kolamo {

// True when DBUS_SESSION_BUS_ADDRESS is set, or when the user's runtime folder holds the socket
// `bus` (the session bus of a systemd user session), the two places GIO looks before it falls
// back to starting a private bus with dbus-launch. A bus started that way would belong to no
// desktop (a cron job has DISPLAY but no bus) and would outlive the run: callers check this
// first and report "no session bus" instead.
bool sessionBusNamed();

}  // namespace kolamo
