// The viewer page: a design file dropped, chosen or named by ?dgn=URL is
// handed to the worker (worker.js), which loads it with the module and draws
// each view; the page shows the pixels, the status line and the inventory.
//
// The view. The canvas holds width x height device pixels (its CSS size
// times devicePixelRatio). A view is the picture of viewWidth x viewHeight
// pixels that dgnrender draws with `-W viewWidth -H viewHeight --fit exact`,
// placed with its top-left corner at (left, top) of the canvas: the fitted
// view is the whole canvas at (0, 0); zooming by f about a point scales the
// picture by f and keeps that point in place; panning moves (left, top). The
// module draws every view anew at its own scale.
//
// The test hook, for tests and the benchmark, which wait on it rather than
// on time:
//   document.body.dataset.state    "empty", "loading", "rendering", "idle" or "error"
//   document.body.dataset.renders  views put on the canvas so far (a counter)
//   document.body.dataset.module   "ready" once the worker's module is instantiated
//   the event "viewer:render"      on document, as each view is put on the canvas
//   window.viewer                  open(name, bytes), openUrl(url), setView(view),
//                                  view(), fit(), zoomAt(factor, x, y), panBy(dx, dy),
//                                  svg(), and state: info, summary, error, lastRender,
//                                  firstPicture (milliseconds from the open's start),
//                                  openTimings (the worker's copy and load, milliseconds)
"use strict";

