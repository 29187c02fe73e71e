// The extension's plain arithmetic (geometry.js), run by gjs outside any shell. Usage:
//   gjs ExtensionGeometryTests.js EXTENSION_DIR
// Prints each failing row and exits 1 when any fails.
'use strict';

imports.searchPath.unshift(ARGV[0]);
const { borderStrips, clampInto } = imports.geometry;

let failures = 0;
function expectEqual(name, actual, expected) {
    const [a, e] = [JSON.stringify(actual), JSON.stringify(expected)];
    if (a !== e) {
        print(`FAILED ${name}: got ${a}, expected ${e}`);
        failures++;
    }
}

// The program sends the area grown by the padding (max(2 x width, 2)); the stroke must be
// centred on the area's edge: for the area 100,50 200x100 the strips straddle x = 100 and 300,
// y = 50 and 150.
const borders = [
    ['width 4', { x: 92, y: 42, width: 216, height: 116, lineWidth: 4, padding: 8 },
        [{ x: 98, y: 48, width: 204, height: 4 }, { x: 98, y: 148, width: 204, height: 4 },
            { x: 98, y: 52, width: 4, height: 96 }, { x: 298, y: 52, width: 4, height: 96 }]],
    ['width 1 (pad 2)', { x: 98, y: 48, width: 204, height: 104, lineWidth: 1, padding: 2 },
        [{ x: 100, y: 50, width: 201, height: 1 }, { x: 100, y: 150, width: 201, height: 1 },
            { x: 100, y: 51, width: 1, height: 99 }, { x: 300, y: 51, width: 1, height: 99 }]],
    ['width 0.5 is drawn one pixel wide', { x: 98, y: 48, width: 204, height: 104, lineWidth: 0.5, padding: 2 },
        [{ x: 100, y: 50, width: 201, height: 1 }, { x: 100, y: 150, width: 201, height: 1 },
            { x: 100, y: 51, width: 1, height: 99 }, { x: 300, y: 51, width: 1, height: 99 }]],
];
for (const [name, border, strips] of borders)
    expectEqual(`border, ${name}`, borderStrips(border), strips);

const area = { x: 300, y: 200, width: 400, height: 300 };
const clamps = [
    ['inside', [500, 350], [500, 350]],
    ['above left', [10, 10], [300, 200]],
    ['right', [900, 333], [699, 333]],
    ['below', [444, 780], [444, 499]],
    ['on the far edges', [700, 500], [699, 499]],
];
for (const [name, [x, y], expected] of clamps)
    expectEqual(`clamp, ${name}`, clampInto(area, x, y), expected);

if (failures > 0)
    imports.system.exit(1);
print('all rows pass');
