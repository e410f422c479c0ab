// What the viewer's tests and its benchmark share: the loopback server of
// the site and the drawings, Debian's Chromium through playwright-core, the
// page's test hook, native dgnrender and its PNGs.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import zlib from "node:zlib";

import { chromium } from "playwright-core";

// Set by scripts/test-viewer.sh (and bench/viewer/run.sh).
export const site = required("DGN_VIEWER_SITE");        // scripts/viewer.sh's folder
export const fixtures = required("DGN_VIEWER_FIXTURES");  // make_viewer_fixtures' folder
export const dgnrender = required("DGN_DGNRENDER");       // the native program
export const example = required("DGN_EXAMPLE");           // examples/site-plan.dgn

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run scripts/test-viewer.sh`);
  return value;
}

const types = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm", ".dgn": "application/octet-stream",
};

// The site at /, the drawings at /fixtures/ (the example there too), on
// 127.0.0.1 at a port of the system's choice. `isolated`: with the headers
// that make the page cross-origin isolated, whose clocks (performance.now())
// then tell 5 microseconds apart instead of 100 (the benchmark's).
export async function serve({ isolated = false } = {}) {
  const isolation = isolated ? {
    "Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp",
  } : {};
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    let file;
    const name = decodeURIComponent(url.pathname);
    if (name === "/fixtures/site-plan.dgn") file = example;
    else if (name.startsWith("/fixtures/")) file = path.join(fixtures, path.basename(name));
    else file = path.join(site, name === "/" ? "index.html" : path.normalize(name));
    fs.stat(file, (error, stat) => {
      if (error || !stat.isFile()) {
        response.writeHead(404).end("not found");
        return;
      }
      response.writeHead(200, {
        "Content-Type": types[path.extname(file)] || "application/octet-stream",
        "Content-Length": stat.size,
        ...isolation,
      });
      fs.createReadStream(file).pipe(response);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

// Debian's Chromium, headless; as root it runs only without its sandbox.
// `executablePath` another way to start it (the benchmark's, on one core).
export function launch(executablePath = "/usr/bin/chromium", flags = []) {
  const args = [...flags];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  return chromium.launch({ executablePath, headless: true, args });
}

export async function openPage(browser, origin, { width = 1000, height = 700, scale = 1,
                                                  query = "", init } = {}) {
  const context = await browser.newContext({
    viewport: { width, height }, deviceScaleFactor: scale, acceptDownloads: true,
  });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  if (init) await page.addInitScript(init);
  await page.goto(`${origin}/${query}`);
  return { page, context, problems };
}

// The page's state once it has settled after an action: at least `after`
// views shown and nothing in flight ("idle"), or an error shown.
export async function settled(page, after, timeout = 60000) {
  await page.waitForFunction(
    (n) => {
      const d = document.body.dataset;
      return (d.state === "idle" && Number(d.renders) > n) || d.state === "error";
    },
    after, { timeout });
  return page.evaluate(() => ({ ...document.body.dataset }));
}

export async function renders(page) {
  return Number(await page.evaluate(() => document.body.dataset.renders));
}

// Drops `file` on the page as a user drags it from a file manager.
export async function drop(page, file, name = path.basename(file)) {
  const data = fs.readFileSync(file).toString("base64");
  const transfer = await page.evaluateHandle(({ name, data }) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const t = new DataTransfer();
    t.items.add(new File([bytes], name));
    return t;
  }, { name, data });
  await page.dispatchEvent("#stage", "drop", { dataTransfer: transfer });
}

// The canvas's pixels, RGBA, as it shows them.
export async function canvasPixels(page) {
  const { width, height, data } = await page.evaluate(async () => {
    const c = document.getElementById("canvas");
    const pixels = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    const url = await new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.readAsDataURL(new Blob([pixels]));
    });
    return { width: c.width, height: c.height, data: url.slice(url.indexOf(",") + 1) };
  });
  return { width, height, rgba: Buffer.from(data, "base64") };
}

// Native dgnrender's picture of `input` of exactly width x height, decoded:
// {width, height, rgb}. Or, for an input it refuses, {message}: its sentence
// without the program's name.
export function nativePicture(input, width, height, directory) {
  const output = path.join(directory, `native-${width}x${height}.png`);
  const run = spawnSync(dgnrender, [path.basename(input), "-q", "-j", "1", "-W", String(width),
                                    "-H", String(height), "--fit", "exact", "-o", output],
                        { cwd: path.dirname(input), encoding: "utf8" });
  if (run.status !== 0) return { message: run.stderr.trim().replace(/^dgnrender: /, "") };
  const picture = decodePng(fs.readFileSync(output));
  fs.rmSync(output);
  return picture;
}

export function nativeSvg(input, width, height) {
  return execFileSync(dgnrender, [input, "-q", "-W", String(width), "-H", String(height),
                                  "--format", "svg", "-o", "-"]);
}

// An 8-bit RGB PNG without interlace, as dgnrender writes them.
export function decodePng(bytes) {
  let at = 8, width = 0, height = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 2 || body[12] !== 0) throw new Error("not 8-bit RGB");
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * 3;
  const rgb = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= 3 ? rgb[y * stride + x - 3] : 0;
      const b = y > 0 ? rgb[(y - 1) * stride + x] : 0;
      const c = x >= 3 && y > 0 ? rgb[(y - 1) * stride + x - 3] : 0;
      let p;
      switch (filter) {
        case 0: p = 0; break;
        case 1: p = a; break;
        case 2: p = b; break;
        case 3: p = (a + b) >> 1; break;
        case 4: {
          const e = a + b - c, pa = Math.abs(e - a), pb = Math.abs(e - b), pc = Math.abs(e - c);
          p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: throw new Error(`PNG filter ${filter}`);
      }
      rgb[y * stride + x] = (line[x] + p) & 0xff;
    }
  }
  return { width, height, rgb };
}

// Calls `visit(i, j, got, want, alpha)` for each pixel (i, j) of the canvas,
// with the canvas's RGB and alpha and what the native picture placed with its
// top-left corner at (left, top) of the canvas has there, `background`
// (0x00BBGGRR) beyond it; stops at the first visit that returns true.
function comparePixels(canvas, native, left, top, background, visit) {
  const back = [background & 0xff, (background >> 8) & 0xff, (background >> 16) & 0xff];
  for (let j = 0; j < canvas.height; ++j) {
    for (let i = 0; i < canvas.width; ++i) {
      const c = (j * canvas.width + i) * 4;
      const x = i - left, y = j - top;
      const inside = x >= 0 && y >= 0 && x < native.width && y < native.height;
      const n = (y * native.width + x) * 3;
      const want = inside ? [native.rgb[n], native.rgb[n + 1], native.rgb[n + 2]] : back;
      const got = [canvas.rgba[c], canvas.rgba[c + 1], canvas.rgba[c + 2]];
      if (visit(i, j, got, want, canvas.rgba[c + 3])) return;
    }
  }
}

// The canvas against a native picture placed so: the first pixel that
// differs, or null.
export function firstDifference(canvas, native, left = 0, top = 0, background = 0xffffff) {
  let found = null;
  comparePixels(canvas, native, left, top, background, (i, j, got, want, alpha) => {
    if (got[0] === want[0] && got[1] === want[1] && got[2] === want[2] && alpha === 255) return false;
    found = `pixel (${i}, ${j}): the canvas has ${got}, native dgnrender ${want}`;
    return true;
  });
  return found;
}

// How far the canvas is from a native picture placed so: the pixels that
// differ, and the largest difference of a channel among them.
export function difference(canvas, native, left = 0, top = 0, background = 0xffffff) {
  let pixels = 0, largest = 0;
  comparePixels(canvas, native, left, top, background, (i, j, got, want) => {
    const most = Math.max(...[0, 1, 2].map((k) => Math.abs(got[k] - want[k])));
    if (most > 0) ++pixels;
    largest = Math.max(largest, most);
    return false;
  });
  return { pixels, largest };
}
