// A static server for the page's tests: the files under one folder, on
// 127.0.0.1 at a port the system chooses, nothing else.
'use strict';
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
};

// Serves `root`; resolves to { server, origin } once it listens.
function serve(root) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const file = path.join(root, decodeURIComponent(url.pathname));
    const inside = file === root || file.startsWith(root + path.sep);
    fs.stat(file, (error, stat) => {
      const served = inside && !error && stat.isDirectory() ? path.join(file, 'index.html') : file;
      fs.readFile(served, (readError, bytes) => {
        if (!inside || readError) {
          response.writeHead(404, { 'Content-Type': 'text/plain' });
          response.end('not found');
          return;
        }
        response.writeHead(200, {
          'Content-Type': types[path.extname(served)] || 'application/octet-stream',
          'Content-Length': bytes.length,
        });
        response.end(bytes);
      });
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, origin: `http://127.0.0.1:${server.address().port}` }));
  });
}

module.exports = { serve };
