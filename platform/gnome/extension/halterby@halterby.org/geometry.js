// The extension's plain arithmetic: where the barriers stand, where a pointer is brought in
// to, where the border's strips go. Apart from the shell, so it can be checked on its own.
'use strict';
/* exported REACH, barrierLines, clampInto, borderStrips */

// How far each barrier runs on either side of the stage's origin, in pixels: past any stage
// (two 8K monitors side by side are 15360 wide), so no barrier ends anywhere the pointer can
// be. Mutter 43 holds nothing at all with lines reaching 1 << 16.
var REACH = 1 << 14;

// The four barriers that hold the pointer in `area` ({x, y, width, height}, whole pixels), as
// lines {x1, y1, x2, y2, directions}, the directions named as Meta.BarrierDirection names them.
// A barrier stops the pointer on its own line, so the right and bottom ones stand on the last
// pixel inside. Each is a whole line, not the area's edge: where two barriers end at a corner
// the pointer slips out between them. Mutter stops a motion at a barrier unless every
// direction the motion has is one the barrier lets through; so each lets the pointer cross
// inwards and both ways along itself, or a motion in on a slant would be stopped outside.
function barrierLines(area) {
    const { x, y, width, height } = area;
    const right = x + width - 1;
    const bottom = y + height - 1;
    return [
        { x1: x, y1: -REACH, x2: x, y2: REACH, directions: ['POSITIVE_X', 'POSITIVE_Y', 'NEGATIVE_Y'] },
        { x1: right, y1: -REACH, x2: right, y2: REACH, directions: ['NEGATIVE_X', 'POSITIVE_Y', 'NEGATIVE_Y'] },
        { x1: -REACH, y1: y, x2: REACH, y2: y, directions: ['POSITIVE_Y', 'POSITIVE_X', 'NEGATIVE_X'] },
        { x1: -REACH, y1: bottom, x2: REACH, y2: bottom, directions: ['NEGATIVE_Y', 'POSITIVE_X', 'NEGATIVE_X'] },
    ];
}

// The pixel of `area` nearest to (px, py).
function clampInto(area, px, py) {
    const { x, y, width, height } = area;
    return [Math.min(Math.max(px, x), x + width - 1), Math.min(Math.max(py, y), y + height - 1)];
}

// The four strips of a border drawn in the frame `border` ({x, y, width, height, lineWidth,
// padding}): the frame is the area grown by `padding`, and the stroke is centred on the
// outline `padding` in from the frame, so it runs along the area's edge, half inside and half
// outside, as one stroked rectangle would.
function borderStrips(border) {
    const w = Math.max(1, Math.round(border.lineWidth));
    const inset = border.padding - border.lineWidth / 2;
    const x = Math.round(border.x + inset);
    const y = Math.round(border.y + inset);
    const width = Math.round(border.width - 2 * inset);
    const height = Math.round(border.height - 2 * inset);
    return [
        { x, y, width, height: w },
        { x, y: y + height - w, width, height: w },
        { x, y: y + w, width: w, height: height - 2 * w },
        { x: x + width - w, y: y + w, width: w, height: height - 2 * w },
    ];
}
