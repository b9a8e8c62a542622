// The page's side of the browser host: the canvas, a queue of its events that the program
// takes when it polls, where the cursor is, the frames put on the canvas, and the end.
Module.page = (() => {
  // The values of PageEvent in browser_host.cpp
  const MOUSE_MOVE = 1, KEY_DOWN = 2, KEY_UP = 3, RESIZED = 4, CLOSE_REQUESTED = 5;
  const ESCAPE = 27;
  const canvas = document.getElementById('canvas');
  const status = document.getElementById('status');
  const endButton = document.getElementById('end');
  let context = null;  // the canvas's 2D context, once the program puts pixels on it
  // When page.html found the browser lacking, it said so, and the program does not start.
  const supported = status.dataset.unsupported === undefined;
  if (!supported) Module.noInitialRun = true;
  const page = { canvas, events: [], pointer: null, running: true, shown: false };
  window.mousepicking = { frames: 0 };  // frames presented, at most one per animation frame
  Module.preRun = Module.preRun || [];
  // ?device=opengl (or software) takes that device, as MOUSEPICKING_DEVICE does on the desktop.
  const device = new URLSearchParams(location.search).get('device');
  if (device) Module.preRun.push(() => { ENV.MOUSEPICKING_DEVICE = device; });

  function say(text) { status.textContent = text; }
  // The status line also shows what the program writes to standard error.
  Module.printErr = (text) => {
    console.warn(text);
    if (supported) say(text);
  };

  // The client pixel under a pointer: counted from the corner of the canvas's content, in
  // backing-store pixels, wherever the canvas sits and whatever the zoom or device pixel ratio.
  function clientPoint(event) {
    const box = canvas.getBoundingClientRect();
    const style = getComputedStyle(canvas);
    const px = (name) => parseFloat(style[name]) || 0;
    const left = box.left + px('borderLeftWidth') + px('paddingLeft');
    const top = box.top + px('borderTopWidth') + px('paddingTop');
    const width = box.right - px('borderRightWidth') - px('paddingRight') - left;
    const height = box.bottom - px('borderBottomWidth') - px('paddingBottom') - top;
    return {
      x: Math.floor((event.clientX - left) * canvas.width / width),
      y: Math.floor((event.clientY - top) * canvas.height / height),
    };
  }

  // Sets the canvas's size in the page and its backing store's size together.
  function setSize(width, height) {
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    canvas.width = width;
    canvas.height = height;
  }

  // The canvas keeps the size the program asked for its window while the whole page fits in
  // the viewport, and shrinks to fit otherwise. Its backing store is the program's client area,
  // so the back buffer is made at the size the canvas shows: every line is drawn and nothing is
  // stretched. The text goes beside the canvas when that leaves the canvas larger than with the
  // text below it.
  let asked = null;
  function fitted() {
    const text = document.getElementById('text');
    const { width, height } = canvas.style;
    canvas.style.width = canvas.style.height = '0px';  // to measure the rest of the page alone
    const body = getComputedStyle(document.body);
    const gap = parseFloat(getComputedStyle(canvas.parentElement).columnGap) || 0;
    const roomX = document.documentElement.clientWidth - parseFloat(body.paddingLeft) -
                  parseFloat(body.paddingRight);
    const roomY = document.documentElement.clientHeight - parseFloat(body.paddingTop) -
                  parseFloat(body.paddingBottom);
    const below = Math.min(roomX / asked.width, (roomY - gap - text.offsetHeight) / asked.height);
    const beside = Math.min((roomX - gap - parseFloat(getComputedStyle(text).minWidth)) /
                            asked.width, roomY / asked.height);
    const scale = Math.max(Math.min(1, Math.max(below, beside)), 1 / asked.width);
    Object.assign(canvas.style, { width, height });
    return [Math.floor(asked.width * scale), Math.floor(asked.height * scale)];
  }
  // When the viewport changes, the window is fitted again, as a window manager fits windows to
  // a new screen: it shrinks when it no longer fits, and grows back towards the size asked for.
  window.addEventListener('resize', () => {
    if (asked && page.running) page.setSize(...fitted());
  });

  // The cursor is the mouse, or the first finger or pen on the canvas. A touch moves the cursor
  // there, so it picks at once, and a drag moves it along. The page neither pans nor zooms
  // under it (touch-action in page.html).
  function follow(event) {
    if (!page.running || !event.isPrimary) return;
    const point = clientPoint(event);
    page.pointer = point;
    page.events.push([MOUSE_MOVE, point.x, point.y]);
  }
  canvas.addEventListener('pointerdown', follow);
  canvas.addEventListener('pointermove', follow);
  // A mouse that leaves the canvas is elsewhere. A lifted finger or pen leaves the cursor where
  // it was, like a mouse that stopped, so that a tap selects.
  canvas.addEventListener('pointerleave', (event) => {
    if (event.pointerType === 'mouse') page.pointer = null;
  });
  document.addEventListener('keydown', (event) => {
    if (!page.running) return;
    page.events.push([KEY_DOWN, event.keyCode, event.repeat ? 1 : 0]);
    // The program reads Escape only in the frames it draws. With no frame drawn (no 3D
    // device), Escape acts as the end button.
    if (event.keyCode === ESCAPE && !page.shown) page.events.push([CLOSE_REQUESTED, 0, 0]);
  });
  document.addEventListener('keyup', (event) => {
    if (page.running) page.events.push([KEY_UP, event.keyCode, 0]);
  });
  // The end button is the window's close button: it sends a close request, which the
  // program's window procedure turns into the end.
  endButton.addEventListener('click', () => {
    if (page.running) page.events.push([CLOSE_REQUESTED, 0, 0]);
  });
  // The backing store follows the canvas's size in the page, which its style may change.
  new ResizeObserver((entries) => {
    const box = entries[entries.length - 1].contentBoxSize[0];
    const width = Math.round(box.inlineSize), height = Math.round(box.blockSize);
    if (width === canvas.width && height === canvas.height) return;
    canvas.width = width;
    canvas.height = height;
    page.events.push([RESIZED, width, height]);
  }).observe(canvas);

  page.open = (title, width, height) => {
    document.title = title;
    asked = { width, height };
    setSize(...fitted());
    say('');
    endButton.disabled = false;
  };
  page.setSize = (width, height) => {
    if (width === canvas.width && height === canvas.height) return;
    setSize(width, height);
    page.events.push([RESIZED, width, height]);
  };
  page.show = (shown) => { canvas.style.visibility = shown ? 'visible' : 'hidden'; };

  // The renderer WebGL 2 would draw on, read from a context on a canvas of its own; null
  // without WebGL 2. That context is left to the garbage collector, since losing it at once
  // costs the page's thread milliseconds.
  let webGlRenderer;
  page.webGlRenderer = () => {
    if (webGlRenderer !== undefined) return webGlRenderer;
    webGlRenderer = null;
    const gl = document.createElement('canvas').getContext('webgl2');
    if (!gl) return webGlRenderer;
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    webGlRenderer = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
    return webGlRenderer;
  };
  // With no device named, the program will ask for the renderer. So it is asked now, while the
  // program's code compiles: just after this script has run, which starts the compiling.
  if (supported && !device) setTimeout(page.webGlRenderer);

  // Where the browser has its own base64 decoder, the program's WebAssembly is decoded at once
  // with it and compiled off the page's thread. emscripten's own way fetches the page's data:
  // address through the browser's network stack, which answers only after a round trip.
  if (typeof Uint8Array.fromBase64 === 'function') {
    Module.instantiateWasm = (imports, receive) => {
      const bytes = Uint8Array.fromBase64(wasmBinaryFile.slice(wasmBinaryFile.indexOf(',') + 1));
      WebAssembly.instantiate(bytes, imports)
        .then((result) => receive(result.instance, result.module), abort);
      return {};
    };
  }

  // The browser may take the canvas's WebGL context away (to free its GPU, or after a fault)
  // and give it back later with nothing made in it. The page keeps the context restorable. The
  // program draws nothing while it is lost and makes everything again once it is back
  // (browser_host.cpp counts contextRestorations). Meanwhile the status line says the view is
  // being restored; if it has not come back after a while, it asks for a reload. Once it is
  // back, the line shows again what the program said last before the loss, unless the program
  // has said something since.
  const kRestoreWaitMs = 3000;
  const kRestoring = 'The 3D view was lost and is being restored\u2026';
  const kNotRestored =
    'The browser has not restored the 3D view. Reload the page to start the program again.';
  let notRestored = 0;
  let saidBeforeLoss = '';
  page.contextRestorations = 0;
  const sayingLoss = () => [kRestoring, kNotRestored].includes(status.textContent);
  function sayWhileRunning(text) {
    if (page.running) say(text);
  }
  canvas.addEventListener('webglcontextlost', (event) => {
    event.preventDefault();
    if (!sayingLoss()) saidBeforeLoss = status.textContent;
    sayWhileRunning(kRestoring);
    clearTimeout(notRestored);
    notRestored = setTimeout(() => sayWhileRunning(kNotRestored), kRestoreWaitMs);
  });
  canvas.addEventListener('webglcontextrestored', () => {
    clearTimeout(notRestored);
    ++page.contextRestorations;
    if (sayingLoss()) say(saidBeforeLoss);
  });

  // A canvas keeps its first kind of context: there is no 2D context once WebGL draws it.
  page.takesPixels = () => {
    context = context || canvas.getContext('2d', { alpha: false });
    return context !== null;
  };
  // Puts the frame's RGBA bytes, in the program's memory, on the canvas where `rects` (x, y,
  // width, height each) say it changed.
  page.put = (bytes, width, height, rects) => {
    const pixels = new Uint8ClampedArray(bytes.buffer, bytes.byteOffset, bytes.length);
    const image = new ImageData(pixels, width, height);
    for (let i = 0; i < rects.length; i += 4)
      context.putImageData(image, 0, 0, rects[i], rects[i + 1], rects[i + 2], rects[i + 3]);
  };
  // Called for each frame presented, whether put on the canvas or drawn by WebGL.
  page.presented = () => {
    if (!page.shown) performance.mark('first-frame');
    page.shown = true;
    ++window.mousepicking.frames;
  };

  // The last frame stays on the canvas.
  Module.onExit = (code) => {
    page.running = false;
    page.pointer = null;
    endButton.disabled = true;
    status.dataset.exitCode = code;
    say(`The program has ended (exit code ${code}). Reload the page to start it again.`);
  };
  Module.onAbort = (reason) => {
    page.running = false;
    endButton.disabled = true;
    if (supported) say(`The program stopped: ${reason}`);
  };
  return page;
})();
