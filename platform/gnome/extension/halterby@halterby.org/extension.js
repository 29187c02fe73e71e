// Halterby's side of GNOME Shell: on Wayland only the compositor can hold the pointer, so
// this extension puts up pointer barriers, overlays and key bindings for the Halterby program
// and tells it about windows, monitors and modifiers, over the session bus
// (org.halterby.Shell1, described in org.halterby.Shell1.xml beside this file). This file
// answers the bus; barriers.js, keys.js, windows.js, monitors.js and overlays.js do the work.
'use strict';
/* exported init */

const { Gio, GLib, Meta } = imports.gi;
const Config = imports.misc.config;
const ExtensionUtils = imports.misc.extensionUtils;

const Me = ExtensionUtils.getCurrentExtension();
const { Overlays, parse: parseOverlays } = Me.imports.overlays;
const { RegionPicker } = Me.imports.picker;
const { Heartbeat } = Me.imports.heartbeat;
const { Barriers } = Me.imports.barriers;
const { Accelerators, KEY_MODIFIERS, MODIFIER_POLL_MS, Modifiers, OverviewKey, SUPER, heldModifiers } = Me.imports.keys;
const { Windows } = Me.imports.windows;
const { Monitors } = Me.imports.monitors;
const { OwnerGate, Verdict } = Me.imports.owner;

const BUS_NAME = 'org.halterby.Shell';
const OBJECT_PATH = '/org/halterby/Shell';
const PROGRAM_NAME = 'org.halterby.Halterby';
const INTERFACE_VERSION = 1;

const ACCESS_DENIED = 'org.freedesktop.DBus.Error.AccessDenied';
const INVALID_ARGS = 'org.freedesktop.DBus.Error.InvalidArgs';
const FAILED = 'org.freedesktop.DBus.Error.Failed';

// What a method's body returns when it answers later itself.
const LATER = Symbol('answered later');

// A refusal that goes back to the caller as a D-Bus error.
class Refusal extends Error {
    constructor(name, message) {
        super(message);
        this.dbusName = name;
    }
}

function loadInterface() {
    const file = Me.dir.get_child('org.halterby.Shell1.xml');
    const [, contents] = file.load_contents(null);
    return new TextDecoder().decode(contents);
}

// Where the pointer moves, on a shell that tells (null on one that does not).
function cursorTracker() {
    try {
        return global.backend.get_cursor_tracker?.() ?? Meta.CursorTracker.get_for_display(global.display);
    } catch (e) {
        log(`Halterby: pointer motion is checked only ${MODIFIER_POLL_MS} ms apart: ${e.message}`);
        return null;
    }
}

class HalterbyService {
    constructor() {
        this._holdMask = 0;
        this._barriers = new Barriers();
        this._overlays = new Overlays();
        this._picker = new RegionPicker();
        this._pickerNumber = 0;
        this._heartbeat = new Heartbeat(() => this._letGo('unanswered'));
        this._panicAction = Meta.KeyBindingAction.NONE;
        this._accelerators = new Accelerators(action => {
            // The panic key lets go here and now, whether or not the program answers.
            if (action === this._panicAction && this._barriers.area !== null)
                this._letGo('panic');
            this._emit('AcceleratorActivated', new GLib.Variant('(u)', [action]));
        });
        this._modifiers = new Modifiers(() => {
            this._updateModifiers();
            this._checkPointer();
        });
        this._overviewKey = new OverviewKey();
        this._windows = new Windows(() => this._emit('WindowsChanged', null),
            id => this._emit('FocusChanged', new GLib.Variant('(t)', [id])));
        this._monitors = new Monitors(() => this._emit('MonitorsChanged', null));

        // Every pointer motion, for _checkPointer; without the signal the poll checks it too.
        this._tracker = cursorTracker();
        this._motionId = this._tracker?.connect('position-invalidated', () => this._checkPointer()) ?? 0;

        this._dbus = Gio.DBusExportedObject.wrapJSObject(loadInterface(), this);
        this._dbus.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
        // The owner of the program's name, the only caller that may change anything. When it
        // goes (quit, crash or kill) nothing it asked for may stay: a pointer held by a dead
        // program would leave the user stuck.
        this._gate = new OwnerGate(onOwner => {
            const id = Gio.bus_watch_name_on_connection(Gio.DBus.session, PROGRAM_NAME,
                Gio.BusNameWatcherFlags.NONE,
                (connection, name, owner) => onOwner(owner),
                () => onOwner(null));
            return () => Gio.bus_unwatch_name(id);
        }, () => this._reset());
    }

