// The page in a real browser: meshes opened by address and by the file
// input, turned by dragging, set by the controls; each drawing against
// what the native programs in ZWM_BIN_DIR draw of the same view, within
// one plotter unit; the command line the page shows run as a user runs
// it; bad input and the page's memory running out.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { source, startPage, settled, andDrawn, pageDrawing, svgDrawing, differenceWithin } = require('./browser.js');

const bin = path.resolve(process.env.ZWM_BIN_DIR || path.join(source, 'build/bin'));
const samples = path.join(source, 'samples');
let site, scratch;

test.before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zwm-page-'));
  site = await startPage(process.env.ZWM_PAGE_DIR && path.resolve(process.env.ZWM_PAGE_DIR));
});

test.after(async () => {
  if (site) await site.stop();
  fs.rmSync(scratch, { recursive: true, force: true });
});

// A folder of its own for each run of the native programs, with the
// meshes it names.
let runs = 0;
function folderWith(files) {
  const dir = path.join(scratch, `run-${++runs}`);
  fs.mkdirSync(dir);
  for (const [name, from] of Object.entries(files)) fs.copyFileSync(from, path.join(dir, name));
  return dir;
}

// A shell command line run as a user runs it, with the native programs
// first on the path: its status, output and messages.
function shellRun(command, dir) {
  return spawnSync('sh', ['-c', command], {
    cwd: dir,
    env: { ...process.env, PATH: `${bin}:${process.env.PATH}` },
    encoding: 'latin1',
  });
}

// The same, where it must succeed: its standard output.
function shell(command, dir) {
  const ran = shellRun(`set -e; ${command}`, dir);
  assert.equal(ran.status, 0, `${command}: ${ran.stderr}`);
  return ran.stdout;
}

// The command line the page shows, run in a folder that has the mesh
// under the name it uses: the file it makes.
async function runShownCommand(page, id, meshPath) {
  const command = await page.$eval(`#${id}`, (e) => e.textContent);
  const name = command.match(/ (\S+) \| /)[1];
  const output = command.match(/> (\S+)$/)[1];
  const dir = folderWith({ [name]: meshPath });
  shell(command, dir);
  return fs.readFileSync(path.join(dir, output), 'latin1');
}

function assertSameDrawing(pageSvg, nativeSvg) {
  assert.equal(pageSvg.width, nativeSvg.width);
  assert.equal(pageSvg.height, nativeSvg.height);
  assert.equal(differenceWithin(pageSvg.viewBox, nativeSvg.viewBox, 1), null, 'the view box');
  assert.equal(differenceWithin(pageSvg.title, nativeSvg.title, 0), null, 'the title');
  assert.equal(pageSvg.paths.length, nativeSvg.paths.length, 'the paths');
  assert.ok(pageSvg.paths.length > 0, 'nothing is drawn');
  pageSvg.paths.forEach((p, k) => {
    assert.equal(p.stroke, nativeSvg.paths[k].stroke);
    assert.equal(differenceWithin(p.d, nativeSvg.paths[k].d, 1), null, `path ${k + 1}`);
  });
}

// The page's drawing is the one its command line makes natively, within
// one plotter unit.
async function assertDrawnAsShown(page, meshPath) {
  const made = await runShownCommand(page, 'command', meshPath);
  assertSameDrawing(await pageDrawing(page), await svgDrawing(page, made));
  return made;
}

const command = (page) => page.$eval('#command', (e) => e.textContent);
const messages = (page) => page.$eval('#messages', (e) => (e.hidden ? '' : e.textContent));
const query = (page) => page.evaluate(() => location.search);
const features = (page) => page.evaluate(() => document.body.dataset.features.split(' '));

