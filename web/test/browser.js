// What the page's tests, its benchmark and its screenshot share: the
// source tree served on 127.0.0.1, Debian's chromium headless and driven
// over its DevTools protocol, and the page's drawing read back.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { serve } = require('./server.js');

const source = path.resolve(__dirname, '../..');

// A fresh profile, no network of its own; the sandbox only where the
// browser cannot have it (as root).
async function startBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zwm-chromium-'));
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    `--user-data-dir=${profile}`,
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.ZWM_CHROMIUM || '/usr/bin/chromium',
    ignoreDefaultArgs: true,
    args,
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// The page and the browser, ready: `open(query)` loads the page with an
// address's query and waits until it has asked the programs for their help.
async function startPage(pageDir = path.join(source, 'build-web')) {
  const { server, origin } = await serve(source);
  const browser = await startBrowser();
  const base = `${origin}/${path.relative(source, pageDir).split(path.sep).join('/')}/`;
  return {
    browser,
    base,
    async open(query = '', viewport = { width: 1280, height: 800 }) {
      const page = await browser.newPage();
      await page.setViewport(viewport);
      page.on('pageerror', (error) => console.error('the page failed:', error.message));
      await page.goto(base + query);
      await page.waitForFunction(() => document.body.dataset.ready === '1', { timeout: 30000 });
      return page;
    },
    async stop() {
      await browser.close();
      server.close();
    },
  };
}

// How many drawings the page has finished.
function drawnCount(page) {
  return page.evaluate(() => Number(document.body.dataset.drawn || 0));
}

// Waits until the page has finished a drawing after `before` of them, with
// none under way.
async function settled(page, before, timeout = 60000) {
  await page.waitForFunction(
    (n) => Number(document.body.dataset.drawn || 0) > n && !document.body.dataset.busy,
    { timeout },
    before,
  );
}

// Does `act` on the page and waits for the drawing it brings.
async function andDrawn(page, act, timeout) {
  const before = await drawnCount(page);
  await act();
  await settled(page, before, timeout);
}

// A picture as the tests compare it, read in the page: its view box, its
// paper's size, its title, and each path's stroke (its own or its
// group's) and data.
function readPicture(svg, width, height) {
  const title = svg.querySelector('title');
  return {
    viewBox: svg.getAttribute('viewBox'),
    width,
    height,
    title: title ? title.textContent : null,
    paths: Array.from(svg.querySelectorAll('path'), (p) => ({
      stroke: p.closest('[stroke]') ? p.closest('[stroke]').getAttribute('stroke') : null,
      d: p.getAttribute('d'),
    })),
  };
}

// The page's <svg id="drawing">, whose paper's size the page keeps aside.
function pageDrawing(page) {
  return page.evaluate(`(() => {
    const svg = document.getElementById('drawing');
    return (${readPicture})(svg, svg.dataset.width, svg.dataset.height);
  })()`);
}

// An SVG document's text, read by the same browser.
function svgDrawing(page, text) {
  return page.evaluate(`(() => {
    const svg = new DOMParser().parseFromString(${JSON.stringify(text)}, 'image/svg+xml').documentElement;
    return (${readPicture})(svg, svg.getAttribute('width'), svg.getAttribute('height'));
  })()`);
}

// Where two texts differ beyond their numbers' last places: null when
// they are the same but for numbers that lie within `units` of each other
// (or within 2e-5 of their size, the last place of six digits), else what
// differs first.
function differenceWithin(a, b, units) {
  const number = /[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/g;
  const pieces = (text) => ({ words: text.split(number), numbers: (text.match(number) || []).map(Number) });
  const x = pieces(a),
    y = pieces(b);
  if (x.words.length !== y.words.length) return `${x.numbers.length} numbers against ${y.numbers.length}`;
  for (let k = 0; k < x.words.length; ++k) {
    if (x.words[k] !== y.words[k]) return `"${x.words[k]}" against "${y.words[k]}" after number ${k}`;
    if (k < x.numbers.length) {
      const p = x.numbers[k],
        q = y.numbers[k];
      if (!(Math.abs(p - q) <= Math.max(units, 2e-5 * Math.max(Math.abs(p), Math.abs(q)))))
        return `number ${k + 1}: ${p} against ${q}`;
    }
  }
  return null;
}

module.exports = { source, startBrowser, startPage, drawnCount, settled, andDrawn, pageDrawing, svgDrawing, differenceWithin };
