// The page: a mesh, the view a user chooses by dragging it, and the
// drawing that solidview and svgplot make of it in the worker. Every
// choice is the text of a program's option: the page runs the programs
// with the same words that its command line shows, and keeps them in the
// page's address, so that a view can be shared and made again.
'use strict';

const $ = (id) => document.getElementById(id);

// The options as text, as the command line has them: solidview's view
// (/t, /n, /d), crease angle (/e), up axis (/u) and /a, and svgplot's
// paper. Each is also the name of its part of the page's address.
const defaults = { t: '0', n: '0', d: '-3', e: '0', u: 'z', a: '', paper: '', orientation: '' };
// Kept in the address as they came, but no option of a program.
const kept = ['memory'];
const state = { ...defaults };

// What the programs in the module offer, from their help: the page shows
// a control only for an option its program has.
const features = { up: false, paper: false, orientation: false, threads: false, asSeen: false };

let mesh = null; // { name, url } of the mesh the worker holds
// The page's `memory`, the most MiB the programs may take, goes to the worker.
const worker = new Worker('worker.js' + memoryLimit());
function memoryLimit() {
  const mib = new URLSearchParams(location.search).get('memory');
  return mib ? '?memory=' + encodeURIComponent(mib) : '';
}
let nextId = 1;
const answers = new Map(); // id -> what waits for the worker's answer to a request
const drawing = { id: 0, busy: false, again: false, requested: 0, ok: false };

// --- The command lines ---

