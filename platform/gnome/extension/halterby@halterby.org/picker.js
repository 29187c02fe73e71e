// The region picker, drawn by the shell itself. Under Wayland a program cannot place a window
// over the desktop, nor learn where the compositor put it, so a picker window of the program's
// own lands below the top bar or on one monitor only, and reads the pointer in its own scale.
// Drawn here, it covers every monitor and hears the drag in the very coordinates the barriers
// and the overlays use. It only shows the drag and tells where it began and ended: the program
// decides what the drag makes (too small is a click, and so on).
'use strict';
/* exported RegionPicker */

const { Clutter, Meta, Shell, St } = imports.gi;
const Main = imports.ui.main;

const HINT = 'Drag to select a region. Press Esc to cancel.';
const VEIL = new Clutter.Color({ red: 0, green: 0, blue: 0, alpha: 64 });  // 25 %
const MASK = new Clutter.Color({ red: 0, green: 0, blue: 0, alpha: 128 });  // 50 % more outside
// GNOME's own accent blue: the shell offers programs no accent colour of the user's.
const OUTLINE_STYLE = 'border: 2px solid #3584e4;';
const OUTLINE_WIDTH = 2;
const MATERIAL = 'background-color: rgba(246, 246, 246, 0.88); color: #1e1e1e;';
const LABEL_STYLE = `${MATERIAL} font-family: monospace; padding: 6px; border-radius: 6px;`;
const HINT_STYLE = `${MATERIAL} padding: 8px 12px; border-radius: 8px;`;
// In logical pixels, as the styles are: the size label floats this far above the selection,
// its centre never closer than this to the top; the hint's top edge below the primary's top.
const LABEL_LIFT = 16;
const LABEL_TOP_LIMIT = 20;
const HINT_TOP = 24;

function between(a, b) {
    return {
        x: Math.min(a[0], b[0]),
        y: Math.min(a[1], b[1]),
        width: Math.abs(a[0] - b[0]),
        height: Math.abs(a[1] - b[1]),
    };
}

var RegionPicker = class {
    constructor() {
        this._root = null;
        this._grab = null;
        this._onEnded = null;
        this._start = null;
    }

    get isOpen() {
        return this._root !== null;
    }

    /**
     * Covers every monitor and takes the pointer and the keyboard. `onEnded` hears, once, the
     * drag's corners ({start: [x, y], end: [x, y]} in stage coordinates) when the button goes
     * up, or null for Escape. False when the shell cannot hand over the pointer and the
     * keyboard now (another modal dialog holds them); then `onEnded` is never called.
     */
    open(onEnded) {
        this.close();
        const root = new St.Widget({
            name: 'halterbyRegionPicker',
            reactive: true,
            can_focus: true,
            x: 0,
            y: 0,
            width: global.stage.width,
            height: global.stage.height,
            background_color: VEIL,
        });
        // Above the shell's chrome and Halterby's own overlays: a modal thing goes on top.
        Main.layoutManager.uiGroup.add_child(root);
        const grab = Main.pushModal(root, { actionMode: Shell.ActionMode.POPUP });
        if (grab.get_seat_state() !== Clutter.GrabState.ALL) {
            Main.popModal(grab);
            root.destroy();
            return false;
        }
        this._root = root;
        this._grab = grab;
        this._onEnded = onEnded;
        this._start = null;

        this._bands = [0, 1, 2, 3].map(() => new Clutter.Actor({ background_color: MASK, visible: false }));
        this._outline = new St.Widget({ style: OUTLINE_STYLE, visible: false });
        this._hint = new St.Label({ text: HINT, style: HINT_STYLE });
        this._label = new St.Label({ style: LABEL_STYLE, visible: false });
        // The live size goes over the hint: near the top of the screen they meet.
        for (const actor of [...this._bands, this._outline, this._hint, this._label])
            root.add_child(actor);
        this._placeHint();

        root.connect('button-press-event', (actor, event) => {
            if (event.get_button() === Clutter.BUTTON_PRIMARY) {
                this._start = event.get_coords();
                this._show(this._start);
            }
            return Clutter.EVENT_STOP;
        });
        root.connect('motion-event', (actor, event) => {
            if (this._start !== null)
                this._show(event.get_coords());
            return Clutter.EVENT_STOP;
        });
        root.connect('button-release-event', (actor, event) => {
            if (event.get_button() === Clutter.BUTTON_PRIMARY && this._start !== null)
                this._end({ start: this._start, end: event.get_coords() });
            return Clutter.EVENT_STOP;
        });
        // Every other key is swallowed: the picker has the keyboard until it ends.
        root.connect('key-press-event', (actor, event) => {
            if (event.get_key_symbol() === Clutter.KEY_Escape)
                this._end(null);
            return Clutter.EVENT_STOP;
        });
        for (const signal of ['scroll-event', 'touch-event'])
            root.connect(signal, () => Clutter.EVENT_STOP);
        global.display.set_cursor(Meta.Cursor.CROSSHAIR);
        return true;
    }

    /** Takes an open picker down; nobody is told. */
    close() {
        if (this._root === null)
            return;
        const root = this._root;
        this._root = null;
        this._onEnded = null;
        Main.popModal(this._grab);
        this._grab = null;
        root.destroy();
        global.display.set_cursor(Meta.Cursor.DEFAULT);
    }

    _end(drag) {
        const ended = this._onEnded;
        this.close();
        ended?.(drag);
    }

    _scale() {
        return St.ThemeContext.get_for_stage(global.stage).scale_factor;
    }

    _placeHint() {
        const monitor = Main.layoutManager.primaryMonitor ?? { x: 0, y: 0, width: global.stage.width };
        const [, width] = this._hint.get_preferred_width(-1);
        this._hint.set_position(Math.round(monitor.x + (monitor.width - width) / 2),
            Math.round(monitor.y + HINT_TOP * this._scale()));
    }

    _show(current) {
        const s = between(this._start, current);
        const [W, H] = [global.stage.width, global.stage.height];
        const right = s.x + s.width;
        const bottom = s.y + s.height;
        const bands = [
            [0, 0, W, s.y],
            [0, bottom, W, H - bottom],
            [0, s.y, s.x, s.height],
            [right, s.y, W - right, s.height],
        ];
        bands.forEach(([x, y, width, height], i) => {
            const band = this._bands[i];
            band.set_position(x, y);
            band.set_size(Math.max(width, 0), Math.max(height, 0));
            band.show();
        });
        // The line is centred on the selection's edge.
        const half = OUTLINE_WIDTH * this._scale() / 2;
        this._outline.set_position(s.x - half, s.y - half);
        this._outline.set_size(s.width + 2 * half, s.height + 2 * half);
        this._outline.show();

        this._label.text = `${Math.trunc(s.width)} \u00d7 ${Math.trunc(s.height)}`;
        const [, labelWidth] = this._label.get_preferred_width(-1);
        const [, labelHeight] = this._label.get_preferred_height(labelWidth);
        let x = s.x + s.width / 2;
        // A label wider than the desktop cannot fit either way; it stays on the selection.
        if (labelWidth < W)
            x = Math.min(Math.max(x, labelWidth / 2), W - labelWidth / 2);
        const y = Math.max(s.y - LABEL_LIFT * this._scale(), LABEL_TOP_LIMIT * this._scale());
        this._label.set_position(Math.round(x - labelWidth / 2), Math.round(y - labelHeight / 2));
        this._label.show();
    }
};
