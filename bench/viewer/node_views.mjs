// The viewer's module (the site's dgnviewer.js and .wasm) under node, without
// a browser: each drawing opened and drawn fitted, then zoomed 8x (the
// first view of a part of the picture, which prepares the drawing for such
// views), three times over; then the views of bench.mjs drawn warm (3 rounds
// first), each the best of 7 after another view. Prints per drawing the best
// open, the best first 8x view and each view's time in ms. For comparing two builds of the
// module quickly; pin it to a core as the benchmark does:
//   taskset -c CORE node --no-experimental-fetch bench/viewer/node_views.mjs SITE FILE...
import { createRequire } from "module";
import fs from "fs";

const require = createRequire(import.meta.url);
const [site, ...files] = process.argv.slice(2);
const create = require(site + "/dgnviewer.js");
const m = await create({ wasmBinary: fs.readFileSync(site + "/dgnviewer.wasm") });
const W = 1000, H = 738;
const views = [[0, 0, W, H], [-W / 2, -H / 2, 2 * W, 2 * H], [-3.5 * W, -3.5 * H, 8 * W, 8 * H],
               [-3.25 * W, -3.25 * H, 8 * W, 8 * H]];
for (const f of files) {
  const bytes = fs.readFileSync(f);
  const name = m._malloc(8);
  m.HEAPU8.set([120, 0], name);
  let open = Infinity, firstZoom = Infinity;
  for (let r = 0; r < 3; ++r) {
    const block = m._malloc(bytes.length);  // the module frees it with the drawing
    m.HEAPU8.set(bytes, block);
    let t = performance.now();
    if (m._dvOpen(name, block, bytes.length) !== 1) throw new Error("open");
    open = Math.min(open, performance.now() - t);
    m._dvRender(W, H, ...views[0]);
    t = performance.now();
    m._dvRender(W, H, ...views[2]);
    firstZoom = Math.min(firstZoom, performance.now() - t);
  }
  for (let r = 0; r < 3; ++r) for (const v of views) m._dvRender(W, H, ...v);
  const out = [];
  for (const v of views) {
    let best = Infinity;
    for (let r = 0; r < 7; ++r) {
      m._dvRender(W, H, 1, 1, 10, 10);
      const t = performance.now();
      m._dvRender(W, H, ...v);
      best = Math.min(best, performance.now() - t);
    }
    out.push(best.toFixed(2));
  }
  console.log(f.split("/").pop(), "open", open.toFixed(1), "first 8x", firstZoom.toFixed(1),
              "views", out.join(" "));
  m._dvClose();
}
