"""A desktop portal that serves the colour scheme alone, as a desktop's would:
org.freedesktop.portal.Settings on the session bus, answering for org.freedesktop.appearance
color-scheme (0 no preference, 1 dark, 2 light). SIGUSR1 switches between light and dark and
sends SettingChanged, as a desktop does when its user switches. It writes READY_FILE once it
owns its name, and each call it answers to its output.

    portal.py SCHEME READY_FILE"""

import signal
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.Settings"
NAMESPACE = "org.freedesktop.appearance"
KEY = "color-scheme"
XML = """<node><interface name="org.freedesktop.portal.Settings">
 <method name="ReadAll"><arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/></method>
 <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
 <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
 <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
 <property name="version" type="u" access="read"/>
</interface></node>"""

scheme = int(sys.argv[1])
ready = sys.argv[2]
bus = None


def call(conn, sender, path, iface, method, params, invocation):
    print("%s %s" % (method, params), flush=True)
    value = GLib.Variant("u", scheme)
    if method == "ReadAll":
        wanted = params.unpack()[0]
        found = {NAMESPACE: {KEY: value}} if not wanted or NAMESPACE in wanted else {}
        invocation.return_value(GLib.Variant("(a{sa{sv}})", (found,)))
    elif (method in ("Read", "ReadOne")) and tuple(params.unpack()) == (NAMESPACE, KEY):
        # Read, the older call, wraps the value in a second variant.
        inner = GLib.Variant("v", value) if method == "Read" else value
        invocation.return_value(GLib.Variant("(v)", (inner,)))
    else:
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")


def prop(conn, sender, path, iface, name):
    return GLib.Variant("u", 2)


def switch():
    global scheme
    scheme = 2 if scheme == 1 else 1
    bus.emit_signal(None, PATH, IFACE, "SettingChanged",
                    GLib.Variant("(ssv)", (NAMESPACE, KEY, GLib.Variant("u", scheme))))
    bus.flush_sync(None)
    return True


def acquired(conn, name):
    with open(ready, "w") as f:
        f.write("ready\n")


def main():
    global bus
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    bus.register_object(PATH, info, call, prop, None)
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, acquired, None)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, switch)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: sys.exit(0))
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
