// The viewer's benchmark (run by bench/viewer/run.sh, which sets the
// environment): for each drawing, the time to its first picture and the time
// of each view in Chromium (the page's worker), against the viewer's module
// built natively (viewer_native) and dgnrender, on the same core: with
// DGN_BENCH_PIN_WORKER=1 the page's worker thread is moved onto that core
// once the page has started it, the rest of Chromium running where
// DGN_BENCH_CHROMIUM starts it (run.sh: on the other cores).
//
// In the browser, "first picture" counts from the page's open of the bytes
// (fetched already) to the first view on the canvas; "view" is the module's
// drawing of one view into RGBA (dvRender, timed in the worker, as
// viewer_native times it), and "shown" from the page's request to the pixels
// on the canvas (their copy out of the module's memory, the transfer from the
// worker and putImageData included). Each view is timed twice over: "cold",
// its first drawing after the open, while V8 still runs much of the kernel in
// its baseline code and compiles it anew with its optimising compiler on the
// same core; and warm, after the views were drawn `warmUps` times more, the
// best of `repeats` rounds, each round a run of viewer_native and the page's
// drawing of every view, each the best of three on both sides, and the
// median of the rounds' ratios.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { dgnrender, launch, openPage, serve, settled } from "../../web/tests/support.mjs";

const core = process.env.DGN_BENCH_CORE;
const drawings = process.env.DGN_BENCH_DRAWINGS.split(" ");
const viewerNative = process.env.DGN_VIEWER_NATIVE;
const chromium = process.env.DGN_BENCH_CHROMIUM;  // Chromium, started where run.sh pins it
// The page's worker moved onto `core` alone, the rest of Chromium elsewhere.
const pinWorker = process.env.DGN_BENCH_PIN_WORKER === "1";
// Chromium's own flags for a run (DGN_BENCH_JS_FLAGS: V8's, such as
// --no-wasm-dynamic-tiering, to see what the baseline compiler costs).
const jsFlags = process.env.DGN_BENCH_JS_FLAGS;
const repeats = Number(process.env.DGN_BENCH_REPEATS || 15);
const warmUps = Number(process.env.DGN_BENCH_WARM_UPS ?? 5);
const warmPause = Number(process.env.DGN_BENCH_WARM_PAUSE ?? 500);   // ms
const settle = Number(process.env.DGN_BENCH_SETTLE ?? 0);            // ms
const viewport = { width: 1260, height: 800 };  // device pixel ratio 1
let width = 0, height = 0;  // the canvas's, as the page lays it out in the viewport

// Fitted; zoomed 2x and 8x about the centre; 8x panned by a quarter canvas.
const viewsOf = () => [
  { name: "fit", left: 0, top: 0, width, height },
  { name: "zoom 2x", left: -width / 2, top: -height / 2, width: 2 * width, height: 2 * height },
  { name: "zoom 8x", left: -3.5 * width, top: -3.5 * height, width: 8 * width, height: 8 * height },
  { name: "zoom 8x, panned", left: -3.25 * width, top: -3.25 * height, width: 8 * width,
    height: 8 * height },
];

let views = [];

function onCore(command, args) {
  const started = process.hrtime.bigint();
  const run = spawnSync("taskset", ["-c", core, command, ...args], { encoding: "utf8" });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  if (run.status !== 0) throw new Error(`${command}: ${run.stderr}`);
  return { ms, out: run.stdout };
}

// One run of viewer_native over the views: {firstPicture, views: [ms...]},
// each view the best of three in the process.
function nativeRun(file) {
  const args = [file, String(width), String(height)];
  for (const v of views) args.push(String(v.left), String(v.top), String(v.width), String(v.height));
  return JSON.parse(onCore(viewerNative, [...args, "-r", "3"]).out);
}

// dgnrender's whole process for the picture of the canvas's size (a BMP:
// no compression to time), the best of three.
function dgnrenderPicture(file) {
  const out = path.join(path.dirname(file), "bench-native.bmp");
  const ms = Math.min(...[0, 1, 2].map(() => onCore(dgnrender, [
    file, "-q", "-j", "1", "-W", String(width), "-H", String(height), "--fit", "exact",
    "-o", out]).ms));
  fs.rmSync(out, { force: true });
  return ms;
}

// The threads of Chromium's processes named `name` ("DedicatedWorker": a
// page's worker thread).
function chromiumThreads(name) {
  const found = [];
  for (const pid of fs.readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      if (!fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("chromium")) continue;
      for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
        if (fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, "utf8").trim() === name) found.push(tid);
      }
    } catch {
      continue;  // gone meanwhile
    }
  }
  return found;
}