// A word as a POSIX shell reads it back.
function quoted(word) {
  return /^[A-Za-z0-9_@%+=:,./-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
}

// The mesh's name as a file name on the command line, never read as an option.
function meshFile() {
  const name = mesh ? mesh.name : 'mesh.off';
  return /^[-/]/.test(name) ? './' + name : name;
}

function solidviewOptions() {
  const words = ['/t' + state.t, '/n' + state.n];
  if (state.d !== defaults.d) words.push('/d' + state.d);
  if (state.e !== defaults.e) words.push('/e' + state.e);
  if (features.up && state.u !== defaults.u) words.push('/u' + state.u);
  if (state.a) words.push('/a');
  return words;
}

function svgplotOptions() {
  const words = [];
  if (features.paper && state.paper) {
    words.push('--paper', state.paper);
    if (features.orientation && state.orientation) words.push('--' + state.orientation);
  }
  return words;
}

// The file's name without its extension, for the files the commands make.
function stem() {
  return meshFile().replace(/\.[^./]*$/, '') || 'mesh';
}

function commandLine(plotter, options, extension) {
  const solidview = ['solidview', ...solidviewOptions(), meshFile()].map(quoted).join(' ');
  const plot = [plotter, ...options].map(quoted).join(' ');
  return `${solidview} | ${plot} > ${quoted(stem() + extension)}`;
}

// --- The worker ---

function ask(message) {
  const id = nextId++;
  worker.postMessage({ ...message, id });
  return new Promise((resolve) => answers.set(id, resolve));
}

worker.onmessage = (event) => {
  const m = event.data;
  if (m.type === 'progress') return showProgress(m);
  if (m.id === drawing.id && (m.type === 'drawn' || m.type === 'failed')) return drawn(m);
  const answer = answers.get(m.id);
  if (answer) {
    answers.delete(m.id);
    answer(m);
  }
};

// The command line of the page's own solidview: the one shown, on one
// thread, as the module is built (threads in a page need headers that a
// plain static server does not send); the drawing is the same for every
// number of threads.
function solidviewWords() {
  return ['solidview', ...(features.threads ? ['--threads=1'] : []), ...solidviewOptions(), meshFile()];
}

// Draws the mesh in the view the page shows; while a drawing is under
// way, the latest view waits for it, and the views between are skipped.
function draw() {
  showState();
  if (!mesh) return;
  if (drawing.busy) {
    drawing.again = true;
    return;
  }
  drawing.busy = true;
  document.body.dataset.busy = '1';
  drawing.again = false;
  drawing.id = nextId++;
  drawing.requested = performance.now();
  worker.postMessage({
    type: 'draw',
    id: drawing.id,
    solidview: solidviewWords(),
    svgplot: ['svgplot', ...svgplotOptions()],
  });
}

function drawn(m) {
  drawing.busy = false;
  $('progress').hidden = true;
  if (m.type === 'drawn') {
    showPicture(m.svg);
    const ms = performance.now() - drawing.requested;
    // The times of the last drawing, for the page's benchmark.
    window.lastDrawing = { ms, solidview: m.times.solidview, svgplot: m.times.svgplot };
    $('status').textContent = `Drawn in ${Math.round(ms)} ms (solidview ${Math.round(m.times.solidview)} ms, svgplot ${Math.round(m.times.svgplot)} ms)`;
    showMessages('');
  } else {
    $('drawing').replaceChildren();
    $('status').textContent = `${m.program} ended with status ${m.status}`;
    showMessages(m.messages);
  }
  drawing.ok = m.type === 'drawn';
  for (const id of ['download-svg', 'download-hpgl', 'download-drawing']) $(id).disabled = !drawing.ok;
  // For whoever waits for the page: how many drawings came, and whether
  // another is under way.
  document.body.dataset.drawn = String(Number(document.body.dataset.drawn || 0) + 1);
  if (drawing.again) draw();
  else delete document.body.dataset.busy;
}

function showMessages(text) {
  $('messages').textContent = text;
  $('messages').hidden = text === '';
}

function showProgress(m) {
  if (m.id !== drawing.id) return;
  const bar = $('progress');
  bar.hidden = false;
  if (m.stage === 'reading') {
    bar.max = m.total;
    bar.value = m.at;
    $('status').textContent = `Reading the mesh: ${Math.round((100 * m.at) / m.total)}%`;
  } else {
    bar.removeAttribute('value');
    $('status').textContent = m.stage === 'hiding' ? 'Finding the hidden lines…' : 'Making the picture…';
  }
}

// svgplot's picture, inline: its page, its title and its paths in the
// page's <svg id="drawing">, shown as large as the view allows.
function showPicture(text) {
  const picture = new DOMParser().parseFromString(text, 'image/svg+xml').documentElement;
  const target = $('drawing');
  target.replaceChildren(...Array.from(picture.childNodes, (node) => document.importNode(node, true)));
  const box = picture.getAttribute('viewBox');
  target.setAttribute('viewBox', box);
  target.dataset.width = picture.getAttribute('width');
  target.dataset.height = picture.getAttribute('height');
  fitPicture();
}

// The picture as large as the view holds it, in the proportions of its page.
function fitPicture() {
  const target = $('drawing');
  const box = target.viewBox.baseVal;
  if (!box || !box.width || !box.height) return;
  const room = $('view').getBoundingClientRect();
  const scale = Math.min(room.width / box.width, room.height / box.height) * 0.96;
  target.setAttribute('width', Math.floor(box.width * scale));
  target.setAttribute('height', Math.floor(box.height * scale));
}

// --- The state on the page and in its address ---

function showState() {
  $('latitude').value = state.t;
  $('longitude').value = state.n;
  $('distance').value = state.d;
  $('distance-slider').value = sliderOf(Number(state.d));
  $('crease').value = state.e;
  $('up').value = state.u;
  $('all').checked = state.a !== '';
  $('paper').value = state.paper;
  $('orientation').value = state.orientation;
  $('command').textContent = commandLine('svgplot', svgplotOptions(), '.svg');
  $('command-hpgl').textContent = commandLine('penplot', [], '.hpgl');
  const address = new URLSearchParams();
  if (mesh && mesh.url) address.set('mesh', mesh.url);
  for (const key of Object.keys(defaults))
    if (key === 't' || key === 'n' || state[key] !== defaults[key]) address.set(key, state[key]);
  const now = new URLSearchParams(location.search);
  for (const key of kept) if (now.has(key)) address.set(key, now.get(key));
  history.replaceState(null, '', '?' + address.toString().replace(/%2F/g, '/'));
}

function readAddress() {
  const address = new URLSearchParams(location.search);
  for (const key of Object.keys(defaults)) if (address.has(key)) state[key] = address.get(key);
  return address.get('mesh');
}

// --- Turning the view ---

const degreesPerPixel = 0.5;

function number(text) {
  const value = Number(text);
  return Number.isFinite(value) ? value : 0;
}

// A longitude from -180 to 180, and a latitude from -90 to 90, in whole degrees.
function turnTo(latitude, longitude) {
  const t = String(Math.round(Math.max(-90, Math.min(90, latitude))));
  let n = Math.round(longitude) % 360;
  if (n > 180) n -= 360;
  if (n <= -180) n += 360;
  if (t === state.t && String(n) === state.n) return;
  state.t = t;
  state.n = String(n);
  draw();
}

// Dragging pulls the side of the mesh nearest the viewer with the pointer.
// In projview's drawing, which is mirrored, a greater longitude moves that
// side to the left; in the drawing as a viewer sees it, to the right.
function setUpDragging() {
  const view = $('view');
  let grab = null;
  view.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    grab = { x: event.clientX, y: event.clientY, t: number(state.t), n: number(state.n) };
    view.setPointerCapture(event.pointerId);
    view.classList.add('turning');
  });
  view.addEventListener('pointermove', (event) => {
    if (!grab) return;
    const across = (event.clientX - grab.x) * degreesPerPixel * (features.asSeen ? 1 : -1);
    turnTo(grab.t + (event.clientY - grab.y) * degreesPerPixel, grab.n + across);
  });
  const release = () => {
    grab = null;
    view.classList.remove('turning');
  };
  view.addEventListener('pointerup', release);
  view.addEventListener('pointercancel', release);
  view.addEventListener('keydown', (event) => {
    const step = { ArrowUp: [-5, 0], ArrowDown: [5, 0], ArrowLeft: [0, -5], ArrowRight: [0, 5] }[event.key];
    if (!step) return;
    event.preventDefault();
    turnTo(number(state.t) + step[0], number(state.n) + step[1] * (features.asSeen ? 1 : -1));
  });
  view.addEventListener('wheel', (event) => {
    event.preventDefault();
    const d = number(state.d);
    if (d === 0) return;
    setDistance(d * Math.pow(1.1, Math.sign(event.deltaY)));
  }, { passive: false });
}

