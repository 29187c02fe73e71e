// Halterby's side of GNOME Shell: on Wayland only the compositor can hold the pointer, so
// this extension puts up pointer barriers, overlays and key bindings for the Halterby program
// and tells it about windows, monitors and modifiers, over the session bus
// (org.halterby.Shell1, described in org.halterby.Shell1.xml beside this file).
'use strict';
/* exported init */

const { Clutter, Gio, GLib, GObject, Meta, Shell } = imports.gi;
const Config = imports.misc.config;
const ExtensionUtils = imports.misc.extensionUtils;
const Main = imports.ui.main;

const Me = ExtensionUtils.getCurrentExtension();
const { Overlays, parse: parseOverlays } = Me.imports.overlays;
const { RegionPicker } = Me.imports.picker;
const { Heartbeat } = Me.imports.heartbeat;
const { barrierLines, clampInto } = Me.imports.geometry;

const BUS_NAME = 'org.halterby.Shell';
const OBJECT_PATH = '/org/halterby/Shell';
const PROGRAM_NAME = 'org.halterby.Halterby';
const INTERFACE_VERSION = 1;

const ACCESS_DENIED = 'org.freedesktop.DBus.Error.AccessDenied';
const INVALID_ARGS = 'org.freedesktop.DBus.Error.InvalidArgs';
const FAILED = 'org.freedesktop.DBus.Error.Failed';

// How often the modifiers (and where the pointer is) are read while the program runs. Key events bound for a client never
// reach the shell's event filters, and the keymap's state-changed only tells of the lock keys,
// so reading the state is the one way to see Shift or Control go down.
const MODIFIER_POLL_MS = 40;

// The keyboard modifiers of a Clutter modifier mask; the pointer buttons (bits 8 to 12) are left
// out so a click is not a modifier change.
const KEY_MODIFIERS = 0xff | Clutter.ModifierType.SUPER_MASK | Clutter.ModifierType.HYPER_MASK |
    Clutter.ModifierType.META_MASK;
const SUPER = Clutter.ModifierType.SUPER_MASK;

// The keyboard modifiers held now. Mutter reports Super as Mod4 alone; the program asks for it
// by its own bit.
function heldModifiers() {
    const modifiers = global.get_pointer()[2] & KEY_MODIFIERS;
    return modifiers & Clutter.ModifierType.MOD4_MASK ? modifiers | SUPER : modifiers;
}

const WINDOW_KINDS = new Map([
    [Meta.WindowType.NORMAL, 'normal'],
    [Meta.WindowType.DESKTOP, 'desktop'],
    [Meta.WindowType.DOCK, 'dock'],
    [Meta.WindowType.DIALOG, 'dialog'],
    [Meta.WindowType.MODAL_DIALOG, 'dialog'],
    [Meta.WindowType.TOOLBAR, 'toolbar'],
    [Meta.WindowType.MENU, 'menu'],
    [Meta.WindowType.UTILITY, 'utility'],
    [Meta.WindowType.SPLASHSCREEN, 'splash'],
    [Meta.WindowType.DROPDOWN_MENU, 'menu'],
    [Meta.WindowType.POPUP_MENU, 'menu'],
    [Meta.WindowType.TOOLTIP, 'tooltip'],
    [Meta.WindowType.NOTIFICATION, 'notification'],
    [Meta.WindowType.COMBO, 'menu'],
    [Meta.WindowType.DND, 'dragIcon'],
    // An override-redirect X window that names no type is a popup of some kind.
    [Meta.WindowType.OVERRIDE_OTHER, 'menu'],
]);

// Where GNOME keeps the shell's and the window manager's own key bindings.
const BINDING_SCHEMAS = ['org.gnome.desktop.wm.keybindings', 'org.gnome.shell.keybindings',
    'org.gnome.mutter.keybindings', 'org.gnome.mutter.wayland.keybindings'];

// Watches are numbered apart from mutter's actions, so the two never meet.
const FIRST_WATCH = 0x40000000;

