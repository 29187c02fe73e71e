// The windows, as the program sees them: listed front to back, with their application, and
// followed, so the program hears when they change and where the focus goes.
'use strict';
/* exported Windows */

const { Gio, GLib, Meta, Shell } = imports.gi;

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

var Windows = class {
    // onChanged() once for a burst of changes; onFocus(id), 0 for none, when the focus moves.
    constructor(onChanged, onFocus) {
        this._onChanged = onChanged;
        this._windowSignals = new Map();
        this._changedId = 0;
        this._signals = [
            [global.display, global.display.connect('window-created', (display, window) => {
                this._watch(window);
                this._changed();
            })],
            [global.display, global.display.connect('notify::focus-window', () => onFocus(this.focusedId()))],
            [global.workspace_manager,
                global.workspace_manager.connect('active-workspace-changed', () => this._changed())],
        ];
        for (const window of global.display.list_all_windows())
            this._watch(window);
    }

    focusedId() {
        const window = global.display.focus_window;
        return window ? window.get_id() : 0;
    }

    list() {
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

    destroy() {
        for (const [object, id] of this._signals)
            object.disconnect(id);
        this._signals = [];
        for (const window of [...this._windowSignals.keys()])
            this._unwatch(window);
        if (this._changedId)
            GLib.source_remove(this._changedId);
        this._changedId = 0;
    }

    _watch(window) {
        if (this._windowSignals.has(window))
            return;
        const changed = () => this._changed();
        const ids = ['position-changed', 'size-changed', 'notify::title', 'notify::minimized',
            'workspace-changed'].map(signal => window.connect(signal, changed));
        ids.push(window.connect('unmanaged', () => {
            this._unwatch(window);
            this._changed();
        }));
        this._windowSignals.set(window, ids);
    }

    _unwatch(window) {
        for (const id of this._windowSignals.get(window) ?? [])
            window.disconnect(id);
        this._windowSignals.delete(window);
    }

    // Many changes come together (a window opening moves, resizes and retitles it); the
    // program hears of them once.
    _changed() {
        if (this._changedId)
            return;
        this._changedId = GLib.idle_add(GLib.PRIORITY_DEFAULT_IDLE, () => {
            this._changedId = 0;
            this._onChanged();
            return GLib.SOURCE_REMOVE;
        });
    }
};
