// Loads the engine page once per engine in headless Chromium and saves what each drew:
// node render.js BASE_URL OUT_FOLDER CHROMIUM ENGINE...
// Writes OUT_FOLDER/ENGINE.png per engine (and ENGINE.sources.json, the page each frame was drawn
// from, where the page says); prints the page's errors and exits 1 when a page
// failed to draw.
'use strict';
const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');

// The CSS sprites are no canvas: their page says when its boxes stand, and a screenshot
// without the page's background is what they show.
async function drawCss(page, base) {
  await page.goto(`${base}/css.html`, {waitUntil: 'load'});
  await page.waitForFunction('window.kolamoResult !== undefined', {timeout: 60000});
  const result = await page.evaluate('window.kolamoResult');
  if (result.error) throw new Error(result.error);
  await page.setViewport({width: result.width, height: result.height, deviceScaleFactor: 1});
  return page.screenshot({omitBackground: true,
                          clip: {x: 0, y: 0, width: result.width, height: result.height}});
}

async function drawWith(browser, base, engine) {
  const page = await browser.newPage();
  const messages = [];
  page.on('console', (m) => messages.push(`console.${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => messages.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => messages.push(`request failed: ${r.url()}`));
  try {
    if (engine === 'css') return {png: Buffer.from(await drawCss(page, base)), messages};
    await page.goto(`${base}/page.html?engine=${engine}`, {waitUntil: 'load'});
    await page.waitForFunction('window.kolamoResult !== undefined', {timeout: 60000});
    const result = await page.evaluate('window.kolamoResult');
    if (result.error) throw new Error(result.error);
    return {png: Buffer.from(result.png.split(',')[1], 'base64'), sources: result.sources,
            messages};
  } catch (e) {
    return {error: `${e.message}\n  ${messages.join('\n  ')}`};
  } finally {
    await page.close();
  }
}

async function main() {
  const [base, outFolder, chromium, ...engines] = process.argv.slice(2);
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--hide-scrollbars'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: chromium, headless: true, args});
  let failed = false;
  try {
    for (const engine of engines) {
      const drawn = await drawWith(browser, base, engine);
      if (drawn.error) {
        console.log(`${engine}: the page did not draw: ${drawn.error}`);
        failed = true;
        continue;
      }
      fs.writeFileSync(path.join(outFolder, `${engine}.png`), drawn.png);
      if (drawn.sources) {
        fs.writeFileSync(path.join(outFolder, `${engine}.sources.json`),
                         JSON.stringify(drawn.sources));
      }
    }
  } finally {
    await browser.close();
  }
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.log(`render.js: ${e.stack || e}`);
  process.exit(1);
});
