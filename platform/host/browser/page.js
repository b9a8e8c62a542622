// The page's side of the browser host: the canvas, a queue of its events that the program
// takes when it polls, where the pointer is, the frames put on the canvas, and the end.
Module.page = (() => {
  const MOUSE_MOVE = 1, KEY_DOWN = 2, KEY_UP = 3, RESIZED = 4;  // PageEvent in browser_host.cpp
  const canvas = document.getElementById('canvas');
  const status = document.getElementById('status');
  let context = null;  // the canvas's 2D context, once the program puts pixels on it
  // The page has said what the browser lacks (page.html): the program does not start.
  const supported = status.dataset.unsupported === undefined;
  if (!supported) Module.noInitialRun = true;
  const page = { canvas, events: [], pointer: null, running: true, shown: false };
  window.mousepicking = { frames: 0 };  // frames presented, one an animation frame at most
  // ?device=opengl (or software) takes that device, as MOUSEPICKING_DEVICE does on the desktop.
  const device = new URLSearchParams(location.search).get('device');
  if (device) {
    Module.preRun = Module.preRun || [];
    Module.preRun.push(() => { ENV.MOUSEPICKING_DEVICE = device; });
  }

  function say(text) { status.textContent = text; }

  // Client pixels under a pointer: from the corner of the canvas's content, in its backing
  // store's pixels, wherever the canvas sits and whatever the zoom or the device pixel ratio.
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

  // The canvas's size in the page and its backing store's, together.
  function setSize(width, height) {
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    canvas.width = width;
    canvas.height = height;
  }

  canvas.addEventListener('pointermove', (event) => {
    if (!page.running) return;
    const point = clientPoint(event);
    page.pointer = point;
    page.events.push([MOUSE_MOVE, point.x, point.y]);
  });
  canvas.addEventListener('pointerleave', () => { page.pointer = null; });
  document.addEventListener('keydown', (event) => {
    if (page.running) page.events.push([KEY_DOWN, event.keyCode, event.repeat ? 1 : 0]);
  });
  document.addEventListener('keyup', (event) => {
    if (page.running) page.events.push([KEY_UP, event.keyCode, 0]);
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
    setSize(width, height);
    say('');
  };
  page.setSize = (width, height) => {
    if (width === canvas.width && height === canvas.height) return;
    setSize(width, height);
    page.events.push([RESIZED, width, height]);
  };
  page.show = (shown) => { canvas.style.visibility = shown ? 'visible' : 'hidden'; };

  // The renderer WebGL 2 would draw on, from a context of a canvas of its own, lost again at
  // once; null without WebGL 2.
  let webGlRenderer;
  page.webGlRenderer = () => {
    if (webGlRenderer !== undefined) return webGlRenderer;
    webGlRenderer = null;
    const gl = document.createElement('canvas').getContext('webgl2');
    if (!gl) return webGlRenderer;
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    webGlRenderer = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
    const context = gl.getExtension('WEBGL_lose_context');
    if (context) context.loseContext();
    return webGlRenderer;
  };
  // Where the program will ask (no device named), asked while its code compiles.
  if (supported && !device) queueMicrotask(page.webGlRenderer);

  // The browser may take the canvas's WebGL context away (to free its GPU, or after a fault)
  // and give it back later without anything made in it. The page keeps it restorable; the
  // program draws nothing while it is lost and makes everything again once it is back
  // (browser_host.cpp counts contextRestorations). The status line says so meanwhile, and
  // says when it has not come back after a while.
  const kRestoreWaitMs = 3000;
  const kRestoring = 'The 3D view was lost and is being restored\u2026';
  const kNotRestored =
    'The browser has not restored the 3D view. Reload the page to start the program again.';
  let notRestored = 0;
  page.contextRestorations = 0;
  function sayWhileRunning(text) {
    if (page.running) say(text);
  }
  canvas.addEventListener('webglcontextlost', (event) => {
    event.preventDefault();
    sayWhileRunning(kRestoring);
    clearTimeout(notRestored);
    notRestored = setTimeout(() => sayWhileRunning(kNotRestored), kRestoreWaitMs);
  });
  canvas.addEventListener('webglcontextrestored', () => {
    clearTimeout(notRestored);
    ++page.contextRestorations;
    if (status.textContent === kRestoring || status.textContent === kNotRestored) say('');
  });

  // A canvas has one kind of context for good: none once WebGL draws it.
  page.takesPixels = () => {
    context = context || canvas.getContext('2d', { alpha: false });
    return context !== null;
  };
  // The frame's RGBA bytes in the program's memory, shown where `rects` (x, y, width, height
  // each) say it changed.
  page.put = (bytes, width, height, rects) => {
    const pixels = new Uint8ClampedArray(bytes.buffer, bytes.byteOffset, bytes.length);
    const image = new ImageData(pixels, width, height);
    for (let i = 0; i < rects.length; i += 4)
      context.putImageData(image, 0, 0, rects[i], rects[i + 1], rects[i + 2], rects[i + 3]);
    page.presented();
  };
  // A frame is on the canvas, put there or drawn by WebGL.
  page.presented = () => {
    if (!page.shown) performance.mark('first-frame');
    page.shown = true;
  };

  // The last frame stays on the canvas.
  Module.onExit = (code) => {
    page.running = false;
    page.pointer = null;
    status.dataset.exitCode = code;
    say(`The program has ended (exit code ${code}). Reload the page to start it again.`);
  };
  // exit() unwinds the program by throwing; after a yield nothing of the program is there to
  // catch it.
  window.addEventListener('unhandledrejection', (event) => {
    if (event.reason instanceof ExitStatus) event.preventDefault();
  });
  window.addEventListener('error', (event) => {
    if (event.error instanceof ExitStatus) event.preventDefault();
  });
  Module.onAbort = (reason) => {
    page.running = false;
    if (supported) say(`The program stopped: ${reason}`);
  };
  return page;
})();
