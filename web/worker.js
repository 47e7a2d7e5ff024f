// The page's worker: solidview, svgplot and penplot run here, one run at a
// time, so that the page answers while they work. The mesh stays here, as
// the page sent it; each run reads it from the start, as the programs
// read a file, and its output and messages are gathered for the page.
'use strict';
importScripts('programs.js');

const programNumber = { solidview: 0, svgplot: 1, penplot: 2 };

let programs = null; // the module, once it is loaded
let mesh = null; // { name, bytes, missing }, as runProgram takes a file
let drawing = null; // the bytes of the last drawing solidview made

// The streams of the run under way.
const run = { input: null, at: 0, output: [], errors: [], onRead: null };

// The most memory the programs may take: the page's `memory` in MiB (32
// at least, what the module starts with), or all that a 32-bit module
// addresses (4 GiB). Beyond it a run ends as the native programs end when
// memory runs out.
const pageSize = 65536;
const mostPages = (() => {
  const mib = Number(new URL(self.location.href).searchParams.get('memory'));
  return mib > 0 ? Math.max(512, Math.min(65536, Math.floor((mib * (1 << 20)) / pageSize))) : 65536;
})();

function load() {
  return loadPrograms({
    wasmMemory: new WebAssembly.Memory({ initial: 512, maximum: mostPages }),
    pageRead(buffer, size) {
      const n = Math.min(size, run.input.length - run.at);
      programs.HEAPU8.set(run.input.subarray(run.at, run.at + n), buffer);
      run.at += n;
      if (run.onRead) run.onRead(run.at, run.input.length);
      return n;
    },
    pageWrite(bytes, size) {
      run.output.push(programs.HEAPU8.slice(bytes, bytes + size));
    },
    pageStandardError(bytes) {
      run.errors.push(bytes);
    },
  }).then((module) => {
    programs = module;
  });
}

function joined(pieces) {
  const whole = new Uint8Array(pieces.reduce((n, piece) => n + piece.length, 0));
  let at = 0;
  for (const piece of pieces) {
    whole.set(piece, at);
    at += piece.length;
  }
  return whole;
}

// One run of a program with the command line `words` (the program's name
// first): its exit status, standard output and messages. Its input is
// `input`, the file the words name as `file.name` (`file.missing` says
// why the page has none: 1 there is none, 2 it could not be read), or
// the standard input where `file` is not given. A run that the module
// cannot finish (the page's own memory ran out, or the module trapped)
// ends with the message the programs give for the same failure, and the
// module is loaded anew for the next run.
async function runProgram(words, input, file = { name: '', missing: 0 }, onRead = null) {
  if (!programs) await load();
  Object.assign(run, { input, at: 0, output: [], errors: [], onRead });
  const encoder = new TextEncoder();
  const block = joined([...words, file.name].map((word) => encoder.encode(word + '\0')));
  let status;
  try {
    const at = programs._malloc(block.length);
    programs.HEAPU8.set(block, at);
    const name = at + block.length - encoder.encode(file.name + '\0').length;
    status = programs._run_program(programNumber[words[0]], at, words.length, name, file.missing);
    programs._free(at);
  } catch (error) {
    programs = null;
    const memory = error instanceof RangeError || /memory/i.test(String(error));
    return { status: 1, output: new Uint8Array(0), messages: `${words[0]}: ${memory ? 'Out of memory' : 'Internal error'}\n` };
  }
  const messages = new TextDecoder().decode(joined(run.errors));
  return { status, output: joined(run.output), messages };
}

// Progress while a large mesh is read: at its first block, then at most
// ten times a second. The first is never held back, as the worker's clock
// starts with the worker and a mesh opened at once may be read within its
// first tenth of a second.
function readingProgress(id) {
  let last = -Infinity;
  let read = false;
  return (at, total) => {
    const now = performance.now();
    if (total < 1 << 20 || read || (now - last < 100 && at < total)) return;
    last = now;
    read = at === total;
    postMessage({ type: 'progress', id, stage: read ? 'hiding' : 'reading', at, total });
  };
}

const handlers = {
  // The mesh, or why the page has none under its name.
  mesh(message) {
    mesh = { name: message.name, bytes: new Uint8Array(message.bytes || 0), missing: message.missing || 0 };
    drawing = null;
  },

  // The help of solidview and svgplot, for the page to offer the options
  // they have.
  async help(message) {
    const texts = {};
    for (const name of ['solidview', 'svgplot']) {
      const r = await runProgram([name, '--help'], new Uint8Array(0));
      texts[name] = new TextDecoder().decode(r.output) + r.messages;
    }
    postMessage({ type: 'help', id: message.id, texts });
  },

  // A drawing of the mesh and its SVG picture.
  async draw(message) {
    const started = performance.now();
    const made = await runProgram(message.solidview, mesh.bytes, mesh, readingProgress(message.id));
    const drawn = performance.now();
    if (made.status !== 0) {
      drawing = null;
      postMessage({ type: 'failed', id: message.id, program: 'solidview', ...made });
      return;
    }
    drawing = made.output;
    if (mesh.bytes.length >= 1 << 20)
      postMessage({ type: 'progress', id: message.id, stage: 'picture', at: 1, total: 1 });
    const pictured = await runProgram(message.svgplot, drawing);
    if (pictured.status !== 0) {
      postMessage({ type: 'failed', id: message.id, program: 'svgplot', ...pictured });
      return;
    }
    postMessage({
      type: 'drawn',
      id: message.id,
      svg: new TextDecoder().decode(pictured.output),
      drawingBytes: drawing.length,
      times: { solidview: drawn - started, svgplot: performance.now() - drawn },
    });
  },

  // A file to download: the last drawing as it is, or through a plotter
  // program with its words.
  async file(message) {
    let made = { status: 0, output: drawing, messages: '' };
    if (message.words) made = await runProgram(message.words, drawing);
    postMessage({ type: 'file', id: message.id, what: message.what, ...made });
  },
};

// One message at a time, in the order they came.
let queue = Promise.resolve();
onmessage = (event) => {
  queue = queue.then(() => handlers[event.data.type](event.data));
  queue = queue.catch((error) =>
    postMessage({ type: 'failed', id: event.data.id, program: 'page', status: 1, messages: String(error) }),
  );
};
