// What Halterby draws over the desktop: a border around the held area, dimming around a hole,
// and shields that swallow clicks. Every actor goes on top of the shell's chrome; the border and
// the dimming are not reactive, so clicks fall through them to the windows beneath.
'use strict';
/* exported parse, Overlays */

const { Clutter, GLib } = imports.gi;
const Main = imports.ui.main;
const ExtensionUtils = imports.misc.extensionUtils;
const { borderStrips } = ExtensionUtils.getCurrentExtension().imports.geometry;

// More shields than any real desktop needs; a bound keeps a confused caller from filling the
// stage with actors.
const MAX_SHIELDS = 64;

// How long a caller waits at most for the overlays to be drawn, when nothing paints.
const PAINT_WAIT_MS = 250;

var ParseError = class extends Error {};

function number(object, key, where, min = -Infinity, max = Infinity) {
    const value = object[key];
    if (typeof value !== 'number' || !Number.isFinite(value))
        throw new ParseError(`${where}.${key} must be a number`);
    if (value < min || value > max)
        throw new ParseError(`${where}.${key} must lie in ${min}..${max}`);
    return value;
}

function rectangle(object, where) {
    if (object === null || typeof object !== 'object' || Array.isArray(object))
        throw new ParseError(`${where} must be an object`);
    return {
        x: number(object, 'x', where),
        y: number(object, 'y', where),
        width: number(object, 'width', where, 0),
        height: number(object, 'height', where, 0),
    };
}

/**
 * Reads the overlay description; throws ParseError naming the first fault. A missing or null
 * border or dim means none, a missing shield list means no shields.
 *
 * @param {string} text the JSON object from the caller
 * @returns {object} {border, dim, shields} with every number checked
 */
function parse(text) {
    let root;
    try {
        root = JSON.parse(text);
    } catch (e) {
        throw new ParseError(`not JSON: ${e.message}`);
    }
    if (root === null || typeof root !== 'object' || Array.isArray(root))
        throw new ParseError('the overlays must be a JSON object');

    let border = null;
    if (root.border !== undefined && root.border !== null) {
        border = rectangle(root.border, 'border');
        for (const key of ['red', 'green', 'blue', 'alpha'])
            border[key] = number(root.border, key, 'border', 0, 1);
        border.lineWidth = number(root.border, 'lineWidth', 'border', 0, 1000);
        border.padding = number(root.border, 'padding', 'border', 0, 1000);
    }

    let dim = null;
    if (root.dim !== undefined && root.dim !== null) {
        dim = rectangle(root.dim, 'dim');
        dim.opacity = number(root.dim, 'opacity', 'dim', 0, 1);
    }

    const shields = [];
    if (root.shield !== undefined && root.shield !== null) {
        if (!Array.isArray(root.shield))
            throw new ParseError('shield must be an array');
        if (root.shield.length > MAX_SHIELDS)
            throw new ParseError(`at most ${MAX_SHIELDS} shields`);
        root.shield.forEach((s, i) => shields.push(rectangle(s, `shield[${i}]`)));
    }
    return { border, dim, shields };
}

function swallow() {
    return Clutter.EVENT_STOP;
}

var Overlays = class {
    constructor() {
        this._actors = [];
        this._waitingForPaint = new Set();
    }

    /** Replaces what is shown with `overlays`, as parse() returns it. */
    show(overlays) {
        this.clear();
        const { border, dim, shields } = overlays;
        if (dim !== null && dim.opacity > 0)
            this._addDim(dim);
        if (border !== null && border.lineWidth > 0 && border.alpha > 0)
            this._addBorder(border);
        for (const s of shields)
            this._addShield(s);
    }

    // New actors take input only once the stage has laid them out, in its next frame: `done`
    // runs after it (or after PAINT_WAIT_MS when nothing paints), so that a shield is up by then.
    whenPainted(done) {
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

    // Takes everything down; whoever waits for a paint is told at once.
    destroy() {
        for (const finish of [...this._waitingForPaint])
            finish();
        this.clear();
    }

    clear() {
        for (const actor of this._actors) {
            Main.layoutManager.removeChrome(actor);
            actor.destroy();
        }
        this._actors = [];
    }

    _add(rect, props, reactive) {
        if (rect.width <= 0 || rect.height <= 0)
            return null;
        const actor = new Clutter.Actor({
            x: Math.round(rect.x),
            y: Math.round(rect.y),
            width: Math.round(rect.width),
            height: Math.round(rect.height),
            reactive,
            ...props,
        });
        // Only the shields take input; on X11 the chrome's input region follows this flag.
        Main.layoutManager.addTopChrome(actor, { affectsInputRegion: reactive });
        // Above every window and popup, but below the shell's modal dialogs (a password prompt,
        // the power-off dialog), the on-screen keyboard and the screenshot tool, which must stay
        // usable wherever they come up.
        const layout = Main.layoutManager;
        if (layout.modalDialogGroup?.get_parent() === layout.uiGroup)
            layout.uiGroup.set_child_below_sibling(actor, layout.modalDialogGroup);
        this._actors.push(actor);
        return actor;
    }

    _addDim(dim) {
        const color = new Clutter.Color({ red: 0, green: 0, blue: 0, alpha: 255 });
        const opacity = Math.round(dim.opacity * 255);
        const [W, H] = [global.stage.width, global.stage.height];
        const right = dim.x + dim.width;
        const bottom = dim.y + dim.height;
        const bands = [
            { x: 0, y: 0, width: W, height: dim.y },
            { x: 0, y: bottom, width: W, height: H - bottom },
            { x: 0, y: dim.y, width: dim.x, height: dim.height },
            { x: right, y: dim.y, width: W - right, height: dim.height },
        ];
        for (const band of bands)
            this._add(band, { background_color: color, opacity }, false);
    }

    _addBorder(border) {
        const color = new Clutter.Color({
            red: Math.round(border.red * 255),
            green: Math.round(border.green * 255),
            blue: Math.round(border.blue * 255),
            alpha: Math.round(border.alpha * 255),
        });
        // The rectangle given is the border's frame, already grown by the padding around the
        // area: the stroke is centred on the outline `padding` in from it, so it runs along the
        // area's edge, half inside, half outside.
        const strips = borderStrips(border);
        for (const strip of strips)
            this._add(strip, { background_color: color }, false);
    }

    _addShield(rect) {
        const actor = this._add(rect, {}, true);
        if (actor === null)
            return;
        for (const signal of ['button-press-event', 'button-release-event', 'scroll-event', 'touch-event'])
            actor.connect(signal, swallow);
    }
};
