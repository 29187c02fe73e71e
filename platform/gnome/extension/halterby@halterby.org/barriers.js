// The pointer barriers that hold the pointer in the program's area.
'use strict';
/* exported Barriers */

const { Clutter, Meta } = imports.gi;
const ExtensionUtils = imports.misc.extensionUtils;
const { barrierLines, clampInto } = ExtensionUtils.getCurrentExtension().imports.geometry;

var Barriers = class {
    constructor() {
        this._area = null;
        this._barriers = [];
        this._seat = Clutter.get_default_backend().get_default_seat();
    }

    // The area to hold the pointer in ({x, y, width, height}), or null.
    get area() {
        return this._area;
    }

    // Whether they stand now (not while the hold keys open them).
    get isUp() {
        return this._barriers.length > 0;
    }

    // A new area: the barriers of the last one go, and update() raises the new ones.
    hold(area) {
        this._area = area;
        this._lower();
    }

    release() {
        this._area = null;
        this._lower();
    }

    // Raises them around the area, or lowers them while `open` (the hold keys held).
    update(open) {
        if (this._area === null || open) {
            this._lower();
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

    // Barriers hold warps too: a warp out of the area stops on its edge.
    warp(x, y) {
        this._seat.warp_pointer(x, y);
    }

    isPointerOutside() {
        if (this._area === null)
            return false;
        const [px, py] = global.get_pointer();
        const { x, y, width, height } = this._area;
        return px < x || py < y || px >= x + width || py >= y + height;
    }

    destroy() {
        this.release();
    }

    _lower() {
        for (const barrier of this._barriers)
            barrier.destroy();
        this._barriers = [];
    }

    _bringInside() {
        const [px, py] = global.get_pointer();
        const [x, y] = clampInto(this._area, px, py);
        if (x !== px || y !== py)
            this._seat.warp_pointer(x, y);
    }
};
