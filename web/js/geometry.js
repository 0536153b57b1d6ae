// Chart and map geometry (numbers in, numbers out; no page access).
export function isNum(v) { return typeof v === "number" && Number.isFinite(v); }

// The front-facing figure of the map (head, trunk, arms, legs) as one closed outline in a
// 360 × 760 box; the printed report draws the same figure.
export const BODY_OUTLINE = "M180 6C200 6 212 22 212 44C212 62 207 76 199 84C196 88 196 96 197 108C206 116 230 118 246 125C260 131 266 148 266 168C268 204 272 240 276 272C280 312 284 352 286 392C290 410 292 432 287 447C283 457 271 457 268 446C265 432 266 412 265 396C262 352 256 312 252 278C248 242 245 204 240 178C238 208 232 238 230 262C231 290 243 318 244 350C245 420 237 482 230 540C234 592 230 652 221 712C223 728 233 739 234 747C234 754 206 754 201 750C197 738 197 720 198 700C196 640 194 590 196 540C197 482 193 420 184 376C183 373 181 372 180 372C179 372 177 373 176 376C167 420 163 482 164 540C166 590 164 640 162 700C163 720 163 738 159 750C154 754 126 754 126 747C127 739 137 728 139 712C130 652 126 592 130 540C123 482 115 420 116 350C117 318 129 290 130 262C128 238 122 208 120 178C115 204 112 242 108 278C104 312 98 352 95 396C94 412 95 432 92 446C89 457 77 457 73 447C68 432 70 410 74 392C76 352 80 312 84 272C88 240 92 204 94 168C94 148 100 131 114 125C130 118 154 116 163 108C164 96 164 88 161 84C153 76 148 62 148 44C148 22 160 6 180 6Z";

// Where each body system sits on the figure, in the figure's own units.
const MAP_POS = {
  neurologico: {x: 174, y: 46}, sensoriale: {x: 165, y: 56}, psichiatrico: {x: 190, y: 66}, endocrino: {x: 180, y: 104},
  respiratorio: {x: 150, y: 140}, cardiovascolare: {x: 170, y: 158}, epatico: {x: 150, y: 200}, gastrointestinale: {x: 196, y: 208},
  renale: {x: 150, y: 232}, ematologico: {x: 206, y: 286}, oncologico: {x: 180, y: 300}, altro: {x: 118, y: 360},
  muscoloscheletrico: {x: 206, y: 470},
};
export function mapPos(sys) { return Object.prototype.hasOwnProperty.call(MAP_POS, sys) ? MAP_POS[sys] : null; }

export const GEOM = {
  // Points of a w × h sparkline: the values span the band between 5 units from each edge; all
  // values equal lie on its bottom line; a single value sits in the middle.
  sparkPoints(values, w, h) {
    const n = values.length;
    if (!n) return [];
    const m = Math.min(...values);
    const r = (Math.max(...values) - m) || 1;
    return values.map((v, i) => ({x: n === 1 ? w / 2 : 3 + (w - 6) * i / (n - 1), y: h - 5 - (h - 10) * (v - m) / r}));
  },
  // The 480 × 210 chart of a series: its value range (values and existing bounds, widened by 14 %
  // of the span on each side, or by 1 when flat), the points, and the reference band (null
  // without bounds). Drawing area: x 34..446, y 34..176.
  chart(values, refMin, refMax) {
    const bounds = [refMin, refMax].filter(isNum);
    const all = values.concat(bounds);
    const lo = Math.min(...all), hi = Math.max(...all);
    const pad = hi > lo ? (hi - lo) * 0.14 : 1;
    const low = lo - pad, high = hi + pad;
    const y = v => 176 - 142 * (v - low) / (high - low);
    const n = values.length;
    const points = values.map((v, i) => ({x: n === 1 ? 240 : 34 + 412 * i / (n - 1), y: y(v)}));
    const band = bounds.length ? {top: isNum(refMax) ? y(refMax) : y(high), bottom: isNum(refMin) ? y(refMin) : y(low)} : null;
    return {low, high, points, band};
  },
  // Systems top first by their place on the figure (none counts as 0); ties keep their order.
  mapOrder(keys) {
    const y = k => (mapPos(k) || {y: 0}).y;
    return keys.map((k, i) => [k, i]).sort((a, b) => y(a[0]) - y(b[0]) || a[1] - b[1]).map(e => e[0]);
  },
  // The two columns beside the figure: by side of the body, unless one would be more than two
  // cards longer than the other; then dealt alternately, the first to the left.
  mapColumns(ordered) {
    const left = [], right = [];
    for (const k of ordered) { const p = mapPos(k); (p && p.x < 180 ? left : right).push(k); }
    if (Math.abs(left.length - right.length) <= 2) return {left, right};
    return {left: ordered.filter((_, i) => i % 2 === 0), right: ordered.filter((_, i) => i % 2 === 1)};
  },
  markerRadius(n) { return 11 + 2 * n; },
  // Graver systems pulse faster: 3 s at gravity 5, 5 s at gravity 1.
  markerPeriod(g) { return 3 + 0.5 * (5 - g); },
  markerTarget(r) { return Math.max(26, r + 10); },
  // Tops of one column's cards [{h, target}] in a column of height H, in the cards' order. Cards
  // centre on their targets, 16 apart at least, and the column is moved up when it runs past H;
  // when they cannot all fit they are spread from the top with an even gap (2 at least).
  cardTops(H, cards) {
    const n = cards.length;
    const order = cards.map((_, i) => i).sort((a, b) => cards[a].target - cards[b].target || a - b);
    const tops = new Array(n);
    const sum = cards.reduce((t, c) => t + c.h, 0);
    if (sum + 16 * (n - 1) <= H) {
      let bottom = -Infinity;
      for (const i of order) {
        tops[i] = Math.max(cards[i].target - cards[i].h / 2, bottom + 16);
        bottom = tops[i] + cards[i].h;
      }
      const over = bottom - H;
      if (over > 0) for (const i of order) tops[i] -= over;
    } else {
      const gap = n > 1 ? Math.max(2, (H - sum) / (n - 1)) : 0;
      let y = 0;
      for (const i of order) { tops[i] = y; y += cards[i].h + gap; }
    }
    return tops;
  },
  // A link from a card's inner edge to its marker: a cubic curve with both control points on the
  // horizontal midpoint, one at each end's height.
  linkPath(x1, y1, x2, y2) {
    const r = v => Math.round(v * 10) / 10;
    const mx = r((x1 + x2) / 2);
    return "M" + r(x1) + " " + r(y1) + "C" + mx + " " + r(y1) + " " + mx + " " + r(y2) + " " + r(x2) + " " + r(y2);
  },
};
