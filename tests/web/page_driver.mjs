// Opens the program's page in headless Chromium and answers one JSON command a line on stdin
// with one JSON line on stdout, for the web tests:
//
//   node page_driver.mjs PAGE.html --dpr 2 --viewport 1000x800 [--lacking webassembly|canvas]
//                        [--device opengl|software]  the page's ?device=, else none
//   <- {"ok":true}                                  once the page has shown its first frame
//                                                   (loaded, when the browser lacks something)
//   -> {"do":"move","x":300,"y":300}                 canvas CSS pixels from its top-left corner
//   <- {"ok":true}
//   -> {"do":"pixels","file":"/tmp/frame.rgba"}      the canvas's backing store, RGBA rows
//   <- {"ok":true,"width":600,"height":600}
//
// Commands: place {left, top}, resize {width, height}, move {x, y}, leave, key {key, down},
// pixels {file}, frames, status, waitEnded, canvas, title, renderer, loseContext,
// restoreContext. A failure answers
// {"ok":false,"error":"..."}. What the page logs goes to stderr.
import { writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';
import { chromiumPath, launch, pageUrl } from './browser.mjs';

const kTimeoutMs = 10000;

function options() {
  const { values, positionals } = parseArgs({
    allowPositionals: true,
    options: {
      dpr: { type: 'string', default: '1' },
      viewport: { type: 'string', default: '1000x800' },
      lacking: { type: 'string', default: '' },
      device: { type: 'string', default: '' },
    },
  });
  const [width, height] = values.viewport.split('x').map(Number);
  if (positionals.length !== 1 || !(width > 0 && height > 0) ||
      (values.lacking && !kTakenAway[values.lacking]))
    throw new Error('usage: page_driver.mjs PAGE.html [--dpr N] [--viewport WxH] ' +
                    '[--lacking webassembly|canvas] [--device NAME]');
  return { pagePath: positionals[0], lacking: values.lacking, device: values.device,
           deviceScaleFactor: Number(values.dpr), width, height };
}

// What a browser without one of the page's needs looks like to the page's scripts.
const kTakenAway = {
  webassembly: 'delete window.WebAssembly',
  canvas: 'HTMLCanvasElement.prototype.getContext = () => null',
};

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

// The program's loop runs once an animation frame, and the page puts a frame on the canvas
// only when it changed, so what came before has been drawn once a few animation frames pass.
const kSettleFrames = 3;

function settle(page) {
  return page.evaluate((count) => new Promise((resolve) => {
    const tick = () => (--count > 0 ? requestAnimationFrame(tick) : resolve());
    requestAnimationFrame(tick);
  }), kSettleFrames);
}

// A viewport corner outside the canvas, as far from it as the viewport allows.
async function pointOutside(page) {
  const box = await contentBox(page);
  const { width, height } = page.viewportSize();
  const corners = [[0, 0], [width - 1, 0], [0, height - 1], [width - 1, height - 1]];
  const outside = corners.filter(([x, y]) =>
    x < box.left || x >= box.left + box.width || y < box.top || y >= box.top + box.height);
  if (outside.length === 0) throw new Error('the canvas covers the whole viewport');
  return outside[0];
}

// The backing store's pixels, base64 in the page since a long array crosses slowly. They are
// copied onto a canvas of the driver's own, as a canvas drawn by WebGL has no 2D context.
function readPixels(page) {
  return page.$eval('#canvas', (canvas) => {
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const context = copy.getContext('2d');
    context.drawImage(canvas, 0, 0);
    const data = context.getImageData(0, 0, copy.width, copy.height).data;
    let binary = '';
    const chunk = 0x8000;
    for (let i = 0; i < data.length; i += chunk)
      binary += String.fromCharCode.apply(null, data.subarray(i, i + chunk));
    return { width: canvas.width, height: canvas.height, base64: btoa(binary) };
  });
}

const commands = {
  async place(page, { left, top }) {
    await page.$eval('#canvas', (canvas, [x, y]) => {
      Object.assign(canvas.style, {
        position: 'absolute', margin: '0', left: `${x}px`, top: `${y}px`,
      });
    }, [left, top]);
    await settle(page);
    return {};
  },
  async resize(page, { width, height }) {
    await page.$eval('#canvas', (canvas, [w, h]) => {
      Object.assign(canvas.style, { width: `${w}px`, height: `${h}px` });
    }, [width, height]);
    await page.waitForFunction(([w, h]) => {
      const canvas = document.getElementById('canvas');
      return canvas.width === w && canvas.height === h;
    }, [width, height], { timeout: kTimeoutMs });
    await settle(page);
    return {};
  },
  async move(page, { x, y }) {
    const box = await contentBox(page);
    await page.mouse.move(box.left + x, box.top + y);
    await settle(page);
    return {};
  },
  async leave(page) {
    const [x, y] = await pointOutside(page);
    await page.mouse.move(x, y);
    await settle(page);
    return {};
  },
  async key(page, { key, down }) {
    await (down ? page.keyboard.down(key) : page.keyboard.up(key));
    return {};
  },
  async pixels(page, { file }) {
    const { width, height, base64 } = await readPixels(page);
    writeFileSync(file, Buffer.from(base64, 'base64'));
    return { width, height };
  },
  async frames(page) {
    return { frames: await page.evaluate(() => window.mousepicking.frames) };
  },
  status(page) {
    return page.$eval('#status', (status) => ({
      text: status.textContent,
      exitCode: status.getAttribute('data-exit-code'),
    }));
  },
  async waitEnded(page) {
    await page.waitForSelector('#status[data-exit-code]', {
      state: 'attached',
      timeout: kTimeoutMs,
    });
    return commands.status(page);
  },
  async title(page) {
    return { title: await page.title() };
  },
  // Also which context draws the canvas, "webgl2" or "2d": asking for the one it has not
  // gives none.
  async canvas(page) {
    const box = await contentBox(page);
    const backing = await page.$eval('#canvas', (c) => ({
      width: c.width,
      height: c.height,
      context: c.getContext('webgl2') ? 'webgl2' : '2d',
    }));
    return { ...box, backingWidth: backing.width, backingHeight: backing.height,
             context: backing.context };
  },
  // The canvas's WebGL context taken away and given back through WEBGL_lose_context, as the
  // browser may do it. A lost context has no extensions, so the one that lost it restores it.
  async loseContext(page) {
    await page.$eval('#canvas', (canvas) => {
      canvas.loseContext = canvas.getContext('webgl2').getExtension('WEBGL_lose_context');
      canvas.loseContext.loseContext();
    });
    await settle(page);
    return {};
  },
  async restoreContext(page) {
    await page.$eval('#canvas', (canvas) => canvas.loseContext.restoreContext());
    await settle(page);
    return {};
  },
  // What WebGL 2 draws on in this browser, as the program's probe reads it.
  async renderer(page) {
    return {
      renderer: await page.evaluate(() => {
        const gl = document.createElement('canvas').getContext('webgl2');
        if (!gl) return '';
        const info = gl.getExtension('WEBGL_debug_renderer_info');
        return String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
      }),
    };
  },
};

function answer(reply) {
  process.stdout.write(JSON.stringify(reply) + '\n');
}

async function openPage(browser, pagePath, lacking, device) {
  const { page } = browser;
  page.on('console', (message) => console.error(`page ${message.type()}: ${message.text()}`));
  page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
  if (lacking) await page.addInitScript(kTakenAway[lacking]);
  await page.goto(pageUrl(pagePath) + (device ? `?device=${encodeURIComponent(device)}` : ''));
  if (lacking) return page;
  try {
    await page.waitForFunction(() => performance.getEntriesByName('first-frame').length > 0, null, {
      timeout: kTimeoutMs,
    });
  } catch {
    throw new Error(`no performance mark "first-frame" within ${kTimeoutMs} ms of loading`);
  }
  return page;
}

async function main() {
  const { pagePath, lacking, device, ...view } = options();
  const browser = await launch(chromiumPath(), view);
  try {
    const page = await openPage(browser, pagePath, lacking, device);
    answer({ ok: true });
    for await (const line of createInterface({ input: process.stdin })) {
      const command = JSON.parse(line);
      const run = commands[command.do];
      try {
        if (!run) throw new Error(`unknown command ${command.do}`);
        answer({ ok: true, ...(await run(page, command)) });
      } catch (error) {
        answer({ ok: false, error: `${command.do}: ${error.message.split('\n')[0]}` });
      }
    }
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error);  // before the answer, so that the log holds it when the test reads it
  answer({ ok: false, error: error.message.split('\n')[0] });
  process.exitCode = 1;
});