    destroy() {
        this._gate.destroy();
        this._reset();
        this._overlays.destroy();
        if (this._motionId)
            this._tracker.disconnect(this._motionId);
        this._motionId = 0;
        this._windows.destroy();
        this._monitors.destroy();
        this._accelerators.destroy();
        this._overviewKey.destroy();
        this._modifiers.destroy();
        this._barriers.destroy();
        Gio.bus_unown_name(this._nameId);
        this._dbus.unexport();
        this._dbus = null;
    }

    // D-Bus methods. The Async forms are used for the invocation: it names the caller, and
    // lets a refusal carry a proper D-Bus error name.

    HelloAsync(params, invocation) {
        this._answer(invocation, false, () =>
            new GLib.Variant('(us)', [INTERFACE_VERSION, Config.PACKAGE_VERSION]));
    }

    ConfineAsync([x, y, width, height], invocation) {
        this._answer(invocation, true, () => {
            if (width < 1 || height < 1)
                throw new Refusal(INVALID_ARGS, `the area ${width}x${height} is empty`);
            this._barriers.hold({ x, y, width, height });
            this._followModifiers();
            this._updateBarriers();
            return null;
        });
    }

    ReleaseAsync(params, invocation) {
        this._answer(invocation, true, () => {
            this._barriers.release();
            this._heartbeat.stop();
            this._followModifiers();
            return null;
        });
    }

    HeartbeatAsync(params, invocation) {
        this._answer(invocation, true, () => {
            if (this._barriers.area !== null)
                this._heartbeat.beat();
            return null;
        });
    }

    SetPanicAcceleratorAsync([action], invocation) {
        this._answer(invocation, true, () => {
            this._panicAction = action;
            return null;
        });
    }

    SetHoldModifiersAsync([mask], invocation) {
        this._answer(invocation, true, () => {
            this._holdMask = mask & KEY_MODIFIERS;
            this._followModifiers();
            this._followOverviewKey();
            this._updateBarriers();
            return null;
        });
    }

    WarpAsync([x, y], invocation) {
        this._answer(invocation, true, () => {
            this._barriers.warp(x, y);
            return null;
        });
    }

    GetPointerAsync(params, invocation) {
        this._answer(invocation, false, () => {
            const [x, y] = global.get_pointer();
            return new GLib.Variant('(iiu)', [x, y, heldModifiers()]);
        });
    }

    GetWindowsAsync(params, invocation) {
        this._answer(invocation, false, () =>
            new GLib.Variant('(s)', [JSON.stringify(this._windows.list())]));
    }

    GetFocusedWindowAsync(params, invocation) {
        this._answer(invocation, false, () => new GLib.Variant('(t)', [this._windows.focusedId()]));
    }

    GetMonitorsAsync(params, invocation) {
        this._answer(invocation, false, () =>
            new GLib.Variant('(s)', [JSON.stringify(this._monitors.list())]));
    }

    SetOverlaysAsync([text], invocation) {
        this._answer(invocation, true, () => {
            let overlays;
            try {
                overlays = parseOverlays(text);
            } catch (e) {
                throw new Refusal(INVALID_ARGS, e.message);
            }
            this._overlays.show(overlays);
            // Answered once drawn: a shield is up when the program hears so.
            this._overlays.whenPainted(() => invocation.return_value(null));
            return LATER;
        });
    }

    GrabAcceleratorAsync([accelerator], invocation) {
        this._answer(invocation, true, () =>
            new GLib.Variant('(u)', [this._accelerators.grab(accelerator)]));
    }

    WatchAcceleratorAsync([accelerator], invocation) {
        this._answer(invocation, true, () =>
            new GLib.Variant('(u)', [this._accelerators.watch(accelerator)]));
    }

    UngrabAcceleratorAsync([action], invocation) {
        this._answer(invocation, true, () =>
            new GLib.Variant('(b)', [this._accelerators.ungrab(action)]));
    }

    OpenRegionPickerAsync(params, invocation) {
        this._answer(invocation, true, () => {
            const number = ++this._pickerNumber;
            const opened = this._picker.open(drag => {
                const [x1, y1] = drag?.start ?? [0, 0];
                const [x2, y2] = drag?.end ?? [0, 0];
                this._emit('RegionPickerEnded',
                    new GLib.Variant('(ubdddd)', [number, drag !== null, x1, y1, x2, y2]));
            });
            if (!opened)
                throw new Refusal(FAILED, 'GNOME Shell cannot hand the pointer and the keyboard to the region picker now');
            return new GLib.Variant('(u)', [number]);
        });
    }

