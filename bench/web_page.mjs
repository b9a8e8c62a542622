// The browser build's page in headless Chromium, started afresh each run: the time from
// launching the browser to the page's first frame on the canvas, from the navigation to it,
// the frames put on the canvas per second over 3 s with the pointer moving, and how much the
// page downloads. Prints the median and the range of each over the runs.
//
//   node bench/web_page.mjs [--runs 9] [--page build-web/mousepicking.html]
//
// Needs the page (cmake --workflow --preset web) and tests/web's package (install-deps.sh).
import { statSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { chromiumPath, chromiumVersion, launch, pageUrl } from '../tests/web/browser.mjs';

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

async function oneRun(executable, pagePath) {
  const launched = Date.now();
  const browser = await launch(executable, { width: 1000, height: 800, deviceScaleFactor: 1 });
  try {
    const { page } = browser;
    const bodies = [];
    page.on('response', (response) => bodies.push(response.body().then((body) => body.length)));
    await page.goto(pageUrl(pagePath));
    await page.waitForFunction(() => performance.getEntriesByName('first-frame').length > 0);
    const firstFrame = await page.evaluate(() => {
      const mark = performance.getEntriesByName('first-frame')[0];
      return { sinceNavigation: mark.startTime, at: performance.timeOrigin + mark.startTime };
    });
    // Frames reach the canvas through its 2D context only from the software device; a canvas
    // drawn with WebGL would have no 2D context to give.
    const software = await page.evaluate(
      () => document.getElementById('canvas').getContext('2d') !== null);
    if (!software) throw new Error('the canvas is not drawn by the software device');
    const canvasBox = await page.locator('#canvas').boundingBox();
    const before = await page.evaluate(() => [window.mousepicking.frames, performance.now()]);
    await movePointerFor(page, canvasBox, kFrameRateMs);
    const after = await page.evaluate(() => [window.mousepicking.frames, performance.now()]);
    const sizes = await Promise.all(bodies);
    return {
      launchToFirstFrameMs: firstFrame.at - launched,
      navigationToFirstFrameMs: firstFrame.sinceNavigation,
      framesPerSecond: ((after[0] - before[0]) * 1000) / (after[1] - before[1]),
      downloadBytes: sizes.length > 0 ? sizes.reduce((a, b) => a + b, 0) : statSync(pagePath).size,
    };
  } finally {
    await browser.close();
  }
}

function summary(values, digits) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  const median = sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  const f = (v) => v.toFixed(digits);
  return `median ${f(median)}, range ${f(sorted[0])} to ${f(sorted[sorted.length - 1])}`;
}

async function main() {
  const { runs, pagePath } = options();
  statSync(pagePath);  // a missing page is said before any browser starts
  const executable = chromiumPath();
  console.log(`${chromiumVersion(executable)} headless (${executable}), device software, ` +
              `${pagePath}, ${runs} runs`);
  const results = [];
  for (let run = 0; run < runs; ++run) results.push(await oneRun(executable, pagePath));
  const column = (key) => results.map((result) => result[key]);
  const rows = [
    ['browser launch to first frame (ms)', 'launchToFirstFrameMs', 0],
    ['navigation to first frame (ms)', 'navigationToFirstFrameMs', 0],
    ['frames per second, pointer moving', 'framesPerSecond', 1],
    ['page download (bytes)', 'downloadBytes', 0],
  ];
  for (const [name, key, digits] of rows)
    console.log(`${(name + ':').padEnd(37)}${summary(column(key), digits)}`);
}

main().catch((error) => {
  console.error(`web_page: ${error.message}`);
  process.exitCode = 1;
});
