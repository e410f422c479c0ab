// The viewer's worker: the WebAssembly module (dgnviewer.js, built from
// web/viewer_module.cpp) and every call into it, so that loading and drawing
// a large drawing never holds up the page. One drawing is open at a time.
//
// Messages in (each answered by one message of the same type, in order):
//   (none) -> {type: "ready"} once the module is compiled and instantiated
//   {type: "open", name, bytes: ArrayBuffer}
//       -> {type: "open", ok, message, info, timings: {copy, load} (milliseconds)}
//   {type: "render", id, width, height, left, top, viewWidth, viewHeight,
//    spare: ArrayBuffer | null (an earlier answer's pixels, to be reused)}
//       -> {type: "render", id, ok, message, width, height, pixels: ArrayBuffer (RGBA),
//           transform, milliseconds (drawn and read back), drawn (milliseconds of the drawing)}
//   {type: "summary"} -> {type: "summary", ok, text | message}
//   {type: "svg", width, height} -> {type: "svg", ok, bytes: ArrayBuffer | message}
"use strict";

importScripts("dgnviewer.js");

let ready = createViewerModule();
ready.then(() => self.postMessage({ type: "ready" }));
let queue = Promise.resolve();

function text(m, pointer) {
  return pointer ? m.UTF8ToString(pointer) : null;
}

function cString(m, s) {
  const bytes = new TextEncoder().encode(s + "\0");
  const pointer = m._malloc(bytes.length);
  if (pointer) m.HEAPU8.set(bytes, pointer);
  return pointer;
}

const handlers = {
  open(m, { name, bytes }) {
    const size = bytes.byteLength;
    // The module takes the block and frees it when the drawing closes.
    const block = m._malloc(Math.max(1, size));
    const namePointer = cString(m, name);
    if (!block || !namePointer) {
      if (block) m._free(block);
      if (namePointer) m._free(namePointer);
      return { ok: false, message: `${name}: out of memory` };
    }
    const started = performance.now();
    m.HEAPU8.set(new Uint8Array(bytes), block);
    const copied = performance.now();
    const ok = m._dvOpen(namePointer, block, size) === 1;
    const timings = { copy: copied - started, load: performance.now() - copied };
    m._free(namePointer);
    if (!ok) return { ok, message: text(m, m._dvMessage()), timings };
    return { ok, info: JSON.parse(text(m, m._dvInfo())), timings };
  },

  render(m, r) {
    const started = performance.now();
    const ok = m._dvRender(r.width, r.height, r.left, r.top, r.viewWidth, r.viewHeight) === 1;
    const drawn = performance.now() - started;
    if (!ok) return { id: r.id, ok, message: text(m, m._dvMessage()) };
    const pointer = m._dvPixels();
    const size = r.width * r.height * 4;
    let pixels;
    if (r.spare && r.spare.byteLength === size) {
      new Uint8Array(r.spare).set(m.HEAPU8.subarray(pointer, pointer + size));
      pixels = r.spare;
    } else {
      pixels = m.HEAPU8.slice(pointer, pointer + size).buffer;
    }
    const milliseconds = performance.now() - started;
    return {
      id: r.id, ok, width: r.width, height: r.height, pixels, milliseconds, drawn,
      view: { left: r.left, top: r.top, width: r.viewWidth, height: r.viewHeight },
      transform: JSON.parse(text(m, m._dvTransform())),
      transfer: [pixels],
    };
  },

  summary(m) {
    const summary = text(m, m._dvSummary());
    return summary === null ? { ok: false, message: text(m, m._dvMessage()) }
                            : { ok: true, text: summary };
  },

  svg(m, { width, height }) {
    const length = m._dvSvg(width, height);
    if (length === 0) return { ok: false, message: text(m, m._dvMessage()) };
    const pointer = m._dvSvgBytes();
    const bytes = m.HEAPU8.slice(pointer, pointer + length).buffer;
    return { ok: true, bytes, transfer: [bytes] };
  },
};

self.onmessage = (event) => {
  const request = event.data;
  queue = queue.then(async () => {
    const m = await ready;
    let answer;
    try {
      answer = handlers[request.type](m, request);
    } catch (error) {
      // The module ran out of memory beyond what it catches, or a bug: the
      // page says so and stays usable, with a fresh module for the next file.
      ready = createViewerModule();
      answer = { id: request.id, ok: false, message: `the viewer failed: ${error.message || error}` };
    }
    const transfer = answer.transfer || [];
    delete answer.transfer;
    self.postMessage({ type: request.type, ...answer }, transfer);
  });
};
