#!/usr/bin/python3
"""A stand-in for KDE Plasma's shell on the session bus: org.kde.plasmashell's /PlasmaShell
takes evaluateScript(script) and records each script it receives as RECORD_DIR/script-N.js.
With --refuse it answers every script with an error, as Plasma does when scripting is locked.
Writes RECORD_DIR/ready once the name is owned."""
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


class Shell(dbus.service.Object):
    def __init__(self, bus, folder, refuse):
        super().__init__(bus, "/PlasmaShell")
        self.folder = folder
        self.refuse = refuse
        self.count = 0

    @dbus.service.method("org.kde.PlasmaShell", in_signature="s", out_signature="s")
    def evaluateScript(self, script):
        self.count += 1
        with open(os.path.join(self.folder, "script-%d.js" % self.count), "w") as f:
            f.write(script)
        if self.refuse:
            raise dbus.exceptions.DBusException(
                "Widgets are locked", name="org.kde.plasmashell.Error")
        return ""


def main():
    folder = sys.argv[1]
    refuse = "--refuse" in sys.argv[2:]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.kde.plasmashell", bus)
    shell = Shell(bus, folder, refuse)
    open(os.path.join(folder, "ready"), "w").close()
    GLib.MainLoop().run()
    del name, shell


if __name__ == "__main__":
    main()