// The downloads, saved by the browser in a folder of their own.
async function downloads(page) {
  const dir = fs.mkdtempSync(path.join(scratch, 'downloads-'));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
  return async (button, name) => {
    await page.click(button);
    const file = path.join(dir, name);
    for (let waited = 0; !fs.existsSync(file); waited += 50) {
      if (waited > 20000) throw new Error(`${name} was not downloaded`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return fs.readFileSync(file, 'latin1');
  };
}

// A terrain of 2 n^2 triangles as OFF quads, in a file of its own.
function terrain(n) {
  const lines = ['OFF', `${(n + 1) * (n + 1)} ${n * n} 0`];
  for (let i = 0; i <= n; i++)
    for (let j = 0; j <= n; j++) {
      const x = (4 * i) / n - 2,
        y = (4 * j) / n - 2;
      lines.push(`${x.toFixed(6)} ${y.toFixed(6)} ${(0.3 * Math.sin(3 * x) * Math.cos(2 * y)).toFixed(6)}`);
    }
  for (let i = 0; i < n; i++)
    for (let j = 0; j < n; j++) {
      const a = i * (n + 1) + j;
      lines.push(`4 ${a} ${a + n + 1} ${a + n + 2} ${a + 1}`);
    }
  const file = path.join(folderWith({}), `terrain-${n}.off`);
  fs.writeFileSync(file, lines.join('\n') + '\n');
  return file;
}

async function opened(query) {
  const page = await site.open(query);
  await settled(page, 0);
  return page;
}

test('a sample opened by its address is drawn as the native programs draw its view, and its command line makes that file', async () => {
  const page = await opened('?mesh=../samples/bracket.stl&t=25&n=35');
  const bracket = path.join(samples, 'bracket.stl');
  assert.equal(await command(page), 'solidview /t25 /n35 bracket.stl | svgplot > bracket.svg');
  const native = shell(`solidview /t25 /n35 -- '${bracket}' | svgplot`, scratch);
  assertSameDrawing(await pageDrawing(page), await svgDrawing(page, native));
  assert.equal(await runShownCommand(page, 'command', bracket), native);
  assert.match(await page.$eval('#precision', (e) => e.textContent), /80-bit/);

  // The downloads are the page's own runs: the same files, within a unit.
  const save = await downloads(page);
  assert.equal(differenceWithin(await save('#download-svg', 'bracket.svg'), native, 1), null);
  const hpgl = await runShownCommand(page, 'command-hpgl', bracket);
  assert.equal(hpgl, shell(`solidview /t25 /n35 -- '${bracket}' | penplot`, scratch));
  assert.equal(differenceWithin(await save('#download-hpgl', 'bracket.hpgl'), hpgl, 1), null);
  const drawing = shell(`solidview /t25 /n35 -- '${bracket}'`, scratch);
  assert.equal(differenceWithin(await save('#download-drawing', 'bracket.drw'), drawing, 0), null);
  await page.close();
});

test('a mesh opened by the file input turns as it is dragged', async () => {
  const page = await site.open();
  const house = path.join(samples, 'house.obj');
  await andDrawn(page, async () => (await page.$('#file')).uploadFile(house));
  assert.equal(await command(page), 'solidview /t0 /n0 house.obj | svgplot > house.svg');
  await assertDrawnAsShown(page, house);

  // Down pulls the near side down: the viewer rises. Across, the near
  // side follows the pointer, which in a mirrored drawing is the longitude
  // turning the other way.
  const across = (await features(page)).includes('asSeen') ? 1 : -1;
  const view = await (await page.$('#view')).boundingBox();
  const x = view.x + view.width / 2,
    y = view.y + view.height / 2;
  await andDrawn(page, async () => {
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 30, y + 20, { steps: 5 });
    await page.mouse.move(x + 60, y + 40, { steps: 5 });
    await page.mouse.up();
  });
  assert.equal(await command(page), `solidview /t20 /n${30 * across} house.obj | svgplot > house.svg`);
  assert.match(await query(page), new RegExp(`[?&]t=20&n=${30 * across}(&|$)`));
  await assertDrawnAsShown(page, house);

  // Round the back: a longitude stays within a half turn either way.
  await andDrawn(page, async () => {
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x - 360 * across, y - 100, { steps: 8 });
    await page.mouse.up();
  });
  assert.equal(await command(page), `solidview /t-30 /n${-150 * across} house.obj | svgplot > house.svg`);
  await assertDrawnAsShown(page, house);

  // A mesh dropped on the page takes the view the page has.
  const cube = path.join(samples, 'cube-standard.off');
  await andDrawn(page, () =>
    page.evaluate((text) => {
      const dropped = new DataTransfer();
      dropped.items.add(new File([text], 'cube-standard.off'));
      document.getElementById('view').dispatchEvent(new DragEvent('drop', { dataTransfer: dropped, bubbles: true }));
    }, fs.readFileSync(cube, 'latin1')),
  );
  assert.equal(await command(page), `solidview /t-30 /n${-150 * across} cube-standard.off | svgplot > cube-standard.svg`);
  await assertDrawnAsShown(page, cube);
  await page.close();
});