async function browser(b, origin, file) {
  const { page, context } = await openPage(b, origin, viewport);
  await page.waitForFunction(() => document.body.dataset.module === "ready");
  if (!(await page.evaluate(() => self.crossOriginIsolated))) throw new Error("not isolated");
  if (pinWorker) {
    const workers = chromiumThreads("DedicatedWorker");
    if (workers.length !== 1) {
      throw new Error(`${workers.length} Chromium worker threads, not one: is another Chromium running?`);
    }
    const run = spawnSync("taskset", ["-p", "-c", core, workers[0]], { encoding: "utf8" });
    if (run.status !== 0) throw new Error(`taskset: ${run.stderr}`);
  }
  const url = `/fixtures/${path.basename(file)}`;
  const fetched = await page.evaluate(async (url) => {
    const started = performance.now();
    const bytes = await (await fetch(url)).arrayBuffer();
    window.benchBytes = bytes;
    return performance.now() - started;
  }, url);
  await page.evaluate((name) => window.viewer.open(name, window.benchBytes), path.basename(file));
  const state = await settled(page, 0, 300000);
  if (state.state !== "idle") throw new Error(await page.textContent("#error"));
  const first = await page.evaluate(() => window.viewer.firstPicture);
  const timings = await page.evaluate(() => window.viewer.openTimings);
  // One view drawn and put on the canvas: its times.
  const draw = (view) => page.evaluate((view) => new Promise((resolve) => {
    const started = performance.now();
    document.addEventListener("viewer:render", (event) => {
      resolve({ shown: performance.now() - started, view: event.detail.drawn,
                readBack: event.detail.milliseconds });
    }, { once: true });
    window.viewer.setView(view);
  }), view);
  const pause = (ms) => page.evaluate((ms) => new Promise((resolve) => {
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, ms)));
  }), ms);
  // Another view first, so that each is drawn anew.
  const other = { left: 1, top: 1, width: 10, height: 10 };
  // Cold: each view's first drawing, right after the open, in what V8 has
  // compiled so far (its baseline code for much of the kernel, while the
  // optimising compiler works in the background, on the same core).
  const cold = [];
  for (const v of views) {
    await draw(other);
    cold.push((await draw(v)).view);
  }
  // Warm: the views drawn `warmUps` times more and a pause for the
  // optimising compiler to finish what they asked of it, then `repeats`
  // rounds, each a run of viewer_native over the views and the page's
  // drawing of each, so that both sides are timed in the same minute of the
  // machine (whose speed drifts by a third and more over a run here); each
  // view the best of its rounds on each side (DGN_BENCH_SETTLE: a pause
  // before each view in the page, in ms; pauses of 100 ms made the small
  // drawings' views slower, not faster, here).
  for (let k = 0; k < warmUps; ++k) for (const v of views) await draw(v);
  await pause(warmPause);
  const perView = views.map(() => Infinity), shown = views.map(() => Infinity);
  const readBack = views.map(() => Infinity);
  const native = { first: Infinity, perView: views.map(() => Infinity) };
  const ratios = views.map(() => []);  // each round's page / native
  for (let r = 0; r < repeats; ++r) {
    const n = nativeRun(file);
    native.first = Math.min(native.first, n.firstPicture);
    for (let i = 0; i < views.length; ++i) {
      native.perView[i] = Math.min(native.perView[i], n.views[i]);
      let best = Infinity;
      for (let k = 0; k < 3; ++k) {  // as viewer_native's -r 3
        await draw(other);
        if (settle > 0) await pause(settle);
        const t = await draw(views[i]);
        best = Math.min(best, t.view);
        shown[i] = Math.min(shown[i], t.shown);
        readBack[i] = Math.min(readBack[i], t.readBack);
      }
      ratios[i].push(best / n.views[i]);
      perView[i] = Math.min(perView[i], best);
    }
  }
  await context.close();
  const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const m = sorted.length >> 1;
    return sorted.length % 2 ? sorted[m] : (sorted[m - 1] + sorted[m]) / 2;
  };
  const paired = ratios.map(median);
  return { browser: { fetched, first, timings, cold, perView, readBack, shown, paired }, native };
}

// Cross-origin isolated, for the clocks of 5 microseconds (the small
// drawings' views take about a millisecond; without it the page's times
// come in steps of 0.1 ms). The module does not use what isolation allows.
const { server, origin } = await serve({ isolated: true });
const b = await launch(chromium, jsFlags ? [`--js-flags=${jsFlags}`] : []);
{
  const { page, context } = await openPage(b, origin, viewport);
  ({ width, height } = await page.evaluate(() => {
    const c = document.getElementById("canvas");
    return { width: c.width, height: c.height };
  }));
  await context.close();
  views = viewsOf();
}
const results = [];
for (const file of drawings) {
  const { browser: w, native: n } = await browser(b, origin, file);
  n.dgnrender = dgnrenderPicture(file);
  results.push({ file: path.basename(file), bytes: fs.statSync(file).size, native: n, browser: w });
  console.error(`${path.basename(file)}: first picture ${w.first.toFixed(0)} ms ` +
                `(copy ${w.timings.copy.toFixed(0)}, load ${w.timings.load.toFixed(0)}; ` +
                `native ${n.first.toFixed(0)} ms)`);
}
await b.close();
server.close();

const f = (ms) => (ms < 10 ? ms.toFixed(1) : ms.toFixed(0));
const lines = [
  `Canvas ${width} x ${height}, on core ${core}; best of ${repeats} after ${warmUps} warm-ups ` +
    "(cold: the view's first drawing after the open).",
  "",
  "| drawing | bytes | first picture: Chromium (fetch) / native / dgnrender process | " +
    views.map((v) => `${v.name}: Chromium / native (ratio; rounds' median; cold; shown)`)
      .join(" | ") + " |",
  "|---|---:|---:|" + views.map(() => "---:").join("|") + "|",
];
for (const r of results) {
  const cells = [r.file, r.bytes.toLocaleString("en"),
                 `${f(r.browser.first)} (${f(r.browser.fetched)}) / ${f(r.native.first)} / ` +
                 `${f(r.native.dgnrender)} ms`];
  views.forEach((_, i) => {
    const wv = r.browser.perView[i], nv = r.native.perView[i];
    cells.push(`${f(wv)} / ${f(nv)} ms (${(wv / nv).toFixed(2)}x; ` +
               `${r.browser.paired[i].toFixed(2)}x; cold ${f(r.browser.cold[i])}; ` +
               `shown ${f(r.browser.shown[i])})`);
  });
  lines.push(`| ${cells.join(" | ")} |`);
}
console.log(lines.join("\n"));
console.log("\n" + JSON.stringify(results));