// How long a reply waits at most for the overlays to be drawn, when nothing paints.
const PAINT_WAIT_MS = 250;

// What a method's body returns when it answers later itself.
const LATER = Symbol('answered later');

// A refusal that goes back to the caller as a D-Bus error.
class Refusal extends Error {
    constructor(name, message) {
        super(message);
        this.dbusName = name;
    }
}

// An accelerator's modifiers and key, the way two spellings of one combination compare equal
// ("<Primary><Shift>l" and "<Shift><Control>L"); null when it names no key.
function parseAccelerator(text) {
    const synonyms = { primary: 'control', ctrl: 'control', ctl: 'control', mod1: 'alt', mod4: 'super' };
    const modifiers = new Set();
    const key = text.replace(/<([^>]*)>/g, (whole, name) => {
        const lower = name.toLowerCase();
        modifiers.add(synonyms[lower] ?? lower);
        return '';
    });
    if (key === '')
        return null;
    return `${[...modifiers].sort().join('+')}|${key.toLowerCase()}`;
}

// The names of the shell's own bindings that `accelerator` presses.
function bindingsFor(accelerator) {
    const wanted = parseAccelerator(accelerator);
    const names = new Set();
    if (wanted === null)
        return names;
    const source = Gio.SettingsSchemaSource.get_default();
    for (const id of BINDING_SCHEMAS) {
        const schema = source.lookup(id, true);
        if (!schema)
            continue;
        const settings = new Gio.Settings({ settings_schema: schema });
        for (const key of schema.list_keys()) {
            if (schema.get_key(key).get_value_type().dup_string() !== 'as')
                continue;
            if (settings.get_strv(key).some(bound => parseAccelerator(bound) === wanted))
                names.add(key);
        }
    }
    return names;
}

function loadInterface() {
    const file = Me.dir.get_child('org.halterby.Shell1.xml');
    const [, contents] = file.load_contents(null);
    return new TextDecoder().decode(contents);
}

class HalterbyService {
    constructor() {
        this._barriers = [];
        this._area = null;
        this._holdMask = 0;
        this._modifiers = 0;
        this._owner = null;
        this._grabs = new Set();
        this._watches = new Map();
        this._nextWatch = FIRST_WATCH;
        this._overlays = new Overlays();
        this._picker = new RegionPicker();
        this._pickerNumber = 0;
        this._windowSignals = new Map();
        this._signals = [];
        this._windowsChangedId = 0;
        this._modifierPollId = 0;
        this._overviewKeyHandlers = null;
        this._overviewKeyHeard = false;
        this._outputs = new Map();
        this._waitingForPaint = new Set();
        this._seat = Clutter.get_default_backend().get_default_seat();
        this._heartbeat = new Heartbeat(() => this._letGo('unanswered'));
        this._panicAction = Meta.KeyBindingAction.NONE;

        this._dbus = Gio.DBusExportedObject.wrapJSObject(loadInterface(), this);
        this._dbus.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
        this._watchId = Gio.bus_watch_name_on_connection(Gio.DBus.session, PROGRAM_NAME,
            Gio.BusNameWatcherFlags.NONE,
            (connection, name, owner) => this._setOwner(owner),
            () => this._setOwner(null));

        this._connect(global.display, 'window-created', (display, window) => {
            this._watchWindow(window);
            this._windowsChanged();
        });
        this._connect(global.display, 'notify::focus-window', () => {
            const window = global.display.focus_window;
            this._emit('FocusChanged', new GLib.Variant('(t)', [window ? window.get_id() : 0]));
        });
        this._connect(global.display, 'accelerator-activated', (display, action) => {
            // The panic key lets go here and now, whether or not the program answers; a
            // watched one does the same below.
            if (action === this._panicAction && this._area !== null)
                this._letGo('panic');
            if (this._grabs.has(action))
                this._emit('AcceleratorActivated', new GLib.Variant('(u)', [action]));
        });
        // A watched binding is heard here and then goes on to do what it does.
        this._connect(global.window_manager, 'filter-keybinding', (wm, binding) => {
            for (const [action, names] of this._watches) {
                if (!names.has(binding.get_name()))
                    continue;
                if (action === this._panicAction && this._area !== null)
                    this._letGo('panic');
                this._emit('AcceleratorActivated', new GLib.Variant('(u)', [action]));
            }
            return false;
        });
        this._connect(global.display, 'overlay-key', () => {
            if (this._overviewKeyHandlers)
                this._overviewKeyHeard = true;
        });
        this._connect(global.workspace_manager, 'active-workspace-changed', () => this._windowsChanged());
        // Told once the connectors are known too, so GetMonitors answers in full by then.
        this._connect(Main.layoutManager, 'monitors-changed',
            () => this._readOutputs(() => this._emit('MonitorsChanged', null)));
        this._displayConfigId = Gio.bus_watch_name_on_connection(Gio.DBus.session,
            'org.gnome.Mutter.DisplayConfig', Gio.BusNameWatcherFlags.NONE,
            () => this._readOutputs(), null);
        // Every pointer motion, for _checkPointer; the poll covers a shell without the signal.
        try {
            this._connect(Meta.CursorTracker.get_for_display(global.display), 'position-invalidated',
                () => this._checkPointer());
        } catch (e) {
            log(`Halterby: pointer motion is checked only ${MODIFIER_POLL_MS} ms apart: ${e.message}`);
        }
        for (const window of global.display.list_all_windows())
            this._watchWindow(window);
        this._modifiers = heldModifiers();
    }

