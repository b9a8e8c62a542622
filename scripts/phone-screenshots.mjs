// Regenerates docs/phone.png and docs/phone-touch.png: the browser build's page in headless
// Chromium as a phone shows it (390 x 840 CSS pixels at three device pixels each, a touch
// screen), first untouched, then with a finger tapped on the large sphere, which shows yellow.
//   node scripts/phone-screenshots.mjs [page]     (default build-web/mousepicking.html)
// Needs tests/web's node packages (scripts/install-deps.sh) and the page
// (cmake --workflow --preset web).
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { openBrowser, pageUrl } from '../tests/web/browser.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const pagePath = resolve(process.argv[2] ?? join(root, 'build-web', 'mousepicking.html'));
const kPhone = { width: 390, height: 844, deviceScaleFactor: 3, touch: true };
// Past the first second, so that the overlay shows a frame rate.
const kSettleMs = 2000;

// The large sphere's centre is drawn at (W/2 + 3W/22, 3H/11) of the client area, which the
// canvas shows whole.
function largeSphereCentre(page) {
  return page.$eval('#canvas', (canvas) => {
    const box = canvas.getBoundingClientRect();
    return [box.left + box.width * (1 / 2 + 3 / 22), box.top + box.height * 3 / 11];
  });
}

async function main() {
  if (!existsSync(pagePath))
    throw new Error(`no page ${pagePath}: build it with cmake --workflow --preset web`);
  const browser = await openBrowser('chromium');
  try {
    const phone = await browser.newPage(kPhone);
    const page = phone.page;  // playwright-core's, for its touch screen
    await page.goto(pageUrl(pagePath));
    await page.waitForFunction(() => performance.getEntriesByName('first-frame').length > 0);
    await page.waitForTimeout(kSettleMs);
    await page.screenshot({ path: join(root, 'docs', 'phone.png') });
    const [x, y] = await largeSphereCentre(page);
    await page.touchscreen.tap(x, y);  // a finger lifted leaves the cursor where it was
    await page.waitForTimeout(kSettleMs);
    await page.screenshot({ path: join(root, 'docs', 'phone-touch.png') });
    await phone.close();
    console.log('saved docs/phone.png and docs/phone-touch.png');
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error.message);
  process.exitCode = 1;
});
