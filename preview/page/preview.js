// SPDX-License-Identifier: Apache-2.0
// The preview page: asks the server for images of the current settings (docs/preview.md) and
// draws them at the window's device resolution, the part in view of a zoomed image at full
// resolution. PREVIEW_STATE, put in by the server, holds the initial settings.
'use strict';
(() => {
  const S = PREVIEW_STATE;
  const $ = (id) => document.getElementById(id);
  const values = Object.assign({}, S.values);
  const NETWORK = ['texture', 'fill', 'fill-texture', 'first-order', 'second-order', 'work',
    'filter', 'inverse'];
  // How the page shows the image: a display and view of the colour config, a viewer's exposure
  // and gamma. The downloads keep the start's (the command's files).
  const VIEWING = ['display', 'view', 'exposure', 'gamma'];
  if (values.display === undefined && values.view === undefined && S.colour.display) {
    values.display = S.colour.display;
    values.view = S.colour.view;
  }
  // The page's address carries its settings: /?first-order=0.1&display=... opens with them.
  for (const [key, value] of new URLSearchParams(location.search)) {
    if (!S.keys.includes(key)) continue;
    if (value === '') delete values[key];
    else values[key] = value;
  }
  if (!values.display) for (const key of VIEWING) delete values[key];
  // The channels the view shows: the image's colour, or its alpha as grey (a compositor's 'A').
  const CHANNELS = ['colour', 'alpha'];
  const shownChannel = new URLSearchParams(location.search).get('channel');
  const CAP = 32768; // the widest image the command renders
  const MAX_MAGNIFICATION = 64; // device pixels a rendered pixel may cover, zoomed in all the way
  const view = { zoom: 1, cx: 0.5, cy: 0.5, wipe: 0.5, mode: 'warped',
    channel: CHANNELS.includes(shownChannel) ? shownChannel : 'colour' };
  const canvas = $('view');
  const overlay = $('overlay');
  const viewport = $('viewport');
  // What the tests read: the time from each change to its full image drawn, the images drawn
  // (full and quarter), their sizes in order, the last addresses asked for.
  // For each full image also the parts of its time: the server's preparation (from its
  // Server-Timing), until its answer began, until its pixels were all here.
  const probe = { timings: [], stages: [], quarterTimings: [], drawn: 0, quarters: 0, sizes: [],
    errors: 0, lastUrls: [], changedAt: 0 };
  window.radialwarpPreview = probe;

  // ---- settings and the query ----------------------------------------------------------
  function fillQuery(q) {
    const kind = $('fill-kind').value;
    q.fill = kind === 'colour' ? colourToLinear($('fill-colour').value) : '';
    q['fill-texture'] = ['checker', 'uv', 'file'].includes(kind) ? kind : '';
  }
  function query(extra, download) {
    const q = {};
    for (const key of ['first-order', 'second-order', 'work', 'filter', 'inverse', 'texture',
      'samples', 'overscan']) {
      if (values[key] !== undefined) q[key] = values[key];
    }
    // The view's image through the page's display; a download as the command writes it (an
    // empty value takes a display back to the start's output).
    for (const key of VIEWING) {
      const source = download ? S.values : values;
      if (source[key] !== undefined) q[key] = source[key];
      else if (!download && S.values[key] !== undefined) q[key] = '';
    }
    fillQuery(q);
    if (S.scene) for (const key of NETWORK) delete q[key];
    Object.assign(q, extra || {});
    if (S.scene) for (const key of NETWORK) delete q[key];
    return new URLSearchParams(q).toString();
  }
  function srgbToLinear(c) {
    return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
  }
  function linearToSrgb(c) {
    return c <= 0.0031308 ? c * 12.92 : 1.055 * Math.pow(c, 1 / 2.4) - 0.055;
  }
  function colourToLinear(hex) {
    const parts = [1, 3, 5].map((i) => parseInt(hex.substr(i, 2), 16) / 255);
    return parts.map((c) => String(Number(srgbToLinear(c).toFixed(6)))).join(',');
  }

  // ---- the warp, for the overlays and the fold warning ------------------------------------
  // The node's arithmetic (32-bit roundings at the same points), its growing branch and its
  // inverse on that branch, as docs/stmaps.md describes them.
  const f32 = Math.fround;
  function growingBranchEnd(a, b) {
    if (b === 0) return a < 0 ? -1 / (2 * a) : Infinity;
    const disc = 4 * a * a - 12 * b;
    if (disc <= 0) return Infinity;
    const s = Math.sqrt(disc);
    const roots = [(-2 * a - s) / (6 * b), (-2 * a + s) / (6 * b)].filter((r) => r > 0);
    return roots.length ? Math.min(...roots) : Infinity;
  }
  function warpR(r, a, b) { return ((r * b + a) * r + 1) * r; }
  function numbers() {
    return { a: f32(Number(values['first-order'])), b: f32(Number(values['second-order'])) };
  }
  /// The texture pair a view pixel shows, and whether the fill shows there instead.
  function mapper() {
    const { a, b } = numbers();
    const work = values.work !== 'off';
    const inverse = values.inverse === 'on';
    const top = Math.min(growingBranchEnd(a, b), 1);
    const rhoTop = warpR(top, a, b);
    return (u, v, out) => {
      if (!work) { out.u = u; out.v = v; out.outside = false; return; }
      const du = u - 0.5;
      const dv = v - 0.5;
      if (!inverse) {
        const r = f32(Math.sqrt(4 * du * du + 4 * dv * dv));
        const R = f32(warpR(r, a, b));
        const k = r > 0 ? R / r : 1;
        out.u = 0.5 + du * k; out.v = 0.5 + dv * k; out.outside = R > 1;
        return;
      }
      const rho = Math.sqrt(4 * du * du + 4 * dv * dv);
      if (rho > rhoTop) { out.u = u; out.v = v; out.outside = true; return; }
      let lo = 0; let hi = top;
      for (let i = 0; i < 40; ++i) {
        const mid = 0.5 * (lo + hi);
        if (warpR(mid, a, b) < rho) lo = mid; else hi = mid;
      }
      const k = rho > 0 ? 0.5 * (lo + hi) / rho : 1;
      out.u = 0.5 + du * k; out.v = 0.5 + dv * k; out.outside = false;
    };
  }
  /// The command's own warning for a warp that folds the image, as the server sends it with the
  /// warped image; none for an image without one.
  function showFold(warning) {
    const fold = $('fold');
    fold.hidden = !warning;
    fold.textContent = warning || '';
  }

  // ---- geometry of the view ----------------------------------------------------------------
  function geometry() {
    const dpr = window.devicePixelRatio || 1;
    const cw = Math.max(1, Math.round(viewport.clientWidth * dpr));
    const ch = Math.max(1, Math.round(viewport.clientHeight * dpr));
    const aspect = S.imageWidth / S.imageHeight;
    let fw = cw;
    let fh = Math.round(cw / aspect);
    if (fh > ch) { fh = ch; fw = Math.round(ch * aspect); }
    fw = Math.max(1, fw); fh = Math.max(1, fh);
    let vw = Math.max(1, Math.round(fw * view.zoom));
    let vh = Math.max(1, Math.round(fh * view.zoom));
    let mag = 1;
    if (Math.max(vw, vh) > CAP) {
      mag = Math.max(vw, vh) / CAP;
      vw = Math.max(1, Math.round(vw / mag)); vh = Math.max(1, Math.round(vh / mag));
    }
    const total = fw * view.zoom; // device pixels per unit of the image's width
    const ox = Math.round(cw / 2 - view.cx * vw * mag);
    const oy = Math.round(ch / 2 - view.cy * vh * mag);
    const clamp = (x, lo, hi) => Math.min(hi, Math.max(lo, x));
    const x0 = clamp(Math.floor(-ox / mag), 0, vw);
    const x1 = clamp(Math.ceil((cw - ox) / mag), 0, vw);
    const y0 = clamp(Math.floor(-oy / mag), 0, vh);
    const y1 = clamp(Math.ceil((ch - oy) / mag), 0, vh);
    return { dpr, cw, ch, fw, fh, vw, vh, mag, total, ox, oy, x0, x1, y0, y1 };
  }
  /// The samples per pixel side of a view: the setting, lowered for a view so large that its
  /// samples would pass the server's bound on one request's work (S.maxSamples).
  function viewSamples(g) {
    const pixels = (g.x1 - g.x0) * (g.y1 - g.y0);
    let n = Math.max(1, Math.round(Number(values.samples) || 1));
    while (n > 1 && pixels * n * n > S.maxSamples) n -= 1;
    return n;
  }
  function imageUrl(g, extra) {
    const e = Object.assign({ size: g.vw + 'x' + g.vh }, extra);
    const n = viewSamples(g);
    if (values.samples !== undefined && n !== Number(values.samples)) e.samples = String(n);
    if (g.x0 > 0 || g.y0 > 0 || g.x1 < g.vw || g.y1 < g.vh)
      e.region = [g.x0, g.y0, g.x1 - g.x0, g.y1 - g.y0].join(',');
    if (view.channel !== 'colour') e.channel = view.channel;
    return '/view.rgba?' + query(e);
  }

  // ---- fetching and drawing ------------------------------------------------------------------
  let inflight = null;
  let generation = 0;
  // Whether an image is on its way (the test waits for the last change to be drawn).
  Object.defineProperty(probe, 'busy', { get: () => inflight !== null });
  /// The view's raw pixels (8-bit RGBA, the codes of the PNG the server would send), as they
  /// arrive: the server renders them band by band as it sends them. `onRows(pixels, from, to)`,
  /// if given, is told of each run of whole rows that has arrived.
  async function fetchBitmap(url, signal, onRows) {
    const response = await fetch(url, { signal, cache: 'no-store' });
    if (!response.ok) throw new Error((await response.text()).trim());
    const answered = performance.now();
    const [w, h] = (response.headers.get('X-Radialwarp-Size') || '0x0').split('x').map(Number);
    const pixels = new ImageData(w, h);
    const data = pixels.data;
    const reader = response.body.getReader();
    let got = 0;
    let rows = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (got + value.length > data.length) throw new Error('the view is larger than it says');
      data.set(value, got);
      got += value.length;
      const whole = Math.floor(got / (4 * w));
      if (onRows && whole > rows) onRows(pixels, rows, whole);
      rows = whole;
    }
    if (got !== data.length) throw new Error('the view arrived cut short (see the server\'s log)');
    const server = {};
    for (const m of (response.headers.get('Server-Timing') || '').matchAll(/(\w+);dur=([\d.]+)/g))
      server[m[1]] = Number(m[2]);
    return { pixels, warning: response.headers.get('X-Radialwarp-Warning'), answered,
      received: performance.now(), server };
  }
  /// The geometry of a quarter-resolution image of the view `g` (a quarter of its pixels a side),
  /// drawn over the same part of the canvas.
  function quarter(g) {
    const q = Object.assign({}, g);
    q.vw = Math.max(1, Math.ceil(g.vw / 4));
    q.vh = Math.max(1, Math.ceil(g.vh / 4));
    q.sx = g.vw / q.vw * g.mag;
    q.sy = g.vh / q.vh * g.mag;
    q.x0 = Math.floor(g.x0 * q.vw / g.vw); q.x1 = Math.min(q.vw, Math.ceil(g.x1 * q.vw / g.vw));
    q.y0 = Math.floor(g.y0 * q.vh / g.vh); q.y1 = Math.min(q.vh, Math.ceil(g.y1 * q.vh / g.vh));
    return q;
  }
  // Whether a slider is being dragged (held by the pointer): each change then shows a quarter-
  // resolution image first, the full one after it.
  let dragging = false;
  // The geometry of the full image last drawn.
  let drawnAt = null;
  /// An error: the message, at the field of the option it names ("--samples: ..."), and the
  /// image marked stale until a render of valid settings arrives; none clears them.
  function showError(message, field) {
    const e = $('error');
    e.hidden = !message;
    e.textContent = message || '';
    for (const f of document.querySelectorAll('.invalid')) {
      f.classList.remove('invalid');
      f.removeAttribute('title');
    }
    canvas.classList.toggle('stale', !!message);
    if (!message) return;
    const m = /^--([a-z-]+):/.exec(message);
    const target = field || (m && document.querySelector('[data-key="' + m[1] + '"]'));
    if (target) {
      target.classList.add('invalid');
      target.title = message;
    }
  }
  async function update() {
    const gen = ++generation;
    if (inflight) inflight.abort();
    const controller = new AbortController();
    inflight = controller;
    const started = probe.changedAt || performance.now();
    probe.changedAt = 0;
    const g = geometry();
    if (g.x1 <= g.x0 || g.y1 <= g.y0) { draw(g, [], g); return; }
    const wanted = view.mode === 'warped' ? [{}] : view.mode === 'original' ? [{ work: 'off' }]
      : [{}, { work: 'off' }];
    const urls = wanted.map((extra) => imageUrl(g, extra));
    $('status').textContent = 'rendering ' + (g.x1 - g.x0) + '\u00d7' + (g.y1 - g.y0) + '\u2026';
    try {
      if (dragging) {
        const q = quarter(g);
        const images = await Promise.all(wanted.map((extra) =>
          fetchBitmap(imageUrl(q, extra), controller.signal)));
        if (gen !== generation) return;
        await draw(q, images.map((image) => image.pixels), g);
        if (gen !== generation) return;
        probe.quarterTimings.push(performance.now() - started);
        probe.quarters += 1;
        probe.sizes.push(images[0].pixels.width + 'x' + images[0].pixels.height);
      }
      // One image at one rendered pixel to a device pixel where the last one lay: its rows are
      // put on the canvas as they arrive, over the last image.
      const same = drawnAt && drawnAt.cw === g.cw && drawnAt.ch === g.ch && drawnAt.ox === g.ox &&
        drawnAt.oy === g.oy && drawnAt.x0 === g.x0 && drawnAt.y0 === g.y0 &&
        drawnAt.x1 === g.x1 && drawnAt.y1 === g.y1;
      const progressive = !dragging && urls.length === 1 && g.mag === 1 && same;
      const ctx = canvas.getContext('2d');
      const onRows = progressive ? (pixels, from, to) => {
        if (gen === generation)
          ctx.putImageData(pixels, g.ox + g.x0, g.oy + g.y0, 0, from, pixels.width, to - from);
      } : null;
      const images = await Promise.all(urls.map((url) => fetchBitmap(url, controller.signal,
        onRows)));
      if (gen !== generation) return;
      if (progressive) {
        $('wipe').hidden = true;
        drawOverlay(g);
      }
      else await draw(g, images.map((image) => image.pixels), g);
      if (gen !== generation) return;
      drawnAt = g;
      if (view.mode !== 'original') showFold(images[0].warning);
      const ms = performance.now() - started;
      probe.timings.push(ms);
      probe.stages.push({ answered: images[0].answered - started,
        received: images[0].received - started, prepare: images[0].server.prepare });
      probe.lastUrls = urls;
      probe.sizes.push(images[0].pixels.width + 'x' + images[0].pixels.height);
      probe.drawn += 1;
      document.body.dataset.drawn = String(probe.drawn);
      const n = viewSamples(g);
      $('status').textContent = (g.x1 - g.x0) + '\u00d7' + (g.y1 - g.y0) + ' in ' +
        Math.round(ms) + ' ms' + (values.samples !== undefined && n !== Number(values.samples)
        ? ' (' + n + '\u00d7' + n + ' samples at this size)' : '');
      showError('');
    } catch (e) {
      if (e.name === 'AbortError' || gen !== generation) return;
      probe.errors += 1;
      showError(e.message);
      $('status').textContent = '';
    } finally {
      if (inflight === controller) inflight = null;
    }
  }
  let scratch = null;
  /// Draws the images of the view `g` (pixels as the server sent them), the overlays those of
  /// the full view `full`. At one rendered pixel to a device pixel the pixels go onto the canvas
  /// as they are; scaled (zoomed in beyond the render's bound, a quarter-resolution image) or
  /// clipped (the split view) they are drawn through a bitmap, without smoothing.
  async function draw(g, images, full) {
    const sx = g.sx || g.mag;
    const sy = g.sy || g.mag;
    const dx = g.ox + g.x0 * sx;
    const dy = g.oy + g.y0 * sy;
    const dw = (g.x1 - g.x0) * sx;
    const dh = (g.y1 - g.y0) * sy;
    const direct = images.length === 1 && sx === 1 && sy === 1;
    let bitmaps = images;
    if (!direct && images.length > 0 && view.mode !== 'difference') {
      bitmaps = await Promise.all(images.map((p) => createImageBitmap(p,
        { colorSpaceConversion: 'none', premultiplyAlpha: 'none' })));
    }
    if (canvas.width !== g.cw || canvas.height !== g.ch) {
      canvas.width = g.cw; canvas.height = g.ch;
      overlay.width = g.cw; overlay.height = g.ch;
    }
    const ctx = canvas.getContext('2d');
    ctx.imageSmoothingEnabled = false;
    ctx.clearRect(0, 0, g.cw, g.ch);
    const wipe = $('wipe');
    wipe.hidden = view.mode !== 'split';
    if (direct) {
      ctx.putImageData(images[0], dx, dy);
    } else if (bitmaps.length === 1) {
      ctx.drawImage(bitmaps[0], dx, dy, dw, dh);
    } else if (bitmaps.length === 2 && view.mode === 'split') {
      ctx.drawImage(bitmaps[0], dx, dy, dw, dh);
      const split = Math.round(view.wipe * g.cw);
      ctx.save();
      ctx.beginPath();
      ctx.rect(split, 0, g.cw - split, g.ch);
      ctx.clip();
      ctx.drawImage(bitmaps[1], dx, dy, dw, dh);
      ctx.restore();
      wipe.style.left = (100 * view.wipe) + '%';
    } else if (images.length === 2) {
      const a = new ImageData(new Uint8ClampedArray(images[0].data), images[0].width,
        images[0].height);
      const b = images[1].data;
      const d = a.data;
      for (let i = 0; i < d.length; i += 4) {
        d[i] = Math.abs(d[i] - b[i]);
        d[i + 1] = Math.abs(d[i + 1] - b[i + 1]);
        d[i + 2] = Math.abs(d[i + 2] - b[i + 2]);
        d[i + 3] = 255;
      }
      scratch = scratch || document.createElement('canvas');
      scratch.width = a.width; scratch.height = a.height;
      scratch.getContext('2d').putImageData(a, 0, 0);
      ctx.drawImage(scratch, dx, dy, dw, dh);
    }
    drawOverlay(full || g);
  }
  /// The frame (uv 0 to 1) as a dashed outline, where overscan shows what lies beyond it.
  function drawFrame(ctx, g) {
    const F = Number(values.overscan) || 0;
    if (!$('frame').checked || !(F > 0)) return;
    const a = F / (1 + 2 * F);
    const b = (1 + F) / (1 + 2 * F);
    ctx.save();
    ctx.strokeStyle = '#ffd54f';
    ctx.setLineDash([6, 4]);
    ctx.lineWidth = 1;
    ctx.strokeRect(g.ox + a * g.vw * g.mag + 0.5, g.oy + a * g.vh * g.mag + 0.5,
      (b - a) * g.vw * g.mag, (b - a) * g.vh * g.mag);
    ctx.restore();
  }
  function drawOverlay(g) {
    const ctx = overlay.getContext('2d');
    ctx.clearRect(0, 0, overlay.width, overlay.height);
    const grid = $('grid').checked;
    const circle = $('circle').checked;
    drawFrame(ctx, g);
    if (!grid && !circle) return;
    const px0 = Math.max(0, Math.floor(g.ox + g.x0 * g.mag));
    const py0 = Math.max(0, Math.floor(g.oy + g.y0 * g.mag));
    const px1 = Math.min(g.cw, Math.ceil(g.ox + g.x1 * g.mag));
    const py1 = Math.min(g.ch, Math.ceil(g.oy + g.y1 * g.mag));
    const w = px1 - px0;
    const h = py1 - py0;
    if (w <= 0 || h <= 0) return;
    const F = Number(values.overscan) || 0;
    const map = mapper();
    const cell = new Int32Array(w * h * 2);
    const out = new Uint8Array(w * h);
    const p = { u: 0, v: 0, outside: false };
    for (let y = 0; y < h; ++y) {
      const gv = ((py0 + y + 0.5 - g.oy) / g.mag) / g.vh;
      const v = f32((1 + F) - (1 + 2 * F) * gv);
      for (let x = 0; x < w; ++x) {
        const fu = ((px0 + x + 0.5 - g.ox) / g.mag) / g.vw;
        map(f32((1 + 2 * F) * fu - F), v, p);
        const i = y * w + x;
        cell[2 * i] = Math.floor(8 * p.u);
        cell[2 * i + 1] = Math.floor(8 * p.v);
        out[i] = p.outside ? 1 : 0;
      }
    }
    const image = ctx.createImageData(w, h);
    const d = image.data;
    for (let y = 0; y < h; ++y) {
      for (let x = 0; x < w; ++x) {
        const i = y * w + x;
        const right = x + 1 < w ? i + 1 : i;
        const below = y + 1 < h ? i + w : i;
        let colour = null;
        if (circle && (out[i] !== out[right] || out[i] !== out[below])) colour = [255, 64, 200];
        else if (grid && !out[i] && !out[right] && !out[below] &&
          (cell[2 * i] !== cell[2 * right] || cell[2 * i + 1] !== cell[2 * right + 1] ||
           cell[2 * i] !== cell[2 * below] || cell[2 * i + 1] !== cell[2 * below + 1]))
          colour = [0, 230, 255];
        if (colour) {
          d[4 * i] = colour[0]; d[4 * i + 1] = colour[1]; d[4 * i + 2] = colour[2];
          d[4 * i + 3] = 255;
        }
      }
    }
    ctx.putImageData(image, px0, py0);
  }

  // ---- texts and downloads ---------------------------------------------------------------------
  let textTimer = 0;
  let textController = null;
  function updateTexts() {
    clearTimeout(textTimer);
    textTimer = setTimeout(async () => {
      if (textController) textController.abort();
      textController = new AbortController();
      try {
        const response = await fetch('/scene.rws?' + query({}), { signal: textController.signal });
        const text = await response.text();
        $('scene-text').textContent = response.ok ? text : '';
        $('setattr-text').textContent = response.ok
          ? text.split('\n').filter((l) => l.startsWith('setAttr ')).join('\n') + '\n' : text;
      } catch (e) {
        if (e.name !== 'AbortError') $('scene-text').textContent = '';
      }
    }, 120);
    const size = $('size').value.trim();
    const sized = size ? { size } : {};
    $('download-png').href = '/render.png?' + query(sized, true);
    $('download-exr').href = '/render.exr?' + query(sized, true);
    const map = Object.assign({ texture: 'uv', depth: 'float', inverse: 'off' }, sized);
    $('download-distortion').href = '/render.exr?' + query(map, true);
    $('download-undistortion').href = '/render.exr?' + query(Object.assign({}, map,
      { inverse: 'on' }), true);
    // The address follows the settings, so that a view can be shared.
    const shown = new URLSearchParams(query(size ? { size } : {}));
    if (!values.display) shown.set('display', '');
    if (view.channel !== 'colour') shown.set('channel', view.channel);
    history.replaceState(null, '', '?' + shown.toString());
  }
  async function copy(text, button) {
    try {
      await navigator.clipboard.writeText(text);
    } catch (e) {
      const area = document.createElement('textarea');
      area.value = text;
      document.body.appendChild(area);
      area.select();
      document.execCommand('copy');
      area.remove();
    }
    button.textContent = 'copied';
    setTimeout(() => { button.textContent = 'copy'; }, 1200);
  }

  // ---- controls ----------------------------------------------------------------------------------
  function changed() {
    probe.changedAt = performance.now();
    updateTexts();
    update();
  }
  function decimals(text) {
    const m = /\.(\d+)/.exec(text);
    return m ? m[1].length : 0;
  }
  /// Moves a number field by its step (Shift: ten steps, Alt: a tenth), keeping its text exact.
  function nudge(field, direction, event) {
    let step = Number(field.step) || 1;
    if (event.shiftKey) step *= 10;
    if (event.altKey) step /= 10;
    const places = Math.max(decimals(field.value), decimals(String(step)));
    let next = Number(field.value) + direction * step;
    if (field.min !== '') next = Math.max(Number(field.min), next);
    if (field.max !== '') next = Math.min(Number(field.max), next);
    field.value = String(Number(next.toFixed(places)));
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }
  function pair(key) {
    const field = $(key);
    const slider = $(key + '-slider');
    field.value = values[key];
    if (slider) slider.value = values[key];
    field.addEventListener('input', () => {
      if (field.value === '' || !Number.isFinite(Number(field.value))) {
        showError('--' + key + ': expected a number, got "' + field.value + '"', field);
        return;
      }
      values[key] = field.value; // the typed text goes to the server exactly as typed
      if (slider) slider.value = field.value;
      changed();
    });
    field.addEventListener('keydown', (event) => {
      if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
        event.preventDefault();
        nudge(field, event.key === 'ArrowUp' ? 1 : -1, event);
      }
    });
    if (slider) {
      slider.addEventListener('pointerdown', () => { dragging = true; });
      slider.addEventListener('input', () => {
        field.value = slider.value;
        values[key] = slider.value;
        changed();
      });
    }
  }
  function setupViewing() {
    const display = $('display');
    const viewSelect = $('view-select');
    for (const d of S.colour.displays) display.add(new Option(d.name, d.name));
    const fillViews = () => {
      viewSelect.textContent = '';
      const d = S.colour.displays.find((x) => x.name === display.value);
      for (const v of d ? d.views : []) viewSelect.add(new Option(v, v));
      viewSelect.disabled = !d;
      $('exposure').disabled = $('exposure-slider').disabled = $('gamma').disabled = !d;
    };
    display.value = values.display || '';
    fillViews();
    if (values.view) viewSelect.value = values.view;
    display.addEventListener('change', () => {
      if (display.value) values.display = display.value;
      else for (const key of VIEWING) delete values[key];
      fillViews();
      if (display.value) values.view = viewSelect.value;
      changed();
    });
    viewSelect.addEventListener('change', () => { values.view = viewSelect.value; changed(); });
    if (values.exposure === undefined) values.exposure = '0';
    pair('exposure');
    if (values.exposure === '0') delete values.exposure;
    $('gamma').value = values.gamma || '1';
    $('gamma').addEventListener('input', () => {
      const g = $('gamma').value;
      if (!(Number(g) > 0)) {
        showError('--gamma: expected a number from 0.1 to 10, got "' + g + '"', $('gamma'));
        return;
      }
      values.gamma = g;
      changed();
    });
  }
  function setupControls() {
    $('version').textContent = S.version;
    for (const key of ['first-order', 'second-order', 'overscan']) {
      if (values[key] === undefined) values[key] = key === 'overscan' ? '0' : '0';
      pair(key);
    }
    pair('samples');
    setupViewing();
    for (const key of ['work', 'inverse']) {
      const box = $(key);
      box.checked = values[key] === 'on';
      box.addEventListener('change', () => { values[key] = box.checked ? 'on' : 'off'; changed(); });
    }
    for (const key of ['filter', 'texture']) {
      const select = $(key);
      if (values[key] !== undefined) select.value = values[key];
      select.addEventListener('change', () => { values[key] = select.value; changed(); });
    }
    if (!S.file) {
      for (const id of ['texture', 'fill-kind'])
        $(id).querySelector('option[value=file]').remove();
    }
    const fillKind = $('fill-kind');
    if (values['fill-texture']) fillKind.value = values['fill-texture'];
    else if (values.fill) {
      fillKind.value = 'colour';
      const hex = values.fill.split(',').map((c) => Math.round(255 * linearToSrgb(Number(c)))
        .toString(16).padStart(2, '0')).join('');
      $('fill-colour').value = '#' + hex;
    }
    fillKind.addEventListener('change', changed);
    $('fill-colour').addEventListener('input', () => { fillKind.value = 'colour'; changed(); });
    if (values.size) $('size').value = values.size;
    $('size').addEventListener('change', () => { updateTexts(); });
    if (S.scene) $('network').hidden = true;
    for (const radio of document.querySelectorAll('input[name=view]')) {
      radio.addEventListener('change', () => { view.mode = radio.value; changed(); });
    }
    for (const radio of document.querySelectorAll('input[name=channel]')) {
      radio.checked = radio.value === view.channel;
      radio.addEventListener('change', () => { view.channel = radio.value; changed(); });
    }
    for (const id of ['grid', 'circle', 'frame']) $(id).addEventListener('change', () => drawOverlay(geometry()));
    $('copy-scene').addEventListener('click', (e) => copy($('scene-text').textContent, e.target));
    $('copy-setattr').addEventListener('click',
      (e) => copy($('setattr-text').textContent, e.target));
    $('zoom-in').addEventListener('click', () => zoomAt(2, null));
    $('zoom-out').addEventListener('click', () => zoomAt(0.5, null));
    $('zoom-fit').addEventListener('click', () => {
      view.zoom = 1; view.cx = 0.5; view.cy = 0.5; zoomed();
    });
  }

  // ---- zoom and pan --------------------------------------------------------------------------
  function zoomed() {
    $('zoom-level').textContent = Math.round(view.zoom * 100) + '%';
    probe.changedAt = performance.now();
    update();
  }
  function zoomAt(factor, event) {
    const g = geometry();
    const dpr = g.dpr;
    const px = event ? event.offsetX * dpr : g.cw / 2;
    const py = event ? event.offsetY * dpr : g.ch / 2;
    const nx = view.cx + (px - g.cw / 2) / g.total;
    const totalY = g.fh * view.zoom;
    const ny = view.cy + (py - g.ch / 2) / totalY;
    const maxZoom = CAP * MAX_MAGNIFICATION / Math.max(g.fw, g.fh);
    view.zoom = Math.min(maxZoom, Math.max(0.25, view.zoom * factor));
    view.cx = nx - (px - g.cw / 2) / (g.fw * view.zoom);
    view.cy = ny - (py - g.ch / 2) / (g.fh * view.zoom);
    zoomed();
  }
  function setupView() {
    viewport.tabIndex = 0;
    viewport.addEventListener('wheel', (event) => {
      event.preventDefault();
      zoomAt(Math.pow(2, -event.deltaY / 300), event);
    }, { passive: false });
    let drag = null;
    viewport.addEventListener('pointerdown', (event) => {
      viewport.setPointerCapture(event.pointerId);
      const wipeGrab = view.mode === 'split' && event.target === $('wipe');
      drag = { x: event.clientX, y: event.clientY, wipe: wipeGrab };
      viewport.classList.add('panning');
    });
    viewport.addEventListener('pointermove', (event) => {
      if (!drag) return;
      const g = geometry();
      if (drag.wipe) {
        view.wipe = Math.min(1, Math.max(0, event.offsetX / viewport.clientWidth));
      } else {
        view.cx -= (event.clientX - drag.x) * g.dpr / g.total;
        view.cy -= (event.clientY - drag.y) * g.dpr / (g.fh * view.zoom);
      }
      drag.x = event.clientX; drag.y = event.clientY;
      zoomed();
    });
    const end = () => { drag = null; viewport.classList.remove('panning'); };
    viewport.addEventListener('pointerup', end);
    viewport.addEventListener('pointercancel', end);
    viewport.addEventListener('keydown', (event) => {
      const g = geometry();
      const step = 40 * g.dpr;
      const moves = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step],
        ArrowDown: [0, step] };
      if (moves[event.key]) {
        view.cx += moves[event.key][0] / g.total;
        view.cy += moves[event.key][1] / (g.fh * view.zoom);
        zoomed();
      } else if (event.key === '+' || event.key === '=') zoomAt(2, null);
      else if (event.key === '-') zoomAt(0.5, null);
      else if (event.key === '0') { view.zoom = 1; view.cx = 0.5; view.cy = 0.5; zoomed(); }
      else if (event.key === 'a' && !event.ctrlKey && !event.metaKey && !event.altKey) {
        view.channel = view.channel === 'alpha' ? 'colour' : 'alpha';
        for (const radio of document.querySelectorAll('input[name=channel]'))
          radio.checked = radio.value === view.channel;
        changed();
      } else return;
      event.preventDefault();
    });
    let resizeTimer = 0;
    window.addEventListener('resize', () => {
      clearTimeout(resizeTimer);
      resizeTimer = setTimeout(zoomed, 50);
    });
  }

  // A drag ends wherever the pointer is let go; the full image of the last change is on its way.
  for (const type of ['pointerup', 'pointercancel'])
    window.addEventListener(type, () => { dragging = false; });
  setupControls();
  setupView();
  updateTexts();
  update();
})();
