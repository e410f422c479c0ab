// The viewer in a real browser (Debian's Chromium, headless) over a loopback
// server, against native dgnrender. Run by scripts/test-viewer.sh, which
// builds the site, the drawings and dgnrender and sets the environment.
//
// What a view maps to (web/site/viewer.js): the canvas of W x H device pixels
// shows the picture of `dgnrender -W w -H h --fit exact` with its top-left
// corner at (left, top) of the canvas, where {left, top, width: w, height: h}
// is the page's view (window.viewer.view()); the fitted view is {0, 0, W, H}.
// Beyond the picture the canvas shows the drawing's background.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
  canvasPixels, decodePng, dgnrender, difference, drop, example, firstDifference, fixtures, launch, nativePicture,
  nativeSvg, openPage, renders, serve, settled,
} from "./support.mjs";

let browser, origin, server, scratch;

before(async () => {
  ({ server, origin } = await serve());
  browser = await launch();
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), "viewer-test-"));
});

after(async () => {
  await browser?.close();
  server?.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

// The canvas now against native dgnrender's picture of the page's view. The
// fitted view (the whole canvas at 0, 0) is native's picture pixel for
// pixel. A view that the canvas shows only a part of is native's picture cut
// there (the kernel's bands of rows are the whole picture's), but for the
// objects that cross the canvas's edge, which the kernel cuts there before
// it strokes or fills them: a dashed stroke's pattern starts anew where it
// enters the canvas, and the anti-aliasing of a cut stroke or fill may
// differ by a few levels. So such a view may differ from native's in a few
// pixels (`share`: at most that share of them); every other pixel is
// native's. (The kernel's own test, VectorRender.APartOfThePictureIsThePictureCut,
// holds a part whose objects lie inside it to every pixel.)
async function assertViewIsNative(page, input, info, share = 0) {
  const view = await page.evaluate(() => window.viewer.view());
  // The view shown is the canvas's own pixels where it stands, no longer a
  // preview of the last one moved into place.
  assert.equal(await page.evaluate(() => document.getElementById("canvas").style.transform), "");
  const canvas = await canvasPixels(page);
  const native = nativePicture(input, view.width, view.height, scratch);
  assert.equal(native.message, undefined, `native dgnrender refused ${input}`);
  const where = `${path.basename(input)}, view ${JSON.stringify(view)} of a canvas of ` +
                `${canvas.width} x ${canvas.height}`;
  if (share === 0) {
    assert.equal(firstDifference(canvas, native, view.left, view.top, info.background), null,
                 where);
  } else {
    const { pixels } = difference(canvas, native, view.left, view.top, info.background);
    assert.ok(pixels <= share * canvas.width * canvas.height,
              `${where}: ${pixels} pixels differ from native's`);
  }
  return { view, canvas };
}

// The share of a cut view's pixels that may differ from native's.
const kCutStrokes = 0.005;

describe("a dropped file", () => {
  // Every file of the fixture set and the example, one after the other in
  // one page: the picture equals native dgnrender's of the canvas's size, or
  // the page shows the sentence that dgnrender says of the file.
  for (const scale of [1, 2]) {
    test(`shows dgnrender's picture of the canvas's size (device pixel ratio ${scale})`,
         async () => {
      const { page, context, problems } = await openPage(browser, origin, { scale });
      const inputs = [example, ...fs.readdirSync(fixtures)
        .filter((f) => !/^drawing-|^v8|^truncated|^notes/.test(f)).sort()
        .map((f) => path.join(fixtures, f))];
      for (const input of inputs) {
        const shown = await renders(page);
        await drop(page, input);
        const state = await settled(page, shown);
        const size = await page.evaluate(() => {
          const c = document.getElementById("canvas");
          return { width: c.width, height: c.height, css: c.getBoundingClientRect().width };
        });
        assert.equal(size.width, Math.round(size.css * scale), "the canvas is at the device's pixels");
        const native = nativePicture(input, size.width, size.height, scratch);
        if (native.message) {
          assert.equal(state.state, "error", `${input}: dgnrender refuses it: ${native.message}`);
          assert.equal(await page.textContent("#error"), native.message);
          continue;
        }
        assert.equal(state.state, "idle", `${input}: ${await page.textContent("#error")}`);
        const info = await page.evaluate(() => window.viewer.info);
        await assertViewIsNative(page, input, info);
      }
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  test("has dgnrender's summary and SVG, and saves its view as PNG", async () => {
    const { page, context } = await openPage(browser, origin);
    await drop(page, example);
    await settled(page, 0);
    // The inventory comes after the first picture.
    await page.waitForFunction(() => window.viewer.summary !== null);
    const native = execFileSync(dgnrender, ["--summary", path.basename(example)],
                                { cwd: path.dirname(example), encoding: "utf8" });
    assert.equal(await page.evaluate(() => window.viewer.summary), native);
    assert.equal(await page.textContent("#inventory"), native);

    const status = await page.textContent("#status");
    const info = await page.evaluate(() => window.viewer.info);
    assert.match(status, new RegExp(`^site-plan\\.dgn · ${info.objects} objects · extents `));
    assert.match(status, /drawn in [0-9.]+ ms$/);

    // The SVG is of the stage's CSS size, fitted as dgnrender fits -W and -H.
    const box = await page.evaluate(() => {
      const r = document.getElementById("stage").getBoundingClientRect();
      return { width: Math.round(r.width), height: Math.round(r.height) };
    });
    const svg = await page.evaluate(async () => Array.from(new Uint8Array(await window.viewer.svg())));
    assert.ok(Buffer.from(svg).equals(nativeSvg(example, box.width, box.height)),
              "the page's SVG is dgnrender's, byte for byte");

    const [download] = await Promise.all([page.waitForEvent("download"),
                                          page.click("#save-png")]);
    assert.equal(download.suggestedFilename(), "site-plan.png");
    const saved = decodePng(fs.readFileSync(await download.path()));
    const canvas = await canvasPixels(page);
    assert.equal(`${saved.width} x ${saved.height}`, `${canvas.width} x ${canvas.height}`);
    await context.close();
  });
});

describe("zoom and pan", () => {
  test("show the region that dgnrender draws for the same view", async () => {
    const { page, context } = await openPage(browser, origin);
    await drop(page, example);
    let state = await settled(page, 0);
    const info = await page.evaluate(() => window.viewer.info);
    const fitted = await page.evaluate(() => window.viewer.view());
    const canvasBox = await page.evaluate(() => {
      const r = document.getElementById("canvas").getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    });

    // The wheel zooms about the cursor: the drawing's point under it stays.
    const cursor = { x: canvasBox.x + canvasBox.width * 0.3, y: canvasBox.y + canvasBox.height * 0.6 };
    await page.mouse.move(cursor.x, cursor.y);
    let shown = Number(state.renders);
    await page.mouse.wheel(0, -400);
    state = await settled(page, shown);
    const zoomed = await page.evaluate(() => window.viewer.view());
    assert.ok(zoomed.width > fitted.width * 1.5, JSON.stringify(zoomed));
    const px = cursor.x - canvasBox.x, py = cursor.y - canvasBox.y;
    assert.ok(Math.abs((px - zoomed.left) / zoomed.width - px / fitted.width) < 0.002);
    assert.ok(Math.abs((py - zoomed.top) / zoomed.height - py / fitted.height) < 0.002);
    await assertViewIsNative(page, example, info, kCutStrokes);

    // A drag pans by as many pixels.
    shown = Number(state.renders);
    await page.mouse.down();
    await page.mouse.move(cursor.x + 120, cursor.y + 45, { steps: 4 });
    await page.mouse.up();
    state = await settled(page, shown);
    const panned = await page.evaluate(() => window.viewer.view());
    assert.deepEqual({ left: panned.left - zoomed.left, top: panned.top - zoomed.top },
                     { left: 120, top: 45 });
    await assertViewIsNative(page, example, info, kCutStrokes);

    // While a view is drawn, the last one is shown moved and scaled to it:
    // zoomed 2x about the canvas's corner, it stays there, twice as big.
    shown = Number(state.renders);
    const preview = await page.evaluate(() => {
      window.viewer.zoomAt(2, 0, 0);
      return document.getElementById("canvas").style.transform;
    });
    const moved = /^translate\((\S+)px, (\S+)px\) scale\((\S+)\)$/.exec(preview);
    assert.ok(moved, preview);
    assert.ok(Math.abs(moved[1]) < 1 && Math.abs(moved[2]) < 1 && Math.abs(moved[3] - 2) < 0.01,
              preview);
    state = await settled(page, shown);

    // Keys: zoomed out past the canvas (the background around the picture),
    // an arrow, then 0 fits again.
    for (const key of ["-", "-", "-", "-", "-", "-", "-", "-", "ArrowLeft", "ArrowUp"]) {
      shown = Number(state.renders);
      await page.keyboard.press(key);
      state = await settled(page, shown);
    }
    const out = await page.evaluate(() => window.viewer.view());
    assert.ok(out.width < fitted.width, JSON.stringify(out));
    await assertViewIsNative(page, example, info, kCutStrokes);
    shown = Number(state.renders);
    await page.keyboard.press("0");
    state = await settled(page, shown);
    assert.deepEqual(await page.evaluate(() => window.viewer.view()), fitted);
    await assertViewIsNative(page, example, info);

    // A window of another size: the page hands back buffers of the old
    // canvas's size until the views at the new one come round.
    shown = Number(state.renders);
    await page.setViewportSize({ width: 900, height: 640 });
    state = await settled(page, shown);
    assert.notDeepEqual(await page.evaluate(() => window.viewer.view()), fitted);
    await assertViewIsNative(page, example, info);
    for (const key of ["+", "+", "+"]) {
      shown = Number(state.renders);
      await page.keyboard.press(key);
      state = await settled(page, shown);
    }
    await assertViewIsNative(page, example, info, kCutStrokes);
    await context.close();
  });
});

describe("a file the module refuses", () => {
  test("shows the module's sentence, and the next file still opens", async () => {
    const { page, context, problems } = await openPage(browser, origin);
    for (const name of ["v8.dgn", "truncated.dgn", "notes.dgn"]) {
      const input = path.join(fixtures, name);
      const native = nativePicture(input, 100, 100, scratch);
      assert.ok(native.message, `dgnrender refuses ${name}`);
      const shown = await renders(page);
      await drop(page, input);
      const state = await settled(page, shown);
      assert.equal(state.state, "error");
      assert.equal(await page.textContent("#error"), native.message);
      assert.equal(await page.isVisible("#error"), true);
    }
    const sentences = [
      "v8.dgn: a DGN V8 file, which this filter does not read",
      "truncated.dgn: ends inside an element (the file is truncated)",
      "notes.dgn: not a DGN design file",
    ];
    assert.ok(sentences.includes(await page.textContent("#error")));

    const shown = await renders(page);
    await drop(page, example);
    const state = await settled(page, shown);
    assert.equal(state.state, "idle");
    assert.equal(await page.isVisible("#error"), false);
    await assertViewIsNative(page, example, await page.evaluate(() => window.viewer.info));
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("?dgn= of another site is refused, and of this one opens", async () => {
    let { page, context } = await openPage(browser, origin,
                                           { query: "?dgn=http://example.invalid/a.dgn" });
    await page.waitForSelector("#error:not([hidden])");
    assert.match(await page.textContent("#error"), /only files of this site/);
    await context.close();
    ({ page, context } = await openPage(browser, origin, { query: "?dgn=fixtures/site-plan.dgn" }));
    await settled(page, 0);
    assert.match(await page.textContent("#status"), /^site-plan\.dgn · /);
    await context.close();
  });
});

describe("a drawing of a million elements", () => {
  test("opens in the worker while the page's own timer keeps firing", async () => {
    // Ticks of a timer on the page's thread, counted while the drawing loads:
    // a page blocked by the load would count none until it ends.
    const init = () => {
      window.ticksWhileLoading = 0;
      setInterval(() => {
        if (document.body && document.body.dataset.state === "loading") {
          window.ticksWhileLoading += 1;
        }
      }, 10);
    };
    const { page, context, problems } = await openPage(
      browser, origin, { query: "?dgn=fixtures/drawing-1000000.dgn", init });
    const state = await settled(page, 0, 180000);
    assert.equal(state.state, "idle", await page.textContent("#error"));
    const ticks = await page.evaluate(() => window.ticksWhileLoading);
    assert.ok(ticks >= 3, `the page's timer fired ${ticks} times while the drawing loaded`);
    const info = await page.evaluate(() => window.viewer.info);
    assert.ok(info.objects > 1000000, JSON.stringify(info));
    await assertViewIsNative(page, path.join(fixtures, "drawing-1000000.dgn"), info);
    await page.waitForFunction(() => window.viewer.summary !== null, null, { timeout: 180000 });
    const native = execFileSync(dgnrender, ["--summary", "drawing-1000000.dgn"],
                                { cwd: fixtures, encoding: "utf8" });
    assert.equal(await page.evaluate(() => window.viewer.summary), native);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
