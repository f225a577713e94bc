// SPDX-License-Identifier: Apache-2.0
// The preview page in a real browser: Debian's chromium, headless, driven through the DevTools
// protocol by puppeteer-core. Starts `radialwarp-render --serve`, moves a slider and types a value,
// reads the displayed pixels back and compares them with the command's own renders; toggles a view
// and an overlay; zooms; copies the scene text and renders it with --scene; downloads an ST map;
// prints how long a 1024x1024 view takes to update (a figure, never a failure); takes the
// screenshots docs/preview.md shows (the suite keeps them in the build folder; the
// preview-screenshots target writes them into docs/preview/). No step has a time limit of its
// own: a wait lasts until what it waits for happens, and ctest's timeout ends a test that hangs.
//
// node preview_browser_test.mjs RADIALWARP_RENDER WORK_FOLDER SCREENSHOT_FOLDER
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const [command, work, screenshots] = process.argv.slice(2);
if (!command || !work || !screenshots) {
  console.error('usage: node preview_browser_test.mjs RADIALWARP_RENDER WORK_FOLDER SCREENSHOTS');
  process.exit(2);
}
fs.mkdirSync(work, { recursive: true });
fs.mkdirSync(screenshots, { recursive: true });

/// chromium as found on PATH, or RADIALWARP_CHROMIUM.
function findChromium() {
  if (process.env.RADIALWARP_CHROMIUM) return process.env.RADIALWARP_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {}
    }
  }
  throw new Error('no chromium on PATH (set RADIALWARP_CHROMIUM)');
}

let passed = 0;
let failed = 0;
function check(name, ok, detail) {
  if (ok) {
    passed += 1;
    console.log('ok: ' + name);
  } else {
    failed += 1;
    console.log('FAILED: ' + name + (detail === undefined ? '' : ': ' + detail));
  }
}

/// Renders with the command itself; returns the file's bytes.
function commandRender(args, file) {
  const out = path.join(work, file);
  execFileSync(command, [...args, '--quiet', '-o', out]);
  return fs.readFileSync(out);
}

function startServer(args) {
  return new Promise((resolve, reject) => {
    const server = spawn(command, ['--serve', '--port', '0', ...args],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const m = /serving (http:\/\/\S+)\n/.exec(text);
      if (m) resolve({ server, url: m[1] });
    });
    server.on('exit', (code) => reject(new Error('the server exited with ' + code)));
  });
}

async function waitDrawn(page, before) {
  await page.waitForFunction((n) => window.radialwarpPreview.drawn > n, { timeout: 0 }, before);
}
/// Waits until the page has no image in flight: the last change is drawn.
async function waitSettled(page) {
  await page.waitForFunction(() => !window.radialwarpPreview.busy, { timeout: 0 });
}
const drawnCount = (page) => page.evaluate(() => window.radialwarpPreview.drawn);

/// Compares the view canvas (its rectangle sx, sy, w, h) with a PNG the command wrote, decoded
/// by the browser the same way the page decodes the server's (no colour conversion); its
/// rectangle at ix, iy. Returns the number of differing channel values and the largest difference.
async function compareWithPng(page, png, rect) {
  return page.evaluate(async (b64, r) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
      { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const c = document.createElement('canvas');
    c.width = r.w; c.height = r.h;
    const ctx = c.getContext('2d', { willReadFrequently: true });
    ctx.drawImage(bitmap, r.ix, r.iy, r.w, r.h, 0, 0, r.w, r.h);
    const want = ctx.getImageData(0, 0, r.w, r.h).data;
    const view = document.getElementById('view').getContext('2d', { willReadFrequently: true });
    const got = view.getImageData(r.sx, r.sy, r.w, r.h).data;
    let differing = 0;
    let largest = 0;
    for (let i = 0; i < want.length; ++i) {
      if ((i & 3) === 3) continue;
      const d = Math.abs(want[i] - got[i]);
      if (d) { differing += 1; largest = Math.max(largest, d); }
    }
    return { differing, largest };
  }, png.toString('base64'), rect);
}

