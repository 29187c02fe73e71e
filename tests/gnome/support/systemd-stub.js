// Stands in for the user's systemd on a test session bus, answering only what GNOME Shell asks
// at start-up: whether the IBus unit exists. Told that it does, the shell does not fork
// ibus-daemon itself; that fork runs JavaScript in the child of a threaded process and now and
// then hangs the shell before it is up.
'use strict';

const { Gio, GLib } = imports.gi;

const iface = `<node><interface name="org.freedesktop.systemd1.Manager">
  <method name="GetUnit"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
</interface></node>`;

const manager = Gio.DBusExportedObject.wrapJSObject(iface, {
    GetUnitAsync([unit], invocation) {
        if (unit.startsWith('org.freedesktop.IBus.')) {
            invocation.return_value(new GLib.Variant('(o)', ['/org/freedesktop/systemd1/unit/ibus']));
            return;
        }
        invocation.return_dbus_error('org.freedesktop.systemd1.NoSuchUnit', `Unit ${unit} not loaded.`);
    },
});
manager.export(Gio.DBus.session, '/org/freedesktop/systemd1');
Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.freedesktop.systemd1',
    Gio.BusNameOwnerFlags.NONE, null, () => imports.system.exit(1));
new GLib.MainLoop(null, false).run();