// The slider spans the relative distances from -1 to -30 (the viewer
// from close by to far away), evenly in their logarithm.
const nearest = 1, farthest = 30;
function sliderOf(d) {
  if (!(d < 0)) return 0;
  const s = Math.log(-d / nearest) / Math.log(farthest / nearest);
  return Math.round(1000 * Math.max(0, Math.min(1, s)));
}
function distanceOf(slider) {
  return -nearest * Math.pow(farthest / nearest, slider / 1000);
}

// Three significant digits: a distance as a user would type it.
function setDistance(d) {
  state.d = String(Number(d.toPrecision(3)));
  draw();
}

// --- Opening a mesh ---

function setStatus(text) {
  $('status').textContent = text;
}

function openBytes(name, url, bytes) {
  mesh = { name, url };
  $('mesh-name').textContent = name;
  worker.postMessage({ type: 'mesh', name: meshFile(), bytes }, [bytes]);
  draw();
}

// A mesh that cannot be had: solidview names it as it names a file it
// cannot open (`missing` 1: there is none, 2: it cannot be read); one too
// large for the page's memory ends as a run that runs out of it.
function cannotOpen(name, url, missing) {
  mesh = { name, url };
  $('mesh-name').textContent = name;
  if (missing) {
    worker.postMessage({ type: 'mesh', name: meshFile(), bytes: null, missing });
    draw();
    return;
  }
  $('drawing').replaceChildren();
  setStatus('');
  showMessages('solidview: Out of memory\n');
  document.body.dataset.drawn = String(Number(document.body.dataset.drawn || 0) + 1);
}