test('the wheel, the slider and the controls set their options, and the address keeps them', async () => {
  const page = await opened('?mesh=../samples/ring.off&t=30&n=45');
  const ring = path.join(samples, 'ring.off');
  const change = async (id, value) => {
    await page.$eval(`#${id}`, (e, v) => {
      if (e.type === 'checkbox') e.checked = v;
      else e.value = v;
      e.dispatchEvent(new Event(e.type === 'range' ? 'input' : 'change'));
    }, value);
  };
  const view = await (await page.$('#view')).boundingBox();
  const steps = [
    ['the wheel away', () => page.mouse.move(view.x + 50, view.y + 50).then(() => page.mouse.wheel({ deltaY: 100 })), '/t30 /n45 /d-3.3', 'd=-3.3'],
    ['the wheel back twice', async () => {
      await page.mouse.wheel({ deltaY: -100 });
      await page.mouse.wheel({ deltaY: -100 });
    }, '/t30 /n45 /d-2.73', 'd=-2.73'],
    ['the slider at its far end', () => change('distance-slider', 1000), '/t30 /n45 /d-30', 'd=-30'],
    ['no perspective', () => change('distance', '0'), '/t30 /n45 /d0', 'd=0'],
    ['a crease angle', () => change('crease', '20'), '/t30 /n45 /d0 /e20', 'e=20'],
    ['every edge', () => change('all', true), '/t30 /n45 /d0 /e20 /a', 'a=1'],
    ['a latitude typed', () => change('latitude', '-12.5'), '/t-12.5 /n45 /d0 /e20 /a', 't=-12.5'],
  ];
  for (const [what, act, words, kept] of steps) {
    await andDrawn(page, act);
    assert.equal(await command(page), `solidview ${words} ring.off | svgplot > ring.svg`, what);
    assert.ok((await query(page)).includes(kept), `${what}: ${await query(page)}`);
    await assertDrawnAsShown(page, ring);
  }
  // The address made again draws the same view.
  const again = await opened((await query(page)).replace(/^\?/, '?'));
  assert.equal(await command(again), await command(page));
  assert.deepEqual(await pageDrawing(again), await pageDrawing(page));
  await again.close();
  await page.close();
});

test("the up axis and the paper are offered where the programs have them, and pass their options through", async () => {
  const page = await opened('?mesh=../samples/house.obj&t=20&n=30&u=y&paper=a4');
  const house = path.join(samples, 'house.obj');
  const has = await features(page);
  const shown = async (id) => !(await page.$eval(`#${id}`, (e) => e.hidden));
  const help = (program) => shell(`${program} --help`, scratch);
  assert.equal(has.includes('up'), /^\s*\/u, /m.test(help('solidview')));
  assert.equal(has.includes('paper'), /\s--paper[= ]/.test(help('svgplot')));
  assert.equal(await shown('up-control'), has.includes('up'));
  assert.equal(await shown('paper-control'), has.includes('paper'));
  const solidview = has.includes('up') ? 'solidview /t20 /n30 /uy house.obj' : 'solidview /t20 /n30 house.obj';
  const svgplot = has.includes('paper') ? 'svgplot --paper a4' : 'svgplot';
  assert.equal(await command(page), `${solidview} | ${svgplot} > house.svg`);
  await assertDrawnAsShown(page, house);
  if (has.includes('orientation')) {
    await andDrawn(page, () =>
      page.$eval('#orientation', (e) => {
        e.value = 'landscape';
        e.dispatchEvent(new Event('change'));
      }),
    );
    assert.equal(await command(page), `${solidview} | ${svgplot} --landscape > house.svg`);
    assert.match(await query(page), /[?&]orientation=landscape(&|$)/);
    await assertDrawnAsShown(page, house);
  }
  await page.close();
});

