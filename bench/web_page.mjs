// The browser build's page in headless Chromium, started afresh for each run. The page runs as
// opened (its own choice of device: software where SwiftShader draws WebGL, as here, or the
// run fails) and with ?device=opengl (WebGL 2), beside the same scene drawn by three.js
// (bench/web/three_scene.html). Runs of the three are interleaved. It measures the time from
// launching the browser to the page's first frame on the canvas (and to the start of the
// navigation, which the page cannot change), the time from the navigation to that frame, the
// frames presented per second over 3 s with the pointer moving, and how much the page
// downloads. The pages come from a server on the loopback, which three.js's modules need. It
// prints the median and range of each over the runs, and the ratios of the page's medians to
// three.js's.
//
//   node bench/web_page.mjs [--runs 9] [--page build-web/mousepicking.html]
//
// Needs the page (cmake --workflow --preset web) and tests/web's packages (install-deps.sh).
import { statSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { chromiumPath, chromiumVersion, launch, serve } from '../tests/web/browser.mjs';

const kRoot = fileURLToPath(new URL('..', import.meta.url));
const kFrameRateMs = 3000;
// The pointer circles sphere A's centre, crossing its outline, so that every frame differs.
const kCircle = { x: 300, y: 300, radius: 40, turnMs: 1000 };

function options() {
  const { values } = parseArgs({
    options: {
      runs: { type: 'string', default: '9' },
      page: { type: 'string', default: `${kRoot}build-web/mousepicking.html` },
    },
  });
  return { runs: Number(values.runs), pagePath: values.page };
}

async function movePointerFor(page, canvasBox, durationMs) {
  const start = Date.now();
  for (let now = start; now - start < durationMs; now = Date.now()) {
    const angle = (2 * Math.PI * (now - start)) / kCircle.turnMs;
    await page.mouse.move(canvasBox.x + kCircle.x + kCircle.radius * Math.cos(angle),
                          canvasBox.y + kCircle.y + kCircle.radius * Math.sin(angle));
  }
}

async function oneRun(executable, url, drawnBySoftware) {
  const launched = Date.now();
  const browser = await launch(executable, { width: 1000, height: 800, deviceScaleFactor: 1 });
  try {
    const { page } = browser;
    const bodies = [];
    // What the server sends; the page's worker comes from memory.
    page.on('response', (response) => {
      if (response.url().startsWith('http:'))
        bodies.push(response.body().then((body) => body.length));
    });
    await page.goto(url);
    await page.waitForFunction(() => performance.getEntriesByName('first-frame').length > 0);
    const firstFrame = await page.evaluate(() => {
      const mark = performance.getEntriesByName('first-frame')[0];
      return { navigation: performance.timeOrigin, sinceNavigation: mark.startTime,
               at: performance.timeOrigin + mark.startTime };
    });
    // Frames reach the canvas through its 2D context only from the software device; a canvas
    // drawn with WebGL has no 2D context to give.
    const software = await page.evaluate(
      () => document.getElementById('canvas').getContext('2d') !== null);
    if (software !== drawnBySoftware) throw new Error(`${url} is not drawn as expected`);
    const canvasBox = await page.locator('#canvas').boundingBox();
    const before = await page.evaluate(() => [window.mousepicking.frames, performance.now()]);
    await movePointerFor(page, canvasBox, kFrameRateMs);
    const after = await page.evaluate(() => [window.mousepicking.frames, performance.now()]);
    const sizes = await Promise.all(bodies);
    return {
      launchToFirstFrameMs: firstFrame.at - launched,
      launchToNavigationMs: firstFrame.navigation - launched,
      navigationToFirstFrameMs: firstFrame.sinceNavigation,
      framesPerSecond: ((after[0] - before[0]) * 1000) / (after[1] - before[1]),
      downloadBytes: sizes.reduce((a, b) => a + b, 0),
    };
  } finally {
    await browser.close();
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function summary(values, digits) {
  const f = (v) => v.toFixed(digits);
  return `${f(median(values))} (${f(Math.min(...values))} to ${f(Math.max(...values))})`;
}

async function main() {
  const { runs, pagePath } = options();
  statSync(pagePath);  // a missing page is reported before any browser starts
  const three = join(kRoot, 'tests/web/node_modules/three/build');
  statSync(three);
  const server = await serve({
    '/page/': [dirname(pagePath)],
    '/three/': [join(kRoot, 'bench/web'), three],
  });
  const { origin } = server;
  const page = `${origin}/page/${basename(pagePath)}`;
  const pages = [
    { name: 'this page, as opened', url: page, software: true },
    { name: 'this page, OpenGL', url: `${page}?device=opengl`, software: false },
    { name: 'three.js', url: `${origin}/three/three_scene.html`, software: false },
  ];
  const executable = chromiumPath();
  console.log(`${chromiumVersion(executable)} headless (${executable}); this page as opened ` +
              `(software device) and on OpenGL, and three.js, both on the browser's WebGL; ` +
              `${runs} runs each, interleaved; medians (range)`);
  const results = pages.map(() => []);
  try {
    for (let run = 0; run < runs; ++run) {
      for (const [i, page] of pages.entries())
        results[i].push(await oneRun(executable, page.url, page.software));
    }
  } finally {
    server.close();
  }
  const rows = [
    ['browser launch to first frame (ms)', 'launchToFirstFrameMs', 0],
    ['  of which launch to navigation (ms)', 'launchToNavigationMs', 0],
    ['navigation to first frame (ms)', 'navigationToFirstFrameMs', 0],
    ['frames per second, pointer moving', 'framesPerSecond', 1],
    ['page download (bytes)', 'downloadBytes', 0],
  ];
  const threeColumn = pages.length - 1;
  console.log(`${''.padEnd(38)}${pages.map((p) => p.name.padEnd(30)).join('')}` +
              pages.slice(0, threeColumn).map((p) => `${p.name} ÷ three.js`.padEnd(34)).join('')
                .trimEnd());
  for (const [name, key, digits] of rows) {
    const columns = results.map((r) => r.map((result) => result[key]));
    const ratios =
      columns.slice(0, threeColumn).map((c) => median(c) / median(columns[threeColumn]));
    console.log(`${name.padEnd(38)}${columns.map((c) => summary(c, digits).padEnd(30)).join('')}` +
                ratios.map((ratio) => ratio.toFixed(2).padEnd(34)).join('').trimEnd());
  }
}

main().catch((error) => {
  console.error(`web_page: ${error.message}`);
  process.exitCode = 1;
});