async function openUrl(url) {
  const name = decodeURIComponent(url.replace(/[?#].*/, '').replace(/.*\//, '')) || 'mesh';
  setStatus(`Loading ${name}…`);
  try {
    const response = await fetch(url);
    if (!response.ok) return cannotOpen(name, url, response.status === 404 || response.status === 410 ? 1 : 2);
    const total = Number(response.headers.get('Content-Length')) || 0;
    const reader = response.body.getReader();
    const pieces = [];
    let at = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      pieces.push(value);
      at += value.length;
      if (total > 1 << 20) showLoading(name, at, total);
    }
    const bytes = new Uint8Array(at);
    at = 0;
    for (const piece of pieces) {
      bytes.set(piece, at);
      at += piece.length;
    }
    openBytes(name, url, bytes.buffer);
  } catch (error) {
    cannotOpen(name, url, error instanceof RangeError ? 0 : 2);
  }
}

function showLoading(name, at, total) {
  const bar = $('progress');
  bar.hidden = false;
  bar.max = total;
  bar.value = at;
  setStatus(`Loading ${name}: ${Math.round((100 * at) / total)}%`);
}

function openFile(file) {
  const reader = new FileReader();
  reader.onprogress = (event) => {
    if (event.total > 1 << 20) showLoading(file.name, event.loaded, event.total);
  };
  reader.onload = () => openBytes(file.name, null, reader.result);
  reader.onerror = () => cannotOpen(file.name, null, reader.error && reader.error.name === 'NotReadableError' ? 2 : 0);
  setStatus(`Loading ${file.name}…`);
  reader.readAsArrayBuffer(file);
}

function setUpOpening() {
  $('file').addEventListener('change', () => {
    if ($('file').files.length > 0) openFile($('file').files[0]);
  });
  const view = $('view');
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    view.classList.add('dropping');
  });
  document.addEventListener('dragleave', () => view.classList.remove('dropping'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    view.classList.remove('dropping');
    if (event.dataTransfer.files.length > 0) openFile(event.dataTransfer.files[0]);
  });
}

// --- The controls ---

function setUpControls() {
  // A number left empty is the option's default, not an option without
  // its value.
  const set = (id, key, value = (element) => element.value.trim() || defaults[key]) => {
    $(id).addEventListener('change', () => {
      state[key] = value($(id));
      draw();
    });
  };
  set('latitude', 't');
  set('longitude', 'n');
  set('distance', 'd');
  set('crease', 'e');
  set('up', 'u');
  set('all', 'a', (element) => (element.checked ? '1' : ''));
  set('paper', 'paper');
  set('orientation', 'orientation');
  $('distance-slider').addEventListener('input', () => setDistance(distanceOf(Number($('distance-slider').value))));
  $('download-svg').addEventListener('click', () => download('svg', ['svgplot', ...svgplotOptions()], '.svg', 'image/svg+xml'));
  $('download-hpgl').addEventListener('click', () => download('hpgl', ['penplot'], '.hpgl', 'application/vnd.hp-hpgl'));
  $('download-drawing').addEventListener('click', () => download('drawing', null, '.drw', 'text/plain'));
}

// A file made from the drawing the page shows, saved under the name its
// command line gives it.
async function download(what, words, extension, type) {
  const made = await ask({ type: 'file', what, words });
  if (made.status !== 0) return showMessages(made.messages);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([made.output], { type }));
  link.download = stem().replace(/.*\//, '') + extension;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// --- Start ---

// Whether a program's help lists an option: "/u, --up=AXIS" or "--paper=NAME"
// as our programs' help lists them.
function offers(help, option) {
  const escaped = option.replace(/[/-]/g, '\\$&');
  return new RegExp(`(^|[\\s\\[])${escaped}(?![\\w-])`, 'm').test(help);
}

async function start() {
  const meshUrl = readAddress();
  setUpControls();
  setUpDragging();
  setUpOpening();
  addEventListener('resize', fitPicture);
  const help = await ask({ type: 'help' });
  features.up = offers(help.texts.solidview, '/u');
  features.threads = offers(help.texts.solidview, '--threads');
  features.asSeen = offers(help.texts.solidview, '/m');
  features.paper = offers(help.texts.svgplot, '--paper');
  features.orientation = offers(help.texts.svgplot, '--landscape');
  $('up-control').hidden = !features.up;
  $('paper-control').hidden = !features.paper;
  $('orientation-control').hidden = !features.orientation;
  document.body.dataset.features = Object.keys(features).filter((key) => features[key]).join(' ');
  setStatus('Ready');
  document.body.dataset.ready = '1';
  showState();
  if (meshUrl) openUrl(meshUrl);
}

start();
