// What the page's benchmarks (page_play.js, page_shown.js) share: the built
// page served from its folder on 127.0.0.1 and opened in Debian's headless
// chromium. puppeteer-core comes from web/node_modules (cd web && npm ci).
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const puppeteer = require(path.join(__dirname, '..', 'web', 'node_modules', 'puppeteer-core'));

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };

// Serves site, opens the page in a window of 1280 x 900 px (prepare(page)
// first, before its scripts run, if given), waits for the program's help
// texts, then run(page); closes the browser and the server after.
async function withPage(site, prepare, run) {
  const server = http.createServer((request, response) => {
    const url = decodeURIComponent(request.url.split('?')[0]);
    const file = path.join(site, url === '/' ? 'index.html' : url);
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404);
        response.end();
        return;
      }
      response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
      response.end(data);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
    args: (process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []).concat(['--disable-gpu']) });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 900 });
    if (prepare) await prepare(page);
    await page.goto('http://127.0.0.1:' + server.address().port + '/');
    await page.waitForFunction(() => document.getElementById('app').dataset.help === 'loaded');
    await run(page);
  } finally {
    await browser.close();
    server.close();
  }
}

module.exports = { withPage };
