// A picture of the page for the README: the bracket sample from latitude
// 25 and longitude 35, its creases dropped, on A4, in Debian's headless
// chromium.
// Usage: node screenshot.js OUT.png
'use strict';
const { startPage } = require('./browser.js');

async function main() {
  const site = await startPage();
  const page = await site.open('?mesh=../samples/bracket.stl&t=25&n=35&e=1&paper=a4', { width: 1200, height: 760 });
  await page.waitForFunction(() => Number(document.body.dataset.drawn || 0) > 0 && !document.body.dataset.busy);
  await page.screenshot({ path: process.argv[2] });
  await site.stop();
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