/// Compares the view canvas's red, green and blue with the alpha of a PNG the command wrote (the
/// alpha view shows alpha as grey). Returns the number of differing values and how many distinct
/// alphas the PNG holds.
async function compareWithAlpha(page, png, w, h) {
  return page.evaluate(async (b64, w, h) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
      { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const c = document.createElement('canvas');
    c.width = w; c.height = h;
    const ctx = c.getContext('2d', { willReadFrequently: true });
    ctx.drawImage(bitmap, 0, 0);
    const want = ctx.getImageData(0, 0, w, h).data;
    const view = document.getElementById('view').getContext('2d', { willReadFrequently: true });
    const got = view.getImageData(0, 0, w, h).data;
    let differing = 0;
    const alphas = new Set();
    for (let i = 0; i < want.length; i += 4) {
      alphas.add(want[i + 3]);
      for (let k = 0; k < 3; ++k) if (got[i + k] !== want[i + 3]) differing += 1;
    }
    return { differing, alphas: alphas.size };
  }, png.toString('base64'), w, h);
}

/// An 8-bit RGBA PNG whose pixel (x, y) is pixel(x, y), four codes.
function rgbaPng(width, height, pixel) {
  const chunk = (kind, body) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(body.length);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(zlib.crc32(Buffer.concat([Buffer.from(kind), body])));
    return Buffer.concat([head, Buffer.from(kind), body, tail]);
  };
  const raw = Buffer.alloc(height * (1 + 4 * width));
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x)
      Buffer.from(pixel(x, y)).copy(raw, y * (1 + 4 * width) + 1 + 4 * x);
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

