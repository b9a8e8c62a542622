// For the web tests: starts one headless browser and opens the program's page in it, a fresh
// page for each case. It reads one JSON command per line on stdin and answers each with one
// JSON line on stdout:
//
//   node page_driver.mjs --browser chromium|firefox [--webgl off]
//   <- {"ok":true,"browser":"Chromium 156.0.8078.159"}     once the browser runs
//   -> {"do":"open","page":"/x/mousepicking.html","width":1000,"height":800,"dpr":1,
//       "touch":false,"device":"opengl","lacking":"","served":false,"until":"frame"}
//   <- {"ok":true}              once the page has shown its first frame (until "frame"), or
//                               has loaded (until "loaded")
//   -> {"do":"move","x":300,"y":300}                 canvas CSS pixels from its top-left corner
//   <- {"ok":true}
//   -> {"do":"pixels","file":"/tmp/frame.rgba"}      the canvas's backing store, RGBA rows
//   <- {"ok":true,"width":600,"height":600}
//
// open: device, the page's ?device= (empty: none); lacking, "webassembly" or "canvas" taken
// away from the page's scripts; served, from a server on the loopback instead of the file.
// Commands on the page opened last: place {left, top}, resize {width, height},
// viewport {width, height}, move {x, y},
// leave, touch {x, y}, drag {x, y}, lift, press {selector, touch}, key {key, down},
// pixels {file}, frames, ticks {ms}, status, waitEnded, waitStatus {prefix}, canvas, layout,
// title, renderer, watched (what the page's own thread did), log, errors, requests,
// loseContext, restoreContext; close. A failure answers {"ok":false,"error":"..."}.
// What the pages log goes to stderr.
import { writeFileSync } from 'node:fs';
import { basename, dirname } from 'node:path';
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';
import { openBrowser, pageUrl, serve } from './browser.mjs';

const kTimeoutMs = 10000;

function options() {
  const { values } = parseArgs({
    options: {
      browser: { type: 'string', default: 'chromium' },
      webgl: { type: 'string', default: 'on' },
    },
  });
  if (!['on', 'off'].includes(values.webgl))
    throw new Error('usage: page_driver.mjs [--browser chromium|firefox] [--webgl on|off]');
  return { kind: values.browser, webGl: values.webgl === 'on' };
}

// What a browser without one of the page's needs looks like to the page's scripts.
const kTakenAway = {
  webassembly: 'delete window.WebAssembly',
  canvas: 'HTMLCanvasElement.prototype.getContext = () => null',
};

// What the page's own thread does, the driver's questions left out: the kind of context its
// canvas got, the WebGL contexts it asks for and when it first asks, when its WebAssembly has
// compiled, and how often it fetches.
const kWatched = `
  window.driver = { asking: false, canvasContext: null, webGlContexts: 0, webGlAskedMs: null,
                    compiledMs: null, fetches: 0 };
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, ...options) {
    if (!window.driver.asking && String(kind).startsWith('webgl')) {
      ++window.driver.webGlContexts;
      window.driver.webGlAskedMs = window.driver.webGlAskedMs ?? performance.now();
    }
    const context = getContext.call(this, kind, ...options);
    if (context && this.id === 'canvas') window.driver.canvasContext = kind;
    return context;
  };
  const instantiate = WebAssembly.instantiate;
  WebAssembly.instantiate = (...args) => instantiate(...args).then((result) => {
    window.driver.compiledMs = performance.now();
    return result;
  });
  const fetch = window.fetch;
  window.fetch = (...args) => {
    ++window.driver.fetches;
    return fetch(...args);
  };`;

