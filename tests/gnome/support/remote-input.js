// Feeds input to a headless GNOME Shell through mutter's remote desktop service, for the tests.
// One persistent session, since mutter ends it when its caller leaves the bus. Reads commands
// on standard input, one a line, and answers "ok" once mutter has taken each (or "error ..."):
//   m DX DY          relative pointer motion
//   b BUTTON 1|0     evdev button code, pressed or released
//   k KEYCODE 1|0    evdev key code, pressed or released
// Prints "ready" once the session has started.
'use strict';

const { Gio, GLib } = imports.gi;

const bus = Gio.DBus.session;
const loop = new GLib.MainLoop(null, false);
const stdout = new Gio.DataOutputStream({
    base_stream: new Gio.UnixOutputStream({ fd: 1, close_fd: false }),
});
const stdin = new Gio.DataInputStream({
    base_stream: new Gio.UnixInputStream({ fd: 0, close_fd: false }),
});

function say(line) {
    stdout.put_string(`${line}\n`, null);
    stdout.flush(null);
}

function call(path, iface, method, parameters, done) {
    bus.call('org.gnome.Mutter.RemoteDesktop', path, iface, method, parameters, null,
        Gio.DBusCallFlags.NONE, 5000, null, (connection, result) => {
            try {
                done(connection.call_finish(result), null);
            } catch (e) {
                done(null, e);
            }
        });
}

let session = null;
const SESSION = 'org.gnome.Mutter.RemoteDesktop.Session';

function command(line) {
    const [verb, ...rest] = line.trim().split(/\s+/);
    const args = rest.map(Number);
    if (args.some(n => !Number.isFinite(n)))
        return null;
    if (verb === 'm' && args.length === 2)
        return ['NotifyPointerMotionRelative', new GLib.Variant('(dd)', args)];
    if (verb === 'b' && args.length === 2)
        return ['NotifyPointerButton', new GLib.Variant('(ib)', [args[0], args[1] !== 0])];
    if (verb === 'k' && args.length === 2)
        return ['NotifyKeyboardKeycode', new GLib.Variant('(ub)', [args[0], args[1] !== 0])];
    return null;
}

function readNext() {
    stdin.read_line_async(GLib.PRIORITY_DEFAULT, null, (stream, result) => {
        const [bytes] = stream.read_line_finish_utf8(result);
        if (bytes === null) {
            loop.quit();
            return;
        }
        const parsed = command(bytes);
        if (parsed === null) {
            say(`error cannot read "${bytes}"`);
            readNext();
            return;
        }
        call(session, SESSION, parsed[0], parsed[1], (reply, error) => {
            say(error ? `error ${error.message}` : 'ok');
            readNext();
        });
    });
}

call('/org/gnome/Mutter/RemoteDesktop', 'org.gnome.Mutter.RemoteDesktop', 'CreateSession', null,
    (reply, error) => {
        if (error) {
            say(`error ${error.message}`);
            loop.quit();
            return;
        }
        [session] = reply.deepUnpack();
        call(session, SESSION, 'Start', null, (started, startError) => {
            if (startError) {
                say(`error ${startError.message}`);
                loop.quit();
                return;
            }
            say('ready');
            readNext();
        });
    });

loop.run();
