// The page's speed: each mesh named on the command line is opened in the
// page in Debian's headless chromium and turned by simulated drags, a
// degree of longitude at a time; for each turn, the time from the drag to
// the new drawing in the page (the worker's solidview and svgplot, and the
// picture put in), as the page measures it. Prints the median and the
// slowest of the turns, after the first drawing.
// Usage: node bench.js TURNS MESH...   (each MESH a path in the source tree)
'use strict';
const path = require('node:path');
const { source, startPage, andDrawn } = require('./browser.js');

async function main() {
  const [turns, ...meshes] = process.argv.slice(2);
  const site = await startPage();
  console.log(`${'mesh'.padEnd(34)} ${'first'.padStart(8)} ${'turn, median'.padStart(13)} ${'slowest'.padStart(8)}   solidview, svgplot (median)`);
  for (const mesh of meshes) {
    const address = path.relative(path.join(source, 'build-web'), path.resolve(mesh)).split(path.sep).join('/');
    const page = await site.open(`?mesh=${address}&t=30&n=30`);
    await page.waitForFunction(() => Number(document.body.dataset.drawn || 0) > 0 && !document.body.dataset.busy, { timeout: 120000 });
    const first = await page.evaluate(() => window.lastDrawing);
    const view = await (await page.$('#view')).boundingBox();
    const x = view.x + view.width / 2,
      y = view.y + view.height / 2;
    const times = [];
    for (let k = 0; k < Number(turns); ++k) {
      await andDrawn(page, async () => {
        await page.mouse.move(x, y);
        await page.mouse.down();
        await page.mouse.move(x + 2, y);
        await page.mouse.up();
      }, 120000);
      times.push(await page.evaluate(() => window.lastDrawing));
    }
    const median = (key) => times.map((t) => t[key]).sort((a, b) => a - b)[Math.floor(times.length / 2)];
    const slowest = Math.max(...times.map((t) => t.ms));
    const ms = (t) => `${t.toFixed(0)} ms`;
    console.log(
      `${path.basename(mesh).padEnd(34)} ${ms(first.ms).padStart(8)} ${ms(median('ms')).padStart(13)} ${ms(slowest).padStart(8)}   ${ms(median('solidview'))}, ${ms(median('svgplot'))}`,
    );
    await page.close();
  }
  await site.stop();
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
