// Headless Chromium from the system, as the web tests and the page benchmark start it: WebGL
// left possible, nothing fetched behind the page's back, a fresh profile each time.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const kQuietArgs = [
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
];

// $CHROMIUM, or chromium on PATH.
export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error('no chromium on PATH and CHROMIUM is not set ' +
                    '(scripts/install-deps.sh installs it)');
  }
}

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

// A browser with a profile of its own and its one page, whose viewport is CSS pixels shown at
// deviceScaleFactor device pixels each; the profile is removed again by close().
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