    destroy() {
        for (const finish of [...this._waitingForPaint])
            finish();
        this._reset();
        for (const [object, id] of this._signals)
            object.disconnect(id);
        this._signals = [];
        for (const window of [...this._windowSignals.keys()])
            this._unwatchWindow(window);
        if (this._windowsChangedId)
            GLib.source_remove(this._windowsChangedId);
        this._windowsChangedId = 0;
        Gio.bus_unwatch_name(this._watchId);
        Gio.bus_unwatch_name(this._displayConfigId);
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
            this._area = { x, y, width, height };
            this._lowerBarriers();
            this._updateBarriers();
            return null;
        });
    }

    ReleaseAsync(params, invocation) {
        this._answer(invocation, true, () => {
            this._area = null;
            this._heartbeat.stop();
            this._updateBarriers();
            return null;
        });
    }

    HeartbeatAsync(params, invocation) {
        this._answer(invocation, true, () => {
            if (this._area !== null)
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
            this._updateModifiers();
            this._followOverviewKey();
            this._updateBarriers();
            return null;
        });
    }

    WarpAsync([x, y], invocation) {
        this._answer(invocation, true, () => {
            this._seat.warp_pointer(x, y);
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
            new GLib.Variant('(s)', [JSON.stringify(this._windows())]));
    }

    GetFocusedWindowAsync(params, invocation) {
        this._answer(invocation, false, () => {
            const window = global.display.focus_window;
            return new GLib.Variant('(t)', [window ? window.get_id() : 0]);
        });
    }

    GetMonitorsAsync(params, invocation) {
        this._answer(invocation, false, () =>
            new GLib.Variant('(s)', [JSON.stringify(this._monitors())]));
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
            // New actors take input only once the stage has laid them out, in its next frame;
            // answering after it means a shield is up when the program hears so.
            this._whenPainted(() => invocation.return_value(null));
            return LATER;
        });
    }

    GrabAcceleratorAsync([accelerator], invocation) {
        this._answer(invocation, true, () => {
            const action = global.display.grab_accelerator(accelerator, Meta.KeyBindingFlags.NONE);
            if (action !== Meta.KeyBindingAction.NONE) {
                // Allowed in every mode, so the binding works over the overview and modal
                // dialogs too.
                Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action), Shell.ActionMode.ALL);
                this._grabs.add(action);
            }
            return new GLib.Variant('(u)', [action]);
        });
    }

    WatchAcceleratorAsync([accelerator], invocation) {
        this._answer(invocation, true, () => {
            const names = bindingsFor(accelerator);
            if (names.size === 0)
                return new GLib.Variant('(u)', [0]);
            const action = this._nextWatch++;
            this._watches.set(action, names);
            return new GLib.Variant('(u)', [action]);
        });
    }

    UngrabAcceleratorAsync([action], invocation) {
        this._answer(invocation, true, () =>
            new GLib.Variant('(b)', [this._ungrab(action)]));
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

    _answer(invocation, changes, produce) {
        try {
            if (changes && this._owner === null)
                this._lookUpOwner();
            if (changes && (this._owner === null || invocation.get_sender() !== this._owner)) {
                throw new Refusal(ACCESS_DENIED,
                    `only the owner of ${PROGRAM_NAME} may change what Halterby holds`);
            }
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
    }

    // Just after the extension is switched on, the program (which waits for this name to come
    // back) may ask before the watch on its name has told who owns it.
    _lookUpOwner() {
        try {
            const [owner] = Gio.DBus.session.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus',
                'org.freedesktop.DBus', 'GetNameOwner', new GLib.Variant('(s)', [PROGRAM_NAME]),
                new GLib.VariantType('(s)'), Gio.DBusCallFlags.NONE, 500, null).deepUnpack();
            this._setOwner(owner);
        } catch {
            // Nobody owns it: nobody may change anything.
        }
    }

    _whenPainted(done) {
        let paintId = 0;
        let timeoutId = 0;
        const finish = () => {
            this._waitingForPaint.delete(finish);
            global.stage.disconnect(paintId);
            if (timeoutId)
                GLib.source_remove(timeoutId);
            done();
        };
        paintId = global.stage.connect('after-paint', finish);
        timeoutId = GLib.timeout_add(GLib.PRIORITY_DEFAULT, PAINT_WAIT_MS, () => {
            timeoutId = 0;
            finish();
            return GLib.SOURCE_REMOVE;
        });
        this._waitingForPaint.add(finish);
        global.stage.queue_redraw();
    }

    _emit(signal, parameters) {
        this._dbus?.emit_signal(signal, parameters);
    }

    _connect(object, signal, handler) {
        this._signals.push([object, object.connect(signal, handler)]);
    }

    // The owner of the program's name, the only caller that may change anything. When it goes
    // (quit, crash or kill) nothing it asked for may stay: a pointer held by a dead program
    // would leave the user stuck.
    _setOwner(owner) {
        if (owner === this._owner)
            return;
        this._reset();
        this._owner = owner;
        if (owner !== null && !this._modifierPollId) {
            this._modifierPollId = GLib.timeout_add(GLib.PRIORITY_DEFAULT, MODIFIER_POLL_MS, () => {
                this._updateModifiers();
                this._checkPointer();
                return GLib.SOURCE_CONTINUE;
            });
        }
    }

    // Lets the pointer go without the program, and tells it why for when it answers again.
    _letGo(reason) {
        this._heartbeat.stop();
        this._area = null;
        this._updateBarriers();
        this._emit('LetGo', new GLib.Variant('(s)', [reason]));
    }

    _reset() {
        this._picker.close();
        this._heartbeat.stop();
        this._panicAction = Meta.KeyBindingAction.NONE;
        this._releaseOverviewKey(false);
        if (this._modifierPollId)
            GLib.source_remove(this._modifierPollId);
        this._modifierPollId = 0;
        this._area = null;
        this._holdMask = 0;
        this._updateBarriers();
        this._overlays.clear();
        for (const action of [...this._grabs])
            this._ungrab(action);
        this._watches.clear();
    }

    _ungrab(action) {
        if (this._watches.delete(action))
            return true;
        if (!this._grabs.delete(action))
            return false;
        Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action), Shell.ActionMode.NONE);
        return global.display.ungrab_accelerator(action);
    }

    // Barriers.

    _isHeldOpen() {
        return this._holdMask !== 0 && (this._modifiers & this._holdMask) === this._holdMask;
    }

    _lowerBarriers() {
        for (const barrier of this._barriers)
            barrier.destroy();
        this._barriers = [];
    }

    _updateBarriers() {
        const wanted = this._area !== null && !this._isHeldOpen();
        if (!wanted) {
            this._lowerBarriers();
            return;
        }
        if (this._barriers.length > 0)
            return;
        // In first: barriers stop the pointer from either side, so raised around a pointer
        // outside (let out with the hold keys, or roaming while nothing held it) they would
        // keep it out.
        this._bringInside();
        const D = Meta.BarrierDirection;
        for (const { x1, y1, x2, y2, directions } of barrierLines(this._area)) {
            const allowed = directions.reduce((mask, name) => mask | D[name], 0);
            this._barriers.push(new Meta.Barrier({ backend: global.backend, x1, y1, x2, y2, directions: allowed }));
        }
    }

    _bringInside() {
        const [px, py] = global.get_pointer();
        const [x, y] = clampInto(this._area, px, py);
        if (x !== px || y !== py)
            this._seat.warp_pointer(x, y);
    }

    // While the barriers stand the pointer is inside; if it is ever seen outside, whatever let
    // it out, the program hears where, to bring it back.
    _checkPointer() {
        if (this._barriers.length === 0 || !this._isPointerOutside())
            return;
        const [px, py] = global.get_pointer();
        this._emit('PointerOutside', new GLib.Variant('(ii)', [px, py]));
    }

    _updateModifiers() {
        const modifiers = heldModifiers();
        if (modifiers === this._modifiers)
            return;
        this._modifiers = modifiers;
        this._followOverviewKey();
        this._emit('ModifiersChanged', new GLib.Variant('(u)', [modifiers]));
        this._updateBarriers();
    }

    // Super alone, let go, opens GNOME's overview. Held to step out of the area it must not, or
    // every use of it would end in the overview. While Super is held with the area up and Super
    // among the hold keys, the shell's own overview-key handlers are blocked; a press heard
    // meanwhile is handed on when Super goes up with the pointer inside the area (a plain tap)
    // and dropped when the pointer is outside (the user stepped out).
    _followOverviewKey() {
        const superHeld = (this._modifiers & SUPER) !== 0;
        if (superHeld && !this._overviewKeyHandlers && this._area !== null && (this._holdMask & SUPER))
            this._holdOverviewKey();
        else if (!superHeld && this._overviewKeyHandlers)
            this._releaseOverviewKey(!this._isPointerOutside());
    }

    _holdOverviewKey() {
        const signal = GObject.signal_lookup('overlay-key', global.display.constructor.$gtype);
        const match = GObject.SignalMatchType.ID | GObject.SignalMatchType.UNBLOCKED;
        const own = new Set(this._signals.filter(([object]) => object === global.display).map(([, id]) => id));
        const blocked = [];
        for (;;) {
            const handler = GObject.signal_handler_find(global.display, match, signal, 0, null, null, null);
            if (!handler)
                break;
            GObject.signal_handler_block(global.display, handler);
            blocked.push(handler);
        }
        for (const handler of blocked.filter(h => own.has(h)))
            GObject.signal_handler_unblock(global.display, handler);
        this._overviewKeyHandlers = blocked.filter(h => !own.has(h));
        this._overviewKeyHeard = false;
    }

    _releaseOverviewKey(handOn) {
        if (!this._overviewKeyHandlers)
            return;
        for (const handler of this._overviewKeyHandlers) {
            if (GObject.signal_handler_is_connected(global.display, handler))
                GObject.signal_handler_unblock(global.display, handler);
        }
        const heard = this._overviewKeyHeard;
        this._overviewKeyHandlers = null;
        this._overviewKeyHeard = false;
        if (heard && handOn)
            global.display.emit('overlay-key');
    }

    _isPointerOutside() {
        if (this._area === null)
            return false;
        const [px, py] = global.get_pointer();
        const { x, y, width, height } = this._area;
        return px < x || py < y || px >= x + width || py >= y + height;
    }

    // Windows.

    _watchWindow(window) {
        if (this._windowSignals.has(window))
            return;
        const changed = () => this._windowsChanged();
        const ids = ['position-changed', 'size-changed', 'notify::title', 'notify::minimized',
            'workspace-changed'].map(signal => window.connect(signal, changed));
        ids.push(window.connect('unmanaged', () => {
            this._unwatchWindow(window);
            this._windowsChanged();
        }));
        this._windowSignals.set(window, ids);
    }

    _unwatchWindow(window) {
        for (const id of this._windowSignals.get(window) ?? [])
            window.disconnect(id);
        this._windowSignals.delete(window);
    }

    // Many changes come together (a window opening moves, resizes and retitles it); the
    // program hears of them once.
    _windowsChanged() {
        if (this._windowsChangedId)
            return;
        this._windowsChangedId = GLib.idle_add(GLib.PRIORITY_DEFAULT_IDLE, () => {
            this._windowsChangedId = 0;
            this._emit('WindowsChanged', null);
            return GLib.SOURCE_REMOVE;
        });
    }

    _windows() {
        const display = global.display;
        const workspace = global.workspace_manager.get_active_workspace();
        const tracker = Shell.WindowTracker.get_default();
        const focus = display.focus_window;
        // The shell's own X windows (Xwayland needs a few of its own) are no one's windows.
        const shellPid = new Gio.Credentials().get_unix_pid();
        const all = display.sort_windows_by_stacking(display.list_all_windows()).reverse();
        return all.filter(window => window.get_pid() !== shellPid).map(window => {
            const app = tracker.get_window_app(window);
            const known = app !== null && !app.is_window_backed();
            const appId = known
                ? app.get_id().replace(/\.desktop$/, '')
                : window.get_gtk_application_id() || window.get_wm_class() || null;
            const frame = window.get_frame_rect();
            return {
                id: window.get_id(),
                title: window.get_title() ?? '',
                appId,
                appName: known ? app.get_name() : null,
                pid: Math.max(window.get_pid(), 0),
                x: frame.x,
                y: frame.y,
                width: frame.width,
                height: frame.height,
                kind: WINDOW_KINDS.get(window.get_window_type()) ?? 'normal',
                onScreen: !window.minimized && window.located_on_workspace(workspace),
                fullscreen: window.is_fullscreen(),
                above: window.is_above(),
                focused: window === focus,
                xwayland: window.get_client_type() === Meta.WindowClientType.X11,
            };
        });
    }

    // Monitors.

    _monitors() {
        const monitors = Main.layoutManager.monitors.map(monitor => {
            const output = this._outputs.get(monitor.index) ?? {};
            return {
                index: monitor.index,
                x: monitor.x,
                y: monitor.y,
                width: monitor.width,
                height: monitor.height,
                scale: monitor.geometry_scale,
                primary: monitor.index === Main.layoutManager.primaryIndex,
                connector: output.connector ?? '',
                vendor: output.vendor ?? '',
                product: output.product ?? '',
                serial: output.serial ?? '',
            };
        });
        return monitors.sort((a, b) => Number(b.primary) - Number(a.primary));
    }

    // Connector, vendor, product and serial are only told by mutter's display configuration
    // service; it lives in this very process, so it is asked without waiting and the answer
    // kept for GetMonitors.
    _readOutputs(then = () => {}) {
        Gio.DBus.session.call('org.gnome.Mutter.DisplayConfig', '/org/gnome/Mutter/DisplayConfig',
            'org.gnome.Mutter.DisplayConfig', 'GetCurrentState', null, null,
            Gio.DBusCallFlags.NONE, -1, null, (connection, result) => {
                try {
                    const [, monitors] = connection.call_finish(result).deepUnpack();
                    const manager = Meta.MonitorManager.get();
                    const outputs = new Map();
                    for (const [[connector, vendor, product, serial]] of monitors) {
                        const index = manager.get_monitor_for_connector(connector);
                        if (index >= 0)
                            outputs.set(index, { connector, vendor, product, serial });
                    }
                    this._outputs = outputs;
                } catch (e) {
                    log(`Halterby: the monitors' connectors are unknown: ${e.message}`);
                }
                then();
            });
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
