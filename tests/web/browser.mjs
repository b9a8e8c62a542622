// The system's browsers, headless, as the web tests and the page benchmark start them: Chromium
// through playwright-core, Firefox over WebDriver BiDi through puppeteer-core. WebGL stays
// available (or is turned off), nothing is fetched behind the page's back, and each start gets
// a fresh profile. The web tests start one browser and open each case in a fresh page of its
// own (openBrowser); the benchmark starts Chromium afresh for each run (launch). Both may serve
// the pages from the loopback (serve).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { readFile, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import puppeteer from 'puppeteer-core';

const kQuietArgs = [
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
];

// $CHROMIUM (or $FIREFOX), else the program on PATH.
function executable(variable, names) {
  if (process.env[variable]) return process.env[variable];
  for (const name of names) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {}
  }
  throw new Error(`no ${names.join(' or ')} on PATH and ${variable} is not set ` +
                  '(scripts/install-deps.sh installs it)');
}

export function chromiumPath() { return executable('CHROMIUM', ['chromium']); }
export function firefoxPath() { return executable('FIREFOX', ['firefox-esr', 'firefox']); }

// "Chromium 156.0.8078.159", as the browser says it.
export function chromiumVersion(executable) {
  // Debian's launcher script complains on stderr about its own checks.
  const said = execFileSync(executable, ['--version'], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  return said.trim().split(' built')[0];
}

export function pageUrl(pagePath) {
  return pathToFileURL(pagePath).href;
}

const kTypes = { '.html': 'text/html', '.js': 'text/javascript' };

// Serves each prefix of the address from the first of its folders that has the file, on the
// loopback, and remembers every path asked of it.
export async function serve(folders) {
  const asked = [];
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    asked.push(path);
    const prefix = Object.keys(folders).find((p) => path.startsWith(p));
    for (const folder of prefix ? folders[prefix] : []) {
      const file = join(folder, path.slice(prefix.length));
      if (!file.startsWith(folder) || !(await stat(file).catch(() => null))?.isFile()) continue;
      const type = kTypes[extname(file)] ?? 'application/octet-stream';
      response.writeHead(200, { 'content-type': type });
      response.end(await readFile(file));
      return;
    }
    response.writeHead(404);
    response.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, asked, close: () => server.close() };
}

// A browser with a profile of its own and its one page. The viewport is in CSS pixels, each
// shown as deviceScaleFactor device pixels. close() removes the profile again.
export async function launch(executable, { width, height, deviceScaleFactor }) {
  const profile = mkdtempSync(join(tmpdir(), 'mousepicking-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: executable,
    headless: true,
    args: kQuietArgs,
    viewport: { width, height },
    deviceScaleFactor,
  });
  return {
    context,
    page: context.pages()[0] ?? (await context.newPage()),
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A page of one of the browsers below, the same to the tests whichever drives it. `view`:
// width and height of the viewport in CSS pixels, deviceScaleFactor, touch (a touch screen).
class Page {
  constructor(page, close) {
    this.page = page;
    this.close = close;
  }

  goto(url) { return this.page.goto(url); }
  evaluate(fn, arg) { return this.page.evaluate(fn, arg); }
  $eval(selector, fn, arg) { return this.page.$eval(selector, fn, arg); }
  title() { return this.page.title(); }
  mouseMove(x, y) { return this.page.mouse.move(x, y); }
  mouseClick(x, y) { return this.page.mouse.click(x, y); }
  keyDown(key) { return this.page.keyboard.down(key); }
  keyUp(key) { return this.page.keyboard.up(key); }
  // What the page logs, its uncaught exceptions among them.
  onLog(log) {
    this.page.on('console', (message) => log(`page ${message.type()}: ${message.text()}`));
    this.page.on('pageerror', (error) => log(`page error: ${error.message ?? error}`, true));
  }
}

class ChromiumPage extends Page {
  // One finger, through the DevTools protocol: playwright-core taps but does not drag.
  async touch(type, x, y) {
    this.cdp = this.cdp ?? (await this.page.context().newCDPSession(this.page));
    await this.cdp.send('Input.dispatchTouchEvent',
                        { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y }] });
  }
  touchStart(x, y) { return this.touch('touchStart', x, y); }
  touchMove(x, y) { return this.touch('touchMove', x, y); }
  touchEnd() { return this.touch('touchEnd'); }
  addInitScript(source) { return this.page.addInitScript(source); }
  waitFor(fn, arg, timeout) { return this.page.waitForFunction(fn, arg, { timeout }); }
  setViewport(width, height) { return this.page.setViewportSize({ width, height }); }
}

class FirefoxPage extends Page {
  touchStart(x, y) { return this.page.touchscreen.touchStart(x, y); }
  touchMove(x, y) { return this.page.touchscreen.touchMove(x, y); }
  touchEnd() { return this.page.touchscreen.touchEnd(); }
  addInitScript(source) { return this.page.evaluateOnNewDocument(source); }
  waitFor(fn, arg, timeout) { return this.page.waitForFunction(fn, { timeout }, arg); }
  setViewport(width, height) {
    return this.page.setViewport({ ...this.page.viewport(), width, height });
  }
}

async function openChromium({ webGl }) {
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [...kQuietArgs, ...(webGl ? [] : ['--disable-webgl'])],
  });
  return {
    version: `Chromium ${browser.version()}`,
    async newPage({ width, height, deviceScaleFactor, touch }) {
      const context = await browser.newContext({
        viewport: { width, height }, deviceScaleFactor, hasTouch: touch, isMobile: touch,
      });
      return new ChromiumPage(await context.newPage(), () => context.close());
    },
    close: () => browser.close(),
  };
}

// Firefox draws WebGL only with a display to load OpenGL from (an X server in DISPLAY), even
// when headless.
async function openFirefox({ webGl }) {
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: firefoxPath(),
    headless: true,
    extraPrefsFirefox: webGl ? {} : { 'webgl.disabled': true },
  });
  const [name, version] = (await browser.version()).split('/');
  return {
    version: `${name[0].toUpperCase()}${name.slice(1)} ${version}`,
    async newPage({ width, height, deviceScaleFactor, touch }) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({
        width, height, deviceScaleFactor, hasTouch: touch, isMobile: touch,
      });
      return new FirefoxPage(page, () => context.close());
    },
    close: () => browser.close(),
  };
}

// One browser for many pages: kind "chromium" or "firefox"; webGl false turns WebGL off.
export function openBrowser(kind, { webGl = true } = {}) {
  const open = { chromium: openChromium, firefox: openFirefox }[kind];
  if (!open) throw new Error(`no browser ${kind}: chromium or firefox`);
  return open({ webGl });
}
