// Halterby's keys: the combinations the program takes or watches, the modifiers read while the
// hold keys may open the barriers, and GNOME's overview key, kept from opening the overview
// when Super was held to step out of the area.
'use strict';
/* exported KEY_MODIFIERS, SUPER, MODIFIER_POLL_MS, heldModifiers, Accelerators, Modifiers, OverviewKey */

const { Clutter, Gio, GLib, GObject, Meta, Shell } = imports.gi;
const Main = imports.ui.main;

// The keyboard modifiers of a Clutter modifier mask; the pointer buttons (bits 8 to 12) are left
// out so a click is not a modifier change.
var KEY_MODIFIERS = 0xff | Clutter.ModifierType.SUPER_MASK | Clutter.ModifierType.HYPER_MASK |
    Clutter.ModifierType.META_MASK;
var SUPER = Clutter.ModifierType.SUPER_MASK;

// How often the modifiers are read while they matter. Key events bound for a client never
// reach the shell's event filters, and the keymap's state-changed only tells of the lock keys,
// so reading the state is the one way to see Shift or Control go down.
var MODIFIER_POLL_MS = 40;

// Where GNOME keeps the shell's and the window manager's own key bindings.
const BINDING_SCHEMAS = ['org.gnome.desktop.wm.keybindings', 'org.gnome.shell.keybindings',
    'org.gnome.mutter.keybindings', 'org.gnome.mutter.wayland.keybindings'];

// Watches are numbered apart from mutter's actions, so the two never meet.
const FIRST_WATCH = 0x40000000;

// The keyboard modifiers held now. Mutter reports Super as Mod4 alone; the program asks for it
// by its own bit.
function heldModifiers() {
    const modifiers = global.get_pointer()[2] & KEY_MODIFIERS;
    return modifiers & Clutter.ModifierType.MOD4_MASK ? modifiers | SUPER : modifiers;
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

// The combinations taken for the program (grabbed: only the program hears them) and those of
// the shell's own bindings it watches (heard, and then doing what they do).
var Accelerators = class {
    // onActivated(action) for every press of a combination taken or watched.
    constructor(onActivated) {
        this._onActivated = onActivated;
        this._grabs = new Set();
        this._watches = new Map();
        this._nextWatch = FIRST_WATCH;
        this._signals = [
            [global.display, global.display.connect('accelerator-activated', (display, action) => {
                if (this._grabs.has(action))
                    this._onActivated(action);
            })],
            [global.window_manager, global.window_manager.connect('filter-keybinding', (wm, binding) => {
                for (const [action, names] of this._watches) {
                    if (names.has(binding.get_name()))
                        this._onActivated(action);
                }
                return false;
            })],
        ];
    }

    // Its action, or Meta.KeyBindingAction.NONE when mutter cannot take it (bound already, or
    // no key at all).
    grab(accelerator) {
        const action = global.display.grab_accelerator(accelerator, Meta.KeyBindingFlags.NONE);
        if (action !== Meta.KeyBindingAction.NONE) {
            // Allowed in every mode, so the binding works over the overview and modal dialogs too.
            Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action), Shell.ActionMode.ALL);
            this._grabs.add(action);
        }
        return action;
    }

    // Its action, or 0 when none of the shell's bindings is that combination.
    watch(accelerator) {
        const names = bindingsFor(accelerator);
        if (names.size === 0)
            return 0;
        const action = this._nextWatch++;
        this._watches.set(action, names);
        return action;
    }

    ungrab(action) {
        if (this._watches.delete(action))
            return true;
        if (!this._grabs.delete(action))
            return false;
        Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action), Shell.ActionMode.NONE);
        return global.display.ungrab_accelerator(action);
    }

    clear() {
        for (const action of [...this._grabs])
            this.ungrab(action);
        this._watches.clear();
    }

    destroy() {
        this.clear();
        for (const [object, id] of this._signals)
            object.disconnect(id);
        this._signals = [];
    }
};

// The modifiers, read now and then while they matter (onTick runs on each reading's turn).
var Modifiers = class {
    constructor(onTick) {
        this._onTick = onTick;
        this._held = heldModifiers();
        this._pollId = 0;
    }

    get held() {
        return this._held;
    }

    // Reads them; true when they changed since the last reading.
    read() {
        const modifiers = heldModifiers();
        if (modifiers === this._held)
            return false;
        this._held = modifiers;
        return true;
    }

    poll(wanted) {
        if (wanted && !this._pollId) {
            this._pollId = GLib.timeout_add(GLib.PRIORITY_DEFAULT, MODIFIER_POLL_MS, () => {
                this._onTick();
                return GLib.SOURCE_CONTINUE;
            });
        } else if (!wanted && this._pollId) {
            GLib.source_remove(this._pollId);
            this._pollId = 0;
        }
    }

    destroy() {
        this.poll(false);
    }
};

// Super alone, let go, opens GNOME's overview. Held to step out of the area it must not, or
// every use of it would end in the overview. While it is held shut the shell's own overview-key
// handlers are blocked, and a press heard meanwhile is kept, to be handed on or dropped.
var OverviewKey = class {
    constructor() {
        this._handlers = null;
        this._heard = false;
        this._ownId = global.display.connect('overlay-key', () => {
            if (this._handlers)
                this._heard = true;
        });
    }

    get isHeld() {
        return this._handlers !== null;
    }

    hold() {
        if (this._handlers)
            return;
        const signal = GObject.signal_lookup('overlay-key', global.display.constructor.$gtype);
        const match = GObject.SignalMatchType.ID | GObject.SignalMatchType.UNBLOCKED;
        const blocked = [];
        for (;;) {
            const handler = GObject.signal_handler_find(global.display, match, signal, 0, null, null, null);
            if (!handler)
                break;
            GObject.signal_handler_block(global.display, handler);
            blocked.push(handler);
        }
        // Its own stays, to hear the press.
        if (blocked.includes(this._ownId))
            GObject.signal_handler_unblock(global.display, this._ownId);
        this._handlers = blocked.filter(h => h !== this._ownId);
        this._heard = false;
    }

    // Lets the shell have the key again; a press heard meanwhile is handed on if `handOn`.
    release(handOn) {
        if (!this._handlers)
            return;
        for (const handler of this._handlers) {
            if (GObject.signal_handler_is_connected(global.display, handler))
                GObject.signal_handler_unblock(global.display, handler);
        }
        const heard = this._heard;
        this._handlers = null;
        this._heard = false;
        if (heard && handOn)
            global.display.emit('overlay-key');
    }

    destroy() {
        this.release(false);
        global.display.disconnect(this._ownId);
    }
};
