// The extension's gate on who may change what it holds (owner.js), run by gjs outside any
// shell, with the bus name's watch played by the test. Usage:
//   gjs ExtensionOwnerTests.js EXTENSION_DIR
// Prints each failing row and exits 1 when any fails.
'use strict';

imports.searchPath.unshift(ARGV[0]);
const { OwnerGate, Verdict, MAX_WAITING } = imports.owner;

let failures = 0;
function expectEqual(name, actual, expected) {
    const [a, e] = [JSON.stringify(actual), JSON.stringify(expected)];
    if (a !== e) {
        print(`FAILED ${name}: got ${a}, expected ${e}`);
        failures++;
    }
}

// A gate whose watch the row drives: `tell(owner)` is the bus answering; `events` records the
// owner changes and the verdicts in the order they came.
function gate() {
    const events = [];
    let tell = null;
    let watching = false;
    const g = new OwnerGate(onOwner => {
        tell = onOwner;
        watching = true;
        return () => {
            watching = false;
        };
    }, owner => events.push(`owner ${owner}`));
    const call = (sender, changes, name) => g.admit(sender, changes, verdict => events.push(`${name} ${verdict}`));
    return { g, events, call, tell: owner => tell(owner), isWatching: () => watching };
}

const rows = [
    ['a change before the owner is known waits for it, and runs after the owner is set', t => {
        t.call(':1.5', true, 'confine');
        expectEqual('nothing runs on a guess', t.events, []);
        t.tell(':1.5');
        return [`owner :1.5`, `confine ${Verdict.ALLOWED}`];
    }],
    ['a stranger\'s change that waited is refused; the calls keep their order', t => {
        t.call(':1.9', true, 'stranger');
        t.call(':1.5', false, 'read');
        t.call(':1.5', true, 'owner');
        t.tell(':1.5');
        return [`owner :1.5`, `stranger ${Verdict.REFUSED}`, `read ${Verdict.ALLOWED}`, `owner ${Verdict.ALLOWED}`];
    }],
    ['with no owner every change is refused, reading is not', t => {
        t.call(':1.5', true, 'waited');
        t.tell(null);
        t.call(':1.5', true, 'after');
        t.call(':1.5', false, 'read');
        return [`waited ${Verdict.REFUSED}`, `after ${Verdict.REFUSED}`, `read ${Verdict.ALLOWED}`];
    }],
    ['once the owner is known calls are answered at once', t => {
        t.tell(':1.5');
        t.call(':1.5', true, 'owner');
        t.call(':1.7', true, 'stranger');
        return [`owner :1.5`, `owner ${Verdict.ALLOWED}`, `stranger ${Verdict.REFUSED}`];
    }],
    ['an owner that changes is followed, and the old one refused', t => {
        t.tell(':1.5');
        t.tell(null);
        t.tell(':1.8');
        t.call(':1.5', true, 'old');
        t.call(':1.8', true, 'new');
        return [`owner :1.5`, `owner null`, `owner :1.8`, `old ${Verdict.REFUSED}`, `new ${Verdict.ALLOWED}`];
    }],
    ['a flood while the owner is unknown is turned away beyond the bound', t => {
        for (let i = 0; i < MAX_WAITING + 2; i++)
            t.call(':1.9', false, `read${i}`);
        const busy = t.events.slice();
        t.tell(':1.5');
        expectEqual('the flood', busy, [`read${MAX_WAITING} ${Verdict.BUSY}`, `read${MAX_WAITING + 1} ${Verdict.BUSY}`]);
        return [...busy, 'owner :1.5', ...Array.from({ length: MAX_WAITING }, (_, i) => `read${i} ${Verdict.ALLOWED}`)];
    }],
    ['switched off while calls wait: they are answered, and the watch ends', t => {
        t.call(':1.5', true, 'confine');
        t.g.destroy();
        expectEqual('watching after destroy', t.isWatching(), false);
        return [`confine ${Verdict.CLOSED}`];
    }],
];

for (const [name, row] of rows) {
    const t = gate();
    const expected = row(t);
    expectEqual(name, t.events, expected);
}

if (failures > 0)
    imports.system.exit(1);
print('Extension owner gate: all rows pass.');