(() => {
  const canvas = document.getElementById("canvas");
  const context = canvas.getContext("2d", { alpha: false });
  const stage = document.getElementById("stage");
  const statusLine = document.getElementById("status");
  const errorBox = document.getElementById("error");
  const inventory = document.getElementById("inventory");
  const placeholder = document.getElementById("placeholder");
  const buttons = ["fit", "zoom-in", "zoom-out", "save-png", "save-svg"].map(
    (id) => document.getElementById(id));

  const worker = new Worker("worker.js");
  const waiting = new Map();  // type -> [resolve] in order (the worker answers in order)
  worker.onmessage = (event) => {
    const answer = event.data;
    if (answer.type === "render") return rendered(answer);
    if (answer.type === "ready") {
      document.body.dataset.module = "ready";
      return;
    }
    const queue = waiting.get(answer.type);
    queue.shift()(answer);
  };
  function ask(type, message, transfer) {
    return new Promise((resolve) => {
      if (!waiting.has(type)) waiting.set(type, []);
      waiting.get(type).push(resolve);
      worker.postMessage({ type, ...message }, transfer || []);
    });
  }

  // The most a view's side may be: the kernel's rectangle is of 32-bit
  // integers, and a left or top of the same size must still fit.
  const kLargestView = 2 ** 29;
  const kZoomStep = 1.25;

  const state = {
    name: null,
    info: null,
    summary: null,
    error: null,
    open: false,
    view: null,          // {left, top, width, height}: reals, rounded for each render
    fitted: true,        // the view follows the canvas's size
    lastRender: null,    // {view, milliseconds, transform, width, height}
    firstPicture: null,  // milliseconds from the open's start to its first view shown
    openStarted: 0,
    renderId: 0,
    inFlight: null,      // the render asked for and not yet answered
    wanted: null,        // the render to ask for once that one is answered
    lastImage: null,     // the last view's ImageData, put back when the canvas is resized
    spare: null,         // the one before's pixels (ArrayBuffer), for the worker to reuse
  };

  function setState(name) {
    document.body.dataset.state = name;
  }

  // ---- the canvas and its view ----

  function canvasSize() {
    const ratio = window.devicePixelRatio || 1;
    const box = stage.getBoundingClientRect();
    return {
      width: Math.max(1, Math.round(box.width * ratio)),
      height: Math.max(1, Math.round(box.height * ratio)),
    };
  }

  function fittedView() {
    return { left: 0, top: 0, width: canvas.width, height: canvas.height };
  }

  function rounded(view) {
    return {
      left: Math.round(view.left),
      top: Math.round(view.top),
      width: Math.max(1, Math.round(view.width)),
      height: Math.max(1, Math.round(view.height)),
    };
  }

  function setView(view, fitted = false) {
    state.view = { ...view };
    state.fitted = fitted;
    requestRender();
  }

  function fit() {
    if (state.open) setView(fittedView(), true);
  }

  function zoomAt(factor, x, y) {
    if (!state.open) return;
    const v = state.view;
    const smallest = 1 / Math.min(v.width, v.height);
    const f = Math.min(Math.max(factor, smallest), kLargestView / Math.max(v.width, v.height));
    setView({
      left: x - (x - v.left) * f,
      top: y - (y - v.top) * f,
      width: v.width * f,
      height: v.height * f,
    });
  }

  function panBy(dx, dy) {
    if (!state.open) return;
    const v = state.view;
    const limit = kLargestView;
    setView({
      ...v,
      left: Math.min(Math.max(v.left + dx, -limit), limit),
      top: Math.min(Math.max(v.top + dy, -limit), limit),
    });
  }

  function resizeCanvas() {
    const size = canvasSize();
    if (size.width === canvas.width && size.height === canvas.height) return;
    canvas.width = size.width;
    canvas.height = size.height;
    if (state.lastImage) context.putImageData(state.lastImage, 0, 0);
    if (!state.open) return;
    if (state.fitted) state.view = fittedView();
    requestRender();
  }

  // ---- rendering: one render in flight, the latest view after it ----

  function requestRender() {
    if (!state.open) return;
    const view = rounded(state.view);
    state.wanted = { width: canvas.width, height: canvas.height, view };
    preview();
    if (!state.inFlight) sendWanted();
  }

  function sendWanted() {
    const w = state.wanted;
    state.wanted = null;
    state.inFlight = { id: ++state.renderId, ...w };
    setState("rendering");
    // The buffer of the view shown before the last goes back with the
    // request, for the worker to copy a view's pixels into: a new buffer for
    // each view would be fresh memory, its pages found and cleared by the
    // system, and the caches emptied of the module's bitmap for the next view.
    const spare = state.spare;
    state.spare = null;
    worker.postMessage({
      type: "render", id: state.inFlight.id, width: w.width, height: w.height,
      left: w.view.left, top: w.view.top, viewWidth: w.view.width, viewHeight: w.view.height,
      spare,
    }, spare ? [spare] : []);
  }

  // While a view is being drawn, the last one is shown moved and scaled to
  // where the new one will be: a preview, replaced by the module's picture.
  // The canvas itself is moved (a CSS transform, which the compositor
  // applies): redrawing a stretched copy into it would take the worker's
  // core for as long as the drawing, where the page has only one.
  function preview() {
    const last = state.lastRender;
    if (!last || !state.lastImage) return;
    const from = last.view, to = state.view;
    const f = to.width / from.width;
    const ratio = canvas.width / (stage.getBoundingClientRect().width || canvas.width);
    const x = (to.left - from.left * f) / ratio, y = (to.top - from.top * f) / ratio;
    canvas.style.transform = `translate(${x}px, ${y}px) scale(${f})`;
  }

  function unmoved() {
    canvas.style.transform = "";
  }

  function rendered(answer) {
    const asked = state.inFlight;
    state.inFlight = null;
    if (!asked || answer.id !== asked.id || !state.open) return;
    if (!answer.ok) {
      showError(answer.message);
    } else if (answer.width === canvas.width && answer.height === canvas.height) {
      const image = new ImageData(new Uint8ClampedArray(answer.pixels), answer.width,
                                  answer.height);
      context.putImageData(image, 0, 0);
      unmoved();
      if (state.lastImage) state.spare = state.lastImage.data.buffer;
      state.lastImage = image;
      state.lastRender = {
        view: answer.view, milliseconds: answer.milliseconds, drawn: answer.drawn,
        transform: answer.transform,
        width: answer.width, height: answer.height,
      };
      if (state.firstPicture === null) {
        state.firstPicture = performance.now() - state.openStarted;
      }
      document.body.dataset.renders = String(Number(document.body.dataset.renders) + 1);
      showStatus();
      document.dispatchEvent(new CustomEvent("viewer:render", { detail: state.lastRender }));
    }
    if (state.wanted) {
      sendWanted();
    } else if (answer.width !== canvas.width || answer.height !== canvas.height) {
      requestRender();  // the canvas changed size meanwhile
    } else {
      setState(state.error ? "error" : "idle");
    }
  }

  // ---- opening a file ----

  async function open(name, bytes) {
    state.open = false;
    state.info = state.summary = state.error = null;
    state.lastRender = state.lastImage = null;
    unmoved();
    state.firstPicture = null;
    state.openStarted = performance.now();
    state.name = name;
    errorBox.hidden = true;
    inventory.textContent = "";
    buttons.forEach((b) => { b.disabled = true; });
    setState("loading");
    statusLine.textContent = `${name}: loading…`;
    const answer = await ask("open", { name, bytes }, [bytes]);
    if (state.name !== name) return;  // another file was opened meanwhile
    state.openTimings = answer.timings;
    if (!answer.ok) {
      context.fillStyle = "#fff";
      context.fillRect(0, 0, canvas.width, canvas.height);
      placeholder.hidden = false;
      statusLine.textContent = "No drawing.";
      showError(answer.message);
      setState("error");
      return;
    }
    state.open = true;
    state.info = answer.info;
    placeholder.hidden = true;
    buttons.forEach((b) => { b.disabled = false; });
    setView(fittedView(), true);
    // The inventory reads the file again: after the first picture is asked for.
    const summary = await ask("summary", {});
    if (state.name !== name) return;
    state.summary = summary.ok ? summary.text : null;
    inventory.textContent = summary.ok ? summary.text : summary.message;
  }

  async function openFile(file) {
    if (!file) return;
    // Loading from the moment the file is chosen: reading it takes a while too.
    setState("loading");
    open(file.name, await file.arrayBuffer());
  }

  async function openUrl(url) {
    let target;
    try {
      target = new URL(url, location.href);
    } catch {
      return showError(`${url}: not a URL`);
    }
    if (target.origin !== location.origin) {
      return showError(`${url}: only files of this site (${location.origin}) can be opened`);
    }
    const name = decodeURIComponent(target.pathname.split("/").pop()) || "drawing.dgn";
    setState("loading");
    statusLine.textContent = `${name}: fetching…`;
    let response;
    try {
      response = await fetch(target);
    } catch (error) {
      setState("error");
      return showError(`${name}: cannot be fetched: ${error.message}`);
    }
    if (!response.ok) {
      setState("error");
      return showError(`${name}: cannot be fetched: ${response.status} ${response.statusText}`);
    }
    return open(name, await response.arrayBuffer());
  }

  function showError(message) {
    state.error = message;
    errorBox.textContent = message;
    errorBox.hidden = false;
  }

  // ---- the status line ----

  function number(v) {
    return Number.isInteger(v) ? String(v) : String(Number(v.toPrecision(8)));
  }

  let cursor = null;  // the pointer's canvas pixel, or null

  function drawingPoint(x, y) {
    const last = state.lastRender;
    if (!last || !last.transform) return null;
    // The last view's transform, moved to the view shown now.
    const t = last.transform, from = last.view, to = rounded(state.view);
    const f = from.width / to.width;
    const i = from.left + (x - to.left) * f, j = from.top + (y - to.top) * f;
    return { x: t.drawX + (i - t.deviceX) / t.scale, y: t.drawY - (j - t.deviceY) / t.scale };
  }

  function showStatus() {
    if (!state.open) return;
    const parts = [state.name, `${state.info.objects} objects`];
    const e = state.info.extents;
    parts.push(e ? `extents ${number(e.minX)}, ${number(e.minY)} – ${number(e.maxX)}, ${number(e.maxY)}`
                 : "no extents");
    const point = cursor && drawingPoint(cursor.x, cursor.y);
    if (point) parts.push(`cursor ${number(point.x)}, ${number(point.y)}`);
    if (state.lastRender) parts.push(`drawn in ${state.lastRender.milliseconds.toFixed(1)} ms`);
    statusLine.textContent = parts.join(" · ");
  }

  // ---- input: pointer, wheel, pinch, keys, drop ----

  function canvasPoint(event) {
    // The stage's box: the canvas fills it, and may be moved by a preview.
    const box = stage.getBoundingClientRect();
    const ratio = canvas.width / box.width;
    return { x: (event.clientX - box.left) * ratio, y: (event.clientY - box.top) * ratio };
  }

  canvas.addEventListener("wheel", (event) => {
    event.preventDefault();
    const p = canvasPoint(event);
    // A pinch on a touchpad comes as a wheel with the control key.
    const unit = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? 400 : 1;
    const speed = event.ctrlKey ? 0.01 : 0.002;
    zoomAt(Math.exp(-event.deltaY * unit * speed), p.x, p.y);
  }, { passive: false });

  const pointers = new Map();
  let pinch = null;
  canvas.addEventListener("pointerdown", (event) => {
    canvas.setPointerCapture(event.pointerId);
    pointers.set(event.pointerId, canvasPoint(event));
    canvas.classList.add("dragging");
    stage.focus();
    if (pointers.size === 2) {
      const [a, b] = [...pointers.values()];
      pinch = { distance: Math.hypot(a.x - b.x, a.y - b.y) };
    }
  });
  canvas.addEventListener("pointermove", (event) => {
    const p = canvasPoint(event);
    cursor = p;
    const before = pointers.get(event.pointerId);
    if (before) {
      pointers.set(event.pointerId, p);
      if (pointers.size === 2 && pinch) {
        const [a, b] = [...pointers.values()];
        const distance = Math.hypot(a.x - b.x, a.y - b.y);
        if (pinch.distance > 0 && distance > 0) {
          zoomAt(distance / pinch.distance, (a.x + b.x) / 2, (a.y + b.y) / 2);
        }
        pinch.distance = distance;
      } else if (pointers.size === 1) {
        panBy(p.x - before.x, p.y - before.y);
      }
    }
    showStatus();
  });
  const release = (event) => {
    pointers.delete(event.pointerId);
    if (pointers.size < 2) pinch = null;
    if (pointers.size === 0) canvas.classList.remove("dragging");
  };
  canvas.addEventListener("pointerup", release);
  canvas.addEventListener("pointercancel", release);
  canvas.addEventListener("pointerleave", () => { cursor = null; showStatus(); });

  document.addEventListener("keydown", (event) => {
    if (event.target instanceof HTMLInputElement || event.ctrlKey || event.metaKey ||
        event.altKey) return;
    const step = 0.1 * Math.min(canvas.width, canvas.height);
    const keys = {
      "+": () => zoomAt(kZoomStep, canvas.width / 2, canvas.height / 2),
      "=": () => zoomAt(kZoomStep, canvas.width / 2, canvas.height / 2),
      "-": () => zoomAt(1 / kZoomStep, canvas.width / 2, canvas.height / 2),
      "0": fit,
      ArrowLeft: () => panBy(step, 0),
      ArrowRight: () => panBy(-step, 0),
      ArrowUp: () => panBy(0, step),
      ArrowDown: () => panBy(0, -step),
    };
    const action = keys[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  });

  document.getElementById("file").addEventListener("change", (event) => {
    openFile(event.target.files[0]);
    event.target.value = "";
  });
  window.addEventListener("dragover", (event) => {
    event.preventDefault();
    stage.classList.add("dropping");
  });
  window.addEventListener("dragleave", () => stage.classList.remove("dropping"));
  window.addEventListener("drop", (event) => {
    event.preventDefault();
    stage.classList.remove("dropping");
    const file = event.dataTransfer && event.dataTransfer.files[0];
    if (file) openFile(file);
  });

  // ---- the buttons ----

  function download(blob, name) {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  function baseName() {
    return (state.name || "drawing").replace(/\.[^.]*$/, "") || "drawing";
  }

  // The drawing's SVG, of the canvas's CSS size fitted to the drawing's
  // shape (what `dgnrender -W w -H h` writes): its bytes, or null with the
  // sentence shown.
  async function svg() {
    const box = stage.getBoundingClientRect();
    const answer = await ask("svg", {
      width: Math.max(1, Math.round(box.width)), height: Math.max(1, Math.round(box.height)),
    });
    if (!answer.ok) {
      showError(answer.message);
      return null;
    }
    return answer.bytes;
  }

  document.getElementById("fit").addEventListener("click", fit);
  document.getElementById("zoom-in").addEventListener(
    "click", () => zoomAt(kZoomStep, canvas.width / 2, canvas.height / 2));
  document.getElementById("zoom-out").addEventListener(
    "click", () => zoomAt(1 / kZoomStep, canvas.width / 2, canvas.height / 2));
  document.getElementById("save-png").addEventListener("click", () => {
    canvas.toBlob((blob) => download(blob, `${baseName()}.png`), "image/png");
  });
  document.getElementById("save-svg").addEventListener("click", async () => {
    const bytes = await svg();
    if (bytes) download(new Blob([bytes], { type: "image/svg+xml" }), `${baseName()}.svg`);
  });

  new ResizeObserver(resizeCanvas).observe(stage);
  resizeCanvas();

  window.viewer = {
    open: (name, bytes) => open(name, bytes),
    openUrl,
    setView: (view) => setView(view),
    view: () => rounded(state.view || fittedView()),
    fit,
    zoomAt,
    panBy,
    svg,
    get info() { return state.info; },
    get summary() { return state.summary; },
    get error() { return state.error; },
    get lastRender() { return state.lastRender; },
    get firstPicture() { return state.firstPicture; },
    get openTimings() { return state.openTimings; },
  };

  const asked = new URLSearchParams(location.search).get("dgn");
  if (asked) openUrl(asked);
})();