/// A screenshot of the page into the screenshot folder, without the render time the status line
/// shows (it differs each run), so the files change only when the page does.
async function screenshot(page, name) {
  // The texts follow the image after a short delay, and a copy button says "copied" for a while.
  await page.waitForFunction(() => {
    const value = document.getElementById('first-order').value;
    return document.getElementById('setattr-text').textContent
      .includes('setAttr warp.first_order ' + value + ';') &&
      [...document.querySelectorAll('#texts button')].every((b) => b.textContent === 'copy');
  }, { timeout: 0 });
  await page.evaluate(() => { document.getElementById('status').textContent = ''; });
  await page.screenshot({ path: path.join(screenshots, name) });
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const { server, url } = await startServer([]);
const userData = fs.mkdtempSync(path.join(os.tmpdir(), 'radialwarp-chromium-'));
const downloads = path.join(work, 'downloads');
fs.rmSync(downloads, { recursive: true, force: true });
fs.mkdirSync(downloads, { recursive: true });
const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--hide-scrollbars', '--force-color-profile=srgb'];
if (process.getuid?.() === 0) args.push('--no-sandbox'); // chromium refuses to start as root without
const browser = await puppeteer.launch({
  executablePath: findChromium(), headless: true, userDataDir: userData, args,
  defaultViewport: { width: 320 + 1024, height: 1024, deviceScaleFactor: 1 },
});
try {
  await browser.defaultBrowserContext().overridePermissions(url.replace(/\/$/, ''),
    ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  const page = await browser.newPage();
  page.setDefaultTimeout(0);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  // Opened without a display: the view is the command's own image (the page's default is the
  // colour config's default display, checked below).
  await page.goto(url + '?display=', { waitUntil: 'load' });
  await waitDrawn(page, 0);
  const viewSize = await page.evaluate(() => {
    const c = document.getElementById('view');
    return [c.width, c.height];
  });
  check('the view is 1024x1024 device pixels', viewSize[0] === 1024 && viewSize[1] === 1024,
    viewSize.join('x'));

  // A slider moved by the keyboard, a value typed.
  let n = await drawnCount(page);
  await page.focus('#first-order-slider');
  for (let i = 0; i < 5; ++i) await page.keyboard.press('ArrowRight');
  await waitDrawn(page, n);
  n = await drawnCount(page);
  await page.click('#second-order', { clickCount: 3 });
  await page.keyboard.type('-0.3125');
  await waitDrawn(page, n);
  await waitSettled(page);
  const a = await page.$eval('#first-order', (e) => e.value);
  const b = await page.$eval('#second-order', (e) => e.value);
  check('the slider moved first_order by five steps', a === '0.505', a);
  check('the typed second_order is kept as typed', b === '-0.3125', b);
  const settings = ['--first-order', a, '--second-order', b, '--size', '1024x1024'];
  const warped = commandRender(settings, 'warped.png');
  const full = { sx: 0, sy: 0, ix: 0, iy: 0, w: 1024, h: 1024 };
  let diff = await compareWithPng(page, warped, full);
  check('the displayed pixels are the command\'s render of the same settings',
    diff.differing === 0, JSON.stringify(diff));

  // The update time of the 1024x1024 view: one change at a time, each waited for.
  await page.evaluate(() => { window.radialwarpPreview.timings = []; });
  await page.focus('#first-order-slider');
  for (let i = 0; i < 25; ++i) {
    n = await drawnCount(page);
    await page.keyboard.press(i % 2 ? 'ArrowLeft' : 'ArrowRight');
    await waitDrawn(page, n);
  }
  const timings = await page.evaluate(() => window.radialwarpPreview.timings);
  const stages = await page.evaluate(() => window.radialwarpPreview.stages.slice(-25));
  const load = os.loadavg().map((x) => x.toFixed(2)).join(' ');
  console.log('update time of a 1024x1024 view: median ' + median(timings).toFixed(1) +
    ' ms over ' + timings.length + ' changes (min ' + Math.min(...timings).toFixed(1) + ', max ' +
    Math.max(...timings).toFixed(1) + '); load average ' + load);
  const part = (key) => median(stages.map((x) => x[key])).toFixed(1);
  console.log('... medians of its parts: the server prepares the render in ' + part('prepare') +
    ' ms (its networks kept: values set), its answer begins at ' + part('answered') +
    ' ms, the last of its pixels (rendered and sent band by band) is here at ' +
    part('received') + ' ms');
  // The figure depends on the machine and its load: it is printed, never checked. That every
  // change was drawn is.
  check('each of the 25 changes drew the view once', timings.length === 25, timings.length);

  // A drag: many changes at once; each newer one cancels the image in flight.
  n = await drawnCount(page);
  await page.evaluate(() => {
    const slider = document.getElementById('first-order-slider');
    for (let i = 0; i < 30; ++i) {
      slider.value = String(0.3 + i * 0.005);
      slider.dispatchEvent(new Event('input', { bubbles: true }));
    }
  });
  await waitDrawn(page, n);
  await waitSettled(page);
  const afterDrag = await page.evaluate(() => ({ drawn: window.radialwarpPreview.drawn,
    value: document.getElementById('first-order').value }));
  check('a drag of 30 changes draws only the last ones', afterDrag.drawn - n <= 3,
    afterDrag.drawn - n);
  diff = await compareWithPng(page,
    commandRender(['--first-order', afterDrag.value, '--second-order', b, '--size', '1024x1024'],
      'dragged.png'), full);
  check('after the drag the view shows the last setting', diff.differing === 0,
    JSON.stringify(diff));
  // A slider held by the pointer: each change shows a quarter-resolution image first, then the
  // full one; once let go, the view is the command's render of where it stopped.
  const box = await page.$eval('#first-order-slider', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };
  });
  await page.evaluate(() => { window.radialwarpPreview.sizes = []; });
  n = await drawnCount(page);
  await page.mouse.move(box.x + 0.3 * box.w, box.y + box.h / 2);
  await page.mouse.down();
  await waitDrawn(page, n);
  const held = await page.evaluate(() => window.radialwarpPreview.sizes.slice());
  check('a held slider shows a quarter-resolution image first, then the full one',
    held.length === 2 && held[0] === '256x256' && held[1] === '1024x1024', held.join(', '));
  n = await drawnCount(page);
  await page.mouse.move(box.x + 0.35 * box.w, box.y + box.h / 2, { steps: 4 });
  await page.mouse.up();
  await waitDrawn(page, n);
  await waitSettled(page);
  const dragged = await page.evaluate(() => ({ sizes: window.radialwarpPreview.sizes.slice(),
    value: document.getElementById('first-order').value }));
  diff = await compareWithPng(page, commandRender(['--first-order', dragged.value,
    '--second-order', b, '--size', '1024x1024'], 'held.png'), full);
  check('... and, let go, the full image of where it stopped, the command\'s render',
    dragged.sizes[dragged.sizes.length - 1] === '1024x1024' && diff.differing === 0,
    JSON.stringify(diff) + ' ' + dragged.sizes.join(', '));
  // Back to where the drag before left it, for the overlays' checks below.
  n = await drawnCount(page);
  await page.click('#first-order', { clickCount: 3 });
  await page.keyboard.type(afterDrag.value);
  await waitDrawn(page, n);
  await waitSettled(page);
  n = await drawnCount(page);
  await page.focus('#first-order-slider');
  for (let i = 0; i < 5; ++i) await page.keyboard.press('ArrowRight');
  await waitDrawn(page, n);
  await waitSettled(page);
  const settled = await page.$eval('#first-order', (e) => e.value);
  const finalSettings = ['--first-order', settled, '--second-order', b, '--size', '1024x1024'];
  const finalWarped = commandRender(finalSettings, 'final.png');

  // The overlay of grid lines through the warp lies on the checker's own lines.
  await page.click('#grid');
  await page.click('#circle');
  const overlay = await page.evaluate(() => {
    const o = document.getElementById('overlay').getContext('2d').getImageData(0, 0, 1024, 1024)
      .data;
    const v = document.getElementById('view').getContext('2d').getImageData(0, 0, 1024, 1024).data;
    let grid = 0, onLines = 0, circle = 0;
    for (let i = 0; i < o.length; i += 4) {
      if (o[i + 3] === 0) continue;
      if (o[i] === 0) {
        grid += 1;
        if (Math.abs(v[i] - 89) <= 1 && Math.abs(v[i + 1] - 89) <= 1) onLines += 1;
      } else {
        circle += 1;
      }
    }
    return { grid, onLines, circle };
  });
  check('the grid overlay is drawn', overlay.grid > 5000, JSON.stringify(overlay));
  check('the grid overlay lies on the checker\'s warped lines', overlay.onLines >= 0.97 * overlay.grid,
    JSON.stringify(overlay));
  check('the unit circle overlay is drawn', overlay.circle > 1000, JSON.stringify(overlay));
  await screenshot(page, 'preview-overlays.png');
  await page.click('#grid');
  await page.click('#circle');

  // The split view: the warped image left of the wipe, the original right of it.
  n = await drawnCount(page);
  await page.click('input[name=view][value=split]');
  await waitDrawn(page, n);
  const original = commandRender([...finalSettings, '--work', 'off'], 'original.png');
  const left = await compareWithPng(page, finalWarped, { sx: 0, sy: 0, ix: 0, iy: 0, w: 512, h: 1024 });
  const right = await compareWithPng(page, original,
    { sx: 512, sy: 0, ix: 512, iy: 0, w: 512, h: 1024 });
  check('split view: warped left of the wipe', left.differing === 0, JSON.stringify(left));
  check('split view: the original right of it', right.differing === 0, JSON.stringify(right));
  await screenshot(page, 'preview-split.png');
  n = await drawnCount(page);
  await page.click('input[name=view][value=warped]');
  await waitDrawn(page, n);

  // Zoomed in: the part in view rendered at full resolution, the same pixels as the whole.
  n = await drawnCount(page);
  await page.click('#zoom-in');
  await waitDrawn(page, n);
  n = await drawnCount(page);
  await page.click('#zoom-in');
  await waitDrawn(page, n);
  const zoomUrl = await page.evaluate(() => window.radialwarpPreview.lastUrls[0]);
  const zoomQuery = new URLSearchParams(zoomUrl.split('?')[1]);
  check('zoomed 4x: the request asks for the part in view of a 4096x4096 image',
    zoomQuery.get('size') === '4096x4096' && zoomQuery.get('region') === '1536,1536,1024,1024',
    zoomUrl);
  const big = commandRender([...finalSettings.slice(0, 4), '--size', '4096x4096'], 'big.png');
  diff = await compareWithPng(page, big, { sx: 0, sy: 0, ix: 1536, iy: 1536, w: 1024, h: 1024 });
  check('zoomed 4x: the view shows those pixels of the whole render', diff.differing === 0,
    JSON.stringify(diff));
  n = await drawnCount(page);
  await page.click('#zoom-fit');
  await waitDrawn(page, n);

  // The scene text, copied and rendered by the command.
  await page.waitForFunction(() =>
    document.getElementById('scene-text').textContent.includes('createNode radialWarp'));
  await page.waitForFunction((value) => document.getElementById('scene-text').textContent
    .includes('setAttr warp.first_order ' + value), {}, settled);
  await page.click('#copy-scene');
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  const scenePath = path.join(work, 'copied.rws');
  fs.writeFileSync(scenePath, copied);
  const fromScene = commandRender(['--scene', scenePath, '--size', '1024x1024'], 'scene.png');
  check('the copied scene renders as the view', Buffer.compare(fromScene, finalWarped) === 0);
  const setAttr = await page.$eval('#setattr-text', (e) => e.textContent);
  check('the setAttr lines name the coefficients',
    setAttr.includes('setAttr warp.first_order ' + settled + ';') &&
    setAttr.includes('setAttr warp.second_order ' + b + ';'), setAttr);

  // An ST map downloaded through the page's link.
  await page.click('#download-undistortion');
  const stmap = path.join(downloads, 'undistortion.exr');
  while (!fs.existsSync(stmap)) await new Promise((r) => setTimeout(r, 100));
  const expected = commandRender(['--first-order', settled, '--second-order', b, '--texture', 'uv',
    '--depth', 'float', '--inverse'], 'undistortion.exr');
  check('the downloaded undistortion ST map is the command\'s float EXR',
    fs.existsSync(stmap) &&
    Buffer.compare(fs.readFileSync(stmap), expected) === 0);

  // A fold inside the unit circle is warned about.
  n = await drawnCount(page);
  await page.click('#first-order', { clickCount: 3 });
  await page.keyboard.type('-1.5');
  await waitDrawn(page, n);
  const fold = await page.$eval('#fold', (e) => (e.hidden ? '' : e.textContent));
  check('a folding warp is warned about with its radius, as the command warns',
    /^warning: the warp \(first_order -1\.5, second_order -0\.3125\) stops growing at radius 0\.304,/
      .test(fold), fold);
  n = await drawnCount(page);
  await page.click('#first-order', { clickCount: 3 });
  await page.keyboard.type(settled);
  await waitDrawn(page, n);
  await screenshot(page, 'preview.png');

  // A high-density screen: two device pixels to a CSS pixel, and an image of as many pixels.
  const dense = await browser.newPage();
  dense.setDefaultTimeout(0);
  await dense.setViewport({ width: 320 + 512, height: 512, deviceScaleFactor: 2 });
  dense.on('pageerror', (e) => pageErrors.push(String(e)));
  await dense.goto(url + '?display=', { waitUntil: 'load' });
  await waitDrawn(dense, 0);
  const denseView = await dense.evaluate(() => ({
    canvas: [document.getElementById('view').width, document.getElementById('view').height],
    url: window.radialwarpPreview.lastUrls[0] }));
  check('at two device pixels to a CSS pixel the view renders 1024x1024 for 512x512',
    denseView.canvas.join('x') === '1024x1024' && denseView.url.includes('size=1024x1024'),
    JSON.stringify(denseView));
  diff = await compareWithPng(dense, commandRender(['--size', '1024x1024'], 'dense.png'), full);
  check('... and shows the command\'s render pixel for pixel', diff.differing === 0,
    JSON.stringify(diff));
  await dense.close();

  // Colour: the view through a display and view of the config, with an exposure, opened from an
  // address that carries them; the address follows a change; a value the page cannot use says so
  // at its field and marks the image stale; the downloads stay the command's files.
  const viewing = await browser.newPage();
  viewing.setDefaultTimeout(0);
  await viewing.setViewport({ width: 320 + 512, height: 512, deviceScaleFactor: 1 });
  viewing.on('pageerror', (e) => pageErrors.push(String(e)));
  await viewing.goto(url, { waitUntil: 'load' });
  await waitDrawn(viewing, 0);
  const defaults = await viewing.evaluate(() => [document.getElementById('display').value,
    document.getElementById('view-select').value]);
  check('the page opens on the config\'s default display and view',
    defaults.join(' / ') === 'sRGB - Display / ACES 1.0 - SDR Video', defaults.join(' / '));
  const half = { sx: 0, sy: 0, ix: 0, iy: 0, w: 512, h: 512 };
  diff = await compareWithPng(viewing, commandRender(['--size', '512x512', '--display',
    'sRGB - Display', '--view', 'ACES 1.0 - SDR Video'], 'aces-view.png'), half);
  check('... and shows the command\'s render through them', diff.differing === 0,
    JSON.stringify(diff));
  await viewing.goto(url + '?display=' + encodeURIComponent('Rec.1886 Rec.709 - Display') +
    '&view=Un-tone-mapped&exposure=1.5&first-order=0.25', { waitUntil: 'load' });
  await waitDrawn(viewing, 0);
  await waitSettled(viewing);
  const exposed = commandRender(['--size', '512x512', '--first-order', '0.25', '--display',
    'Rec.1886 Rec.709 - Display', '--view', 'Un-tone-mapped', '--exposure', '1.5'], 'exposed.png');
  diff = await compareWithPng(viewing, exposed, half);
  check('an address with a display, a view and an exposure opens with them, as the command ' +
    'renders them', diff.differing === 0, JSON.stringify(diff));
  n = await drawnCount(viewing);
  await viewing.click('#gamma', { clickCount: 3 });
  await viewing.keyboard.type('2');
  await waitDrawn(viewing, n);
  await waitSettled(viewing);
  const address = await viewing.evaluate(() => location.search);
  check('the address follows a change', address.includes('gamma=2') &&
    address.includes('exposure=1.5'), address);
  diff = await compareWithPng(viewing, commandRender(['--size', '512x512', '--first-order', '0.25',
    '--display', 'Rec.1886 Rec.709 - Display', '--view', 'Un-tone-mapped', '--exposure', '1.5',
    '--gamma', '2'], 'gamma.png'), half);
  check('... and the gamma is the command\'s', diff.differing === 0, JSON.stringify(diff));
  const download = await viewing.$eval('#download-png', (a) => a.getAttribute('href'));
  check('the download is the command\'s own output, not the view', !/display=[^&]/.test(download) &&
    !download.includes('exposure=1.5'), download);
  await viewing.click('#exposure', { clickCount: 3 });
  await viewing.keyboard.type('x');
  const invalid = await viewing.evaluate(() => ({
    field: document.getElementById('exposure').classList.contains('invalid'),
    stale: document.getElementById('view').classList.contains('stale'),
    error: document.getElementById('error').textContent }));
  check('a value the page cannot use is marked at its field, the image stale',
    invalid.field && invalid.stale && invalid.error.startsWith('--exposure:'),
    JSON.stringify(invalid));
  n = await drawnCount(viewing);
  await viewing.click('#exposure', { clickCount: 3 });
  await viewing.keyboard.type('0.5');
  await waitDrawn(viewing, n);
  await waitSettled(viewing);
  const cleared = await viewing.evaluate(() => !document.querySelector('.invalid') &&
    !document.getElementById('view').classList.contains('stale'));
  check('... until a valid render arrives', cleared);
  await viewing.close();

  // The alpha view: a texture whose alpha is known (rising across the columns, clear in a corner),
  // warped so that the fill (clear) shows too; opened from an address that asks for it, then
  // toggled by the 'a' key with the image focused.
  const alphaPlate = path.join(work, 'alpha-plate.png');
  fs.writeFileSync(alphaPlate, rgbaPng(64, 64, (x, y) =>
    [200, 4 * y, 255 - 3 * x, x < 8 && y < 8 ? 0 : 4 * x + 3]));
  const alphaStart = ['--texture', alphaPlate, '--first-order', '-0.3'];
  const { server: alphaServer, url: alphaUrl } = await startServer(alphaStart);
  try {
    const alphaPage = await browser.newPage();
    alphaPage.setDefaultTimeout(0);
    await alphaPage.setViewport({ width: 320 + 512, height: 512, deviceScaleFactor: 1 });
    alphaPage.on('pageerror', (e) => pageErrors.push(String(e)));
    await alphaPage.goto(alphaUrl + '?display=&channel=alpha', { waitUntil: 'load' });
    await waitDrawn(alphaPage, 0);
    await waitSettled(alphaPage);
    const file = commandRender([...alphaStart, '--size', '512x512'], 'alpha-view.png');
    const radio = await alphaPage.$eval('input[name=channel][value=alpha]', (e) => e.checked);
    const shown = await compareWithAlpha(alphaPage, file, 512, 512);
    check('an address with channel=alpha shows the command\'s alpha as grey', radio &&
      shown.differing === 0 && shown.alphas > 20, JSON.stringify({ radio, ...shown }));
    n = await drawnCount(alphaPage);
    await alphaPage.focus('#viewport');
    await alphaPage.keyboard.press('a');
    await waitDrawn(alphaPage, n);
    await waitSettled(alphaPage);
    diff = await compareWithPng(alphaPage, file, half);
    const colourAddress = await alphaPage.evaluate(() => location.search);
    check('the a key shows the colour again, the command\'s file', diff.differing === 0 &&
      !colourAddress.includes('channel='), JSON.stringify(diff) + ' ' + colourAddress);
    n = await drawnCount(alphaPage);
    await alphaPage.keyboard.press('a');
    await waitDrawn(alphaPage, n);
    await waitSettled(alphaPage);
    const again = await compareWithAlpha(alphaPage, file, 512, 512);
    const alphaAddress = await alphaPage.evaluate(() => location.search);
    check('... and the alpha once more, the address following', again.differing === 0 &&
      alphaAddress.includes('channel=alpha'), JSON.stringify(again) + ' ' + alphaAddress);
    await alphaPage.close();
  } finally {
    alphaServer.kill('SIGTERM');
  }

  check('the page reported no script errors', pageErrors.length === 0, pageErrors.join('; '));
} finally {
  await browser.close();
  server.kill('SIGTERM');
  fs.rmSync(userData, { recursive: true, force: true });
}
const status = await new Promise((resolve) => server.on('exit', (code) => resolve(code)));
check('the server exits 0 on SIGTERM', status === 0, status);
console.log(passed + ' passed, ' + failed + ' failed');
process.exit(failed === 0 ? 0 : 1);
