// Who may change what Halterby holds: the owner of the program's bus name, and no one else.
// The owner is learnt from the bus without waiting on it: a call that would change something
// and comes before the owner is known (just after the extension is switched on, the program,
// which waits for the extension's name, may ask at once) waits for the answer and is let in
// or refused then; any call after it waits behind it, so one caller's calls keep their order.
// Nothing runs on a guess.
'use strict';
/* exported OwnerGate, Verdict, MAX_WAITING */

// What becomes of a call.
var Verdict = Object.freeze({
    ALLOWED: 'allowed',
    REFUSED: 'refused',
    // More calls wait than a real program sends while the owner is looked up.
    BUSY: 'busy',
    // The extension was switched off while the call waited.
    CLOSED: 'closed',
});

var MAX_WAITING = 64;

var OwnerGate = class {
    // `watch(onOwner)` starts following the program's name and returns what stops it; it calls
    // onOwner(owner or null) once the owner is first known, and on every change after.
    // `onChange(owner)` runs when the owner changes, before any call waiting for it.
    constructor(watch, onChange) {
        this._owner = null;
        this._known = false;
        this._waiting = [];
        this._onChange = onChange;
        this._unwatch = watch(owner => this._ownerIs(owner));
    }

    get owner() {
        return this._owner;
    }

    // Calls then(verdict) for a call from `sender`, now or once the owner is known. Reading
    // (`changes` false) is open to all.
    admit(sender, changes, then) {
        if (this._known && this._waiting.length === 0) {
            then(this._verdict(sender, changes));
            return;
        }
        if (this._waiting.length >= MAX_WAITING) {
            then(Verdict.BUSY);
            return;
        }
        this._waiting.push({ sender, changes, then });
    }

    destroy() {
        this._unwatch?.();
        this._unwatch = null;
        this._flush(() => Verdict.CLOSED);
        this._onChange = null;
    }

    _verdict(sender, changes) {
        return !changes || (this._owner !== null && sender === this._owner) ? Verdict.ALLOWED : Verdict.REFUSED;
    }

    _ownerIs(owner) {
        this._known = true;
        if (owner !== this._owner) {
            this._owner = owner;
            this._onChange?.(owner);
        }
        this._flush(({ sender, changes }) => this._verdict(sender, changes));
    }

    _flush(verdictOf) {
        const waiting = this._waiting;
        this._waiting = [];
        for (const call of waiting)
            call.then(verdictOf(call));
    }
};