// A page that stops answering fails the command instead of holding the driver.
function inTime(promise, what, ms = 2 * kTimeoutMs) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no answer from the page in ${ms} ms ` +
                                              `(${what})`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// The canvas's content box in the page's CSS pixels.
function contentBox(page) {
  return page.$eval('#canvas', (canvas) => {
    const box = canvas.getBoundingClientRect();
    const style = getComputedStyle(canvas);
    const left = box.left + canvas.clientLeft + parseFloat(style.paddingLeft);
    const top = box.top + canvas.clientTop + parseFloat(style.paddingTop);
    return { left, top, width: canvas.clientWidth, height: canvas.clientHeight };
  });
}

// The program's loop runs once per animation frame, and its callback runs before any requested
// later; the page puts a frame on the canvas only when it changed. So by the first animation
// frame what came before has been drawn, and the second leaves a frame to spare.
const kSettleFrames = 2;

function settle(page) {
  return page.evaluate((count) => new Promise((resolve) => {
    const tick = () => (--count > 0 ? requestAnimationFrame(tick) : resolve());
    requestAnimationFrame(tick);
  }), kSettleFrames);
}

// The canvas's content box, asked again only once the test has moved or resized the canvas.
function canvasBox(current) {
  current.box = current.box ?? contentBox(current.page);
  return current.box;
}

// A viewport corner outside the canvas, as far from it as the viewport allows.
async function pointOutside(session) {
  const box = await canvasBox(session);
  const { width, height } = session.view;
  const corners = [[0, 0], [width - 1, 0], [0, height - 1], [width - 1, height - 1]];
  const outside = corners.filter(([x, y]) =>
    x < box.left || x >= box.left + box.width || y < box.top || y >= box.top + box.height);
  if (outside.length === 0) throw new Error('the canvas covers the whole viewport');
  return outside[0];
}

// The backing store's pixels, as runs of equal pixels, since a long array crosses slowly and a
// frame is mostly its clear colour: [count, RGBA as one little-endian word, ...]. The runs go in
// one string, which crosses faster than an array. The pixels are first copied onto a canvas of
// the driver's own, since a canvas drawn by WebGL has no 2D context.
async function readPixels(page) {
  const { width, height, runs } = JSON.parse(await page.$eval('#canvas', (canvas) => {
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const context = copy.getContext('2d');
    context.drawImage(canvas, 0, 0);
    const data = context.getImageData(0, 0, copy.width, copy.height).data;
    const words = new Uint32Array(data.buffer, data.byteOffset, data.length / 4);
    const runs = [];
    for (let i = 0; i < words.length;) {
      let end = i + 1;
      while (end < words.length && words[end] === words[i]) ++end;
      runs.push(end - i, words[i]);
      i = end;
    }
    return JSON.stringify({ width: canvas.width, height: canvas.height, runs });
  }));
  const words = new Uint32Array(width * height);
  for (let i = 0, at = 0; i < runs.length; i += 2, at += runs[i - 2])
    words.fill(runs[i + 1], at, at + runs[i]);
  return { width, height, rgba: Buffer.from(words.buffer) };
}

function readStatus(page) {
  return page.$eval('#status', (status) => ({
    text: status.textContent,
    exitCode: status.getAttribute('data-exit-code'),
  }));
}

// The page opened last: the browser's page, its view, what it logged (and which of that were
// uncaught exceptions), and the server it came from.
let session = null;

async function closePage() {
  if (!session) return;
  const { page, served } = session;
  session = null;
  await inTime(page.close(), 'closing the page').catch(() => {});
  served?.close();
}

async function openPage(browser, command) {
  await closePage();
  const view = { width: command.width, height: command.height,
                 deviceScaleFactor: command.dpr, touch: command.touch };
  const page = await browser.newPage(view);
  const logged = [], uncaught = [];
  page.onLog((line, isUncaught) => {
    console.error(line);
    logged.push(line);
    if (isUncaught) uncaught.push(line);
  });
  session = { page, view, logged, uncaught, served: null, box: null };
  await page.addInitScript(kWatched);
  if (command.lacking) await page.addInitScript(kTakenAway[command.lacking]);
  let url = pageUrl(command.page);
  if (command.served) {
    session.served = await serve({ '/': [dirname(command.page)] });
    url = `${session.served.origin}/${basename(command.page)}`;
  }
  if (command.device) url += `?device=${encodeURIComponent(command.device)}`;
  await page.goto(url);
  if (command.until !== 'frame') return {};
  try {
    await page.waitFor(() => performance.getEntriesByName('first-frame').length > 0, null,
                       kTimeoutMs);
  } catch {
    throw new Error(`no performance mark "first-frame" within ${kTimeoutMs} ms of loading`);
  }
  return {};
}

// The mouse or a finger to (x, y) canvas CSS pixels from the canvas's top-left corner.
async function atCanvasPoint(current, action, x, y) {
  const box = await canvasBox(current);
  await current.page[action](box.left + x, box.top + y);
  await settle(current.page);
  return {};
}

// The centre of an element of the page, in its CSS pixels.
function centreOf(page, selector) {
  return page.$eval(selector, (element) => {
    const box = element.getBoundingClientRect();
    return [box.left + box.width / 2, box.top + box.height / 2];
  });
}

const commands = {
  async place(current, { left, top }) {
    const { page } = current;
    current.box = null;
    await page.$eval('#canvas', (canvas, [x, y]) => {
      Object.assign(canvas.style, {
        position: 'absolute', margin: '0', left: `${x}px`, top: `${y}px`,
      });
    }, [left, top]);
    await settle(page);
    return {};
  },
  async resize(current, { width, height }) {
    const { page } = current;
    current.box = null;
    await page.$eval('#canvas', (canvas, [w, h]) => {
      Object.assign(canvas.style, { width: `${w}px`, height: `${h}px` });
    }, [width, height]);
    await page.waitFor(([w, h]) => {
      const canvas = document.getElementById('canvas');
      return canvas.width === w && canvas.height === h;
    }, [width, height], kTimeoutMs);
    await settle(page);
    return {};
  },
  // The viewport resized, as a window or a phone turned: once the page has answered.
  async viewport(current, { width, height }) {
    current.box = null;
    Object.assign(current.view, { width, height });
    await current.page.setViewport(width, height);
    await settle(current.page);
    return {};
  },
  move(current, { x, y }) { return atCanvasPoint(current, 'mouseMove', x, y); },
  async leave(current) {
    const [x, y] = await pointOutside(current);
    await current.page.mouseMove(x, y);
    await settle(current.page);
    return {};
  },
  // One finger: put down at, dragged to, lifted; at canvas CSS pixels.
  touch(current, { x, y }) { return atCanvasPoint(current, 'touchStart', x, y); },
  drag(current, { x, y }) { return atCanvasPoint(current, 'touchMove', x, y); },
  async lift({ page }) {
    await page.touchEnd();
    await settle(page);
    return {};
  },
  // A click with the mouse or a tap of a finger at the element's centre.
  async press({ page }, { selector, touch }) {
    const [x, y] = await centreOf(page, selector);
    if (touch) {
      await page.touchStart(x, y);
      await page.touchEnd();
    } else {
      await page.mouseClick(x, y);
    }
    return {};
  },
  async key({ page }, { key, down }) {
    await (down ? page.keyDown(key) : page.keyUp(key));
    return {};
  },
  async pixels({ page }, { file }) {
    const { width, height, rgba } = await readPixels(page);
    writeFileSync(file, rgba);
    return { width, height };
  },
  async frames({ page }) {
    return { frames: await page.evaluate(() => window.mousepicking.frames) };
  },
  // The animation frames the browser runs in the time (none on a page whose thread is held),
  // and the frames the program presented from the first of them to the last.
  ticks({ page }, { ms }) {
    return page.evaluate((duration) => new Promise((resolve) => {
      let ticks = 0, first = 0;
      const start = performance.now();
      const tick = (now) => {
        if (++ticks === 1) first = window.mousepicking.frames;
        if (now - start < duration) requestAnimationFrame(tick);
        else resolve({ ticks, presented: window.mousepicking.frames - first });
      };
      requestAnimationFrame(tick);
    }), ms);
  },
  status({ page }) { return readStatus(page); },
  async waitEnded({ page }) {
    await page.waitFor(() => document.getElementById('status').hasAttribute('data-exit-code'),
                       null, kTimeoutMs);
    return readStatus(page);
  },
  async waitStatus({ page }, { prefix }) {
    await page.waitFor((start) => document.getElementById('status').textContent.startsWith(start),
                       prefix, kTimeoutMs);
    return readStatus(page);
  },
  async title({ page }) {
    return { title: await page.title() };
  },
  // Also which context draws the canvas, "webgl2" or "2d"; empty while it has none.
  async canvas(current) {
    const box = await canvasBox(current);
    const backing = await current.page.$eval('#canvas', (c) => (
      { width: c.width, height: c.height, context: window.driver.canvasContext ?? '' }));
    return { ...box, backingWidth: backing.width, backingHeight: backing.height,
             context: backing.context };
  },
  // How the page lies in the viewport: the document's size and the viewport's (without
  // scroll bars), how far it is scrolled, and the right and bottom edges of what it shows.
  async layout({ page }) {
    return page.evaluate(() => {
      const root = document.documentElement;
      let right = 0, bottom = 0;
      for (const element of document.querySelectorAll('canvas, p, button')) {
        const box = element.getBoundingClientRect();
        right = Math.max(right, box.right);
        bottom = Math.max(bottom, box.bottom);
      }
      return { documentWidth: root.scrollWidth, documentHeight: root.scrollHeight,
               viewportWidth: root.clientWidth, viewportHeight: root.clientHeight,
               scrollX, scrollY, right, bottom };
    });
  },
  // What WebGL 2 draws on in this browser, as the program's probe reads it.
  async renderer({ page }) {
    return {
      renderer: await page.evaluate(() => {
        window.driver.asking = true;
        const gl = document.createElement('canvas').getContext('webgl2');
        window.driver.asking = false;
        if (!gl) return '';
        const info = gl.getExtension('WEBGL_debug_renderer_info');
        return String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
      }),
    };
  },
  async watched({ page }) {
    return page.evaluate(() => {
      const { webGlContexts, webGlAskedMs, compiledMs, fetches } = window.driver;
      return { webGlContexts, webGlAskedMs, compiledMs, fetches };
    });
  },
  log(current) { return { log: current.logged.join('\n') }; },
  errors(current) { return { errors: current.uncaught.join('\n') }; },
  // The paths the server was asked for, one a line.
  requests(current) {
    if (!current.served) throw new Error('the page was not served');
    return { paths: current.served.asked.join('\n') };
  },
  // Takes the canvas's WebGL context away and gives it back through WEBGL_lose_context, as the
  // browser may. A lost context has no extensions, so the extension object that lost it
  // restores it.
  async loseContext({ page }) {
    await page.$eval('#canvas', (canvas) => {
      window.driver.asking = true;
      const gl = canvas.getContext('webgl2');
      window.driver.asking = false;
      canvas.loseContext = gl && gl.getExtension('WEBGL_lose_context');
      if (!canvas.loseContext) throw new Error('the canvas has no WEBGL_lose_context');
      canvas.loseContext.loseContext();
    });
    await settle(page);
    return {};
  },
  async restoreContext({ page }) {
    await page.$eval('#canvas', (canvas) => canvas.loseContext.restoreContext());
    await settle(page);
    return {};
  },
};

function answer(reply) {
  process.stdout.write(JSON.stringify(reply) + '\n');
}

async function run(browser, command) {
  if (command.do === 'open') return openPage(browser, command);
  if (command.do === 'close') return closePage().then(() => ({}));
  const run = commands[command.do];
  if (!run) throw new Error(`unknown command ${command.do}`);
  if (!session) throw new Error('no page is open');
  return run(session, command);
}

async function main() {
  const { kind, webGl } = options();
  const browser = await openBrowser(kind, { webGl });
  try {
    answer({ ok: true, browser: browser.version });
    for await (const line of createInterface({ input: process.stdin })) {
      const command = JSON.parse(line);
      try {
        answer({ ok: true, ...(await inTime(run(browser, command), command.do)) });
      } catch (error) {
        answer({ ok: false, error: `${command.do}: ${error.message.split('\n')[0]}` });
      }
    }
  } finally {
    await closePage();
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error);  // before the answer, so that the log holds it when the test reads it
  answer({ ok: false, error: error.message.split('\n')[0] });
  process.exitCode = 1;
});
