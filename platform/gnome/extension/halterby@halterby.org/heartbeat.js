// Keeps a Halterby that stopped answering (stopped, or its main loop stuck) from holding the
// pointer: once the program has said it is alive, it must say so again within SILENCE_MS, or
// `onSilent` runs. A program that never says so (an older one) is never timed.
'use strict';
/* exported Heartbeat, SILENCE_MS */

const { GLib } = imports.gi;

var SILENCE_MS = 1000;

var Heartbeat = class {
    constructor(onSilent) {
        this._onSilent = onSilent;
        this._timeoutId = 0;
    }

    // The program is alive: the silence starts again from now.
    beat() {
        this.stop();
        this._timeoutId = GLib.timeout_add(GLib.PRIORITY_HIGH, SILENCE_MS, () => {
            this._timeoutId = 0;
            this._onSilent();
            return GLib.SOURCE_REMOVE;
        });
    }

    // Nothing to time: the pointer is not held.
    stop() {
        if (this._timeoutId)
            GLib.source_remove(this._timeoutId);
        this._timeoutId = 0;
    }
};