// Files that are no mesh, each with solidview's own message.
const badFiles = [
  ['text that is no mesh', 'words.stl', 'these are words, not a mesh\n'],
  ['an empty file', 'empty.off', ''],
  ['a face with a vertex it does not have', 'face.off', 'OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n'],
  ['a binary STL cut short', 'short.stl', Buffer.concat([Buffer.alloc(80), Buffer.from([5, 0, 0, 0]), Buffer.alloc(60)])],
];

test('a file that is no mesh gets the native message on the page, and the page goes on', async () => {
  const page = await site.open();
  for (const [what, name, bytes] of badFiles) {
    const dir = folderWith({});
    fs.writeFileSync(path.join(dir, name), bytes);
    await andDrawn(page, async () => (await page.$('#file')).uploadFile(path.join(dir, name)));
    const native = shellRun((await command(page)).split(' | ')[0], dir);
    assert.equal(native.status, 1, what);
    assert.equal(await messages(page), native.stderr, what);
    assert.equal(await page.$eval('#drawing', (e) => e.childElementCount), 0, what);
  }
  // A good mesh after them is drawn, and the message is gone.
  const bracket = path.join(samples, 'bracket.stl');
  await andDrawn(page, async () => (await page.$('#file')).uploadFile(bracket));
  assert.equal(await messages(page), '');
  await assertDrawnAsShown(page, bracket);
  // A mesh at an address that has none is a file that is not there.
  const missing = await opened('?mesh=../samples/no-such-mesh.stl');
  const native = shellRun((await command(missing)).split(' | ')[0], folderWith({}));
  assert.equal(native.status, 1);
  assert.equal(await messages(missing), native.stderr);
  assert.match(native.stderr, /no-such-mesh\.stl: No such file or directory/);
  await missing.close();
  await page.close();
});

test('a mesh too large for the memory the page gives the programs ends with their message, and the page goes on', async () => {
  // The least memory the page gives, 32 MiB, and 320,000 triangles.
  const page = await site.open('?memory=32');
  const large = terrain(400);
  await andDrawn(page, async () => (await page.$('#file')).uploadFile(large));
  assert.equal(await messages(page), 'solidview: Out of memory\n');
  const bracket = path.join(samples, 'bracket.stl');
  await andDrawn(page, async () => (await page.$('#file')).uploadFile(bracket));
  assert.equal(await messages(page), '');
  await assertDrawnAsShown(page, bracket);
  await page.close();
});

test('a large mesh shows its progress, and is drawn as natively', async () => {
  const large = terrain(160);
  assert.ok(fs.statSync(large).size > 1 << 20);

  const page = await site.open('?t=30&n=30');
  await page.evaluate(() => {
    window.statuses = [];
    new MutationObserver(() => window.statuses.push(document.getElementById('status').textContent)).observe(
      document.getElementById('status'),
      { childList: true, characterData: true, subtree: true },
    );
  });
  await andDrawn(page, async () => (await page.$('#file')).uploadFile(large));
  const statuses = await page.evaluate(() => window.statuses);
  assert.ok(statuses.some((s) => /^Reading the mesh: \d+%$/.test(s)), statuses.join(' | '));
  assert.ok(statuses.includes('Finding the hidden lines…'), statuses.join(' | '));
  assert.match(statuses[statuses.length - 1], /^Drawn in \d+ ms/);
  await assertDrawnAsShown(page, large);
  await page.close();
});