    CloseRegionPickerAsync(params, invocation) {
        this._answer(invocation, true, () => {
            this._picker.close();
            return null;
        });
    }

    // Runs `produce` for the call once the gate lets it in (a change only from the program),
    // and answers with what it returns.
    _answer(invocation, changes, produce) {
        this._gate.admit(invocation.get_sender(), changes, verdict => {
            try {
                if (verdict === Verdict.REFUSED) {
                    throw new Refusal(ACCESS_DENIED,
                        `only the owner of ${PROGRAM_NAME} may change what Halterby holds`);
                }
                if (verdict === Verdict.BUSY)
                    throw new Refusal(FAILED, 'too many calls wait for the owner of the program\'s name');
                if (verdict === Verdict.CLOSED)
                    throw new Refusal(FAILED, 'Halterby\'s extension was switched off');
                const value = produce();
                if (value !== LATER)
                    invocation.return_value(value);
            } catch (e) {
                if (e instanceof Refusal) {
                    invocation.return_dbus_error(e.dbusName, e.message);
                } else {
                    logError(e, 'Halterby');
                    invocation.return_dbus_error(FAILED, `${e}`);
                }
            }
        });
    }

    _emit(signal, parameters) {
        this._dbus?.emit_signal(signal, parameters);
    }

    // Lets the pointer go without the program, and tells it why for when it answers again.
    _letGo(reason) {
        this._heartbeat.stop();
        this._barriers.release();
        this._followModifiers();
        this._emit('LetGo', new GLib.Variant('(s)', [reason]));
    }

    // Everything the last owner asked for goes.
    _reset() {
        this._picker.close();
        this._heartbeat.stop();
        this._panicAction = Meta.KeyBindingAction.NONE;
        this._overviewKey.release(false);
        this._barriers.release();
        this._holdMask = 0;
        this._followModifiers();
        this._overlays.clear();
        this._accelerators.clear();
    }

    // The modifiers matter only while an area is held with hold keys that may open it (and
    // until a Super held shut is let go); only then are they read, and only then does the
    // program hear of them. A shell that does not tell of pointer motion is read for that too.
    _followModifiers() {
        const holding = this._barriers.area !== null;
        const wanted = (holding && (this._holdMask !== 0 || this._motionId === 0)) || this._overviewKey.isHeld;
        this._modifiers.poll(wanted);
        // Read at once too: the barriers go up now, and must know whether the keys are held.
        if (wanted)
            this._updateModifiers();
    }

    _isHeldOpen() {
        return this._holdMask !== 0 && (this._modifiers.held & this._holdMask) === this._holdMask;
    }

    _updateBarriers() {
        this._barriers.update(this._isHeldOpen());
    }

    // While the barriers stand the pointer is inside; if it is ever seen outside, whatever let
    // it out, the program hears where, to bring it back.
    _checkPointer() {
        if (!this._barriers.isUp || !this._barriers.isPointerOutside())
            return;
        const [px, py] = global.get_pointer();
        this._emit('PointerOutside', new GLib.Variant('(ii)', [px, py]));
    }

    _updateModifiers() {
        if (!this._modifiers.read())
            return;
        const modifiers = this._modifiers.held;
        this._followOverviewKey();
        this._emit('ModifiersChanged', new GLib.Variant('(u)', [modifiers]));
        this._updateBarriers();
        if (!this._overviewKey.isHeld)
            this._followModifiers();
    }

    // While Super is held with the area up and Super among the hold keys, the overview key is
    // held shut; a press heard meanwhile is handed on when Super goes up with the pointer
    // inside the area (a plain tap) and dropped when the pointer is outside (the user stepped
    // out).
    _followOverviewKey() {
        const superHeld = (this._modifiers.held & SUPER) !== 0;
        if (superHeld && !this._overviewKey.isHeld && this._barriers.area !== null && (this._holdMask & SUPER))
            this._overviewKey.hold();
        else if (!superHeld && this._overviewKey.isHeld)
            this._overviewKey.release(!this._barriers.isPointerOutside());
    }
}

class Extension {
    enable() {
        this._service = new HalterbyService();
    }

    disable() {
        this._service.destroy();
        this._service = null;
    }
}

function init() {
    return new Extension();
}
