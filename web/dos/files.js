// The files of drive C:, in every folder: listed (newest first, each file
// with its Save, the ones the last command made marked, and a line beside
// the screen that names them), brought in under DOS names, taken out by
// their path.
import { $, DRIVE, dos, page, say } from './common.js';
import { keep } from './kept.js';

// Where the package keeps its files: DRIVE is a folder of it.
export const HOME = '/home/web_user';

// DOS's own characters in a name; anything else is left out of the 8.3 form.
const DOS_CHARS = /[^A-Z0-9!#$%&'()@^_`{}~-]/g;
const clean = (s) => s.replace(DOS_CHARS, '');

// A name's base and extension in capitals, without accents, split at its
// last dot.
function split(name) {
  const plain = name.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toUpperCase();
  const dot = plain.lastIndexOf('.');
  return dot > 0 ? [plain.slice(0, dot), plain.slice(dot + 1)] : [plain, ''];
}

const join83 = (base, ext) => (ext ? `${base}.${ext}` : base);

// One part of a DOS path: NAME.EXT, up to 8 and 3 of DOS's characters.
const is83 = (part) => {
  const [base, ext] = split(part);
  return !!base && base.length <= 8 && ext.length <= 3 && join83(clean(base), clean(ext)) === part;
};

// This DOSBox opens these names as its devices, whatever the extension and
// in any folder: its console, NUL, its printer and serial ports (PRN is
// LPT1, AUX COM1), its EMS driver and its CD-ROM driver. A file so named
// could never be read (CON waits on the keyboard). The test holds the list
// to DIRDOWN's refusal of each name as a device in this DOSBox.
const DEVICE = /^(CON|PRN|AUX|NUL|COM[12]|LPT1|EMMXXXX0|MSCD001)(\.|$)/;
const isDevice = (name) => DEVICE.test(name);

// The DOS name of a file brought in, as Windows makes a short name: in
// capitals, what DOS cannot take left out; a name that was not 8.3 as it
// stands gets its first six characters and ~1 (then ~2 ...), the first
// three of its extension; so does one that is taken or a device's.
export function dosName(name, taken) {
  const [b, e] = split(name);
  const base = clean(b) || 'FILE';
  const ext = clean(e).slice(0, 3);
  const free = (c) => !taken.has(c) && !isDevice(c);
  const whole = join83(base, ext);
  if (whole === name.toUpperCase() && base.length <= 8 && free(whole)) return whole;
  for (let n = 1; ; n++) {
    const tail = `~${n}`;
    const candidate = join83(base.slice(0, 8 - tail.length) + tail, ext);
    if (free(candidate)) return candidate;
  }
}

// What the message says of a file brought in under the name it got.
function broughtIn(name, given) {
  if (given === name) return `${given} is on drive C:`;
  const [b, e] = split(name);
  const plain = join83(clean(b), clean(e));
  return isDevice(plain)
    ? `${name} is on drive C: as ${given} (${plain.split('.')[0]} is a DOS device's name)`
    : `${name} is on drive C: as ${given}`;
}

// Every file and folder on C: by its DOS path from C:\ (capitals,
// AUSGABE\NEU.DIR) -> { host path under the drive's folder, dir, size, time
// written }, from the engine's own file system (the package's fsTree has no
// times).
export function walk() {
  const fs = dos.engine.FS;
  const found = new Map();
  const into = (host, path) => {
    for (const name of fs.readdir(`${HOME}/${DRIVE}/${host}`)) {
      if (name === '.' || name === '..') continue;
      const h = host + name;
      const st = fs.stat(`${HOME}/${DRIVE}/${h}`);
      const dir = fs.isDir(st.mode);
      const p = path + name.toUpperCase();
      found.set(p, { host: h, dir, size: dir ? 0 : st.size, time: st.mtime.getTime() });
      if (dir) into(`${h}/`, `${p}\\`);
    }
  };
  into('', '');
  return found;
}

// Files made or changed by a command and not saved since.
export const unsaved = new Set();

// When the command now running began, and what was on C: then; what the
// last command made or changed (a time or a size not as before: DOS's COPY
// keeps the time of the file it copies).
let commandFrom = null;
let endedFrom = null;
let before = new Map();
let made = new Set();

const two = (n) => String(n).padStart(2, '0');
// A time as a listing shows it: the hour today, the day before.
function when(t) {
  const d = new Date(t);
  return d.toDateString() === new Date().toDateString() ? `${two(d.getHours())}:${two(d.getMinutes())}`
    : `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

function saveButton(path) {
  const button = document.createElement('button');
  button.type = 'button';
  button.textContent = 'Save';
  button.setAttribute('aria-label', `Save ${path}`);
  button.addEventListener('click', () => serial(() => save(path)));
  return button;
}

const cell = (kind, ...content) => {
  const c = document.createElement(kind);
  c.append(...content);
  return c;
};

// The list of what is on C:, newest first, each file with its own Save;
// what the last command wrote is marked.
export function showFiles(files = walk()) {
  const list = $('drive-files');
  const body = list.tBodies[0];
  const focused = document.activeElement?.closest('#drive-files tr')?.dataset.name;
  const rows = [...files].sort(([a, x], [b, y]) => y.time - x.time || (a < b ? -1 : 1)).map(([path, f]) => {
    const row = document.createElement('tr');
    row.dataset.name = path;
    const isNew = made.has(path);
    row.classList.toggle('new', isNew);
    const name = cell('th', f.dir ? `${path}\\` : path);
    name.scope = 'row';
    if (isNew) {
      const mark = cell('span', 'new');
      mark.className = 'made';
      mark.title = 'made by the last command';
      name.append(' ', mark);
    }
    const time = cell('time', when(f.time));
    time.dateTime = new Date(f.time).toISOString();
    row.append(name, cell('td', f.dir ? 'folder' : f.size.toLocaleString('en')), cell('td', time),
      cell('td', ...(f.dir ? [] : [saveButton(path)])));
    return row;
  });
  body.replaceChildren(...rows);
  if (focused) body.querySelector(`tr[data-name="${CSS.escape(focused)}"] button`)?.focus();
  list.dataset.updates = String(Number(list.dataset.updates ?? 0) + 1);
}

// The line beside the screen once a command has made or changed files:
// each with its Save, said once by its live region.
function point(files) {
  const line = $('made');
  const news = $('made-news');
  const all = [...files].filter(([p, f]) => !f.dir && made.has(p)).sort(([, x], [, y]) => y.time - x.time)
    .map(([p, f]) => [p, `${p} ${before.has(p) ? 'changed' : 'made'}, ${f.size.toLocaleString('en')} bytes`]);
  for (const [p] of all) unsaved.add(p);
  // Four at most; the list has the rest.
  const shown = all.slice(0, 4);
  const more = all.length > 4 ? [`and ${all.length - 4} more in the list`] : [];
  line.hidden = !shown.length;
  line.replaceChildren(...shown.map(([p, text]) => cell('span', `${text} - `, saveButton(p))), ...more);
  if (shown.length) {
    news.textContent = `${[...shown.map(([, text]) => text), ...more].join('; ')}.`;
    news.dataset.count = String(Number(news.dataset.count ?? 0) + 1);
  }
}

// DOSBox's shell echoes a command line entered at its prompt (C:\>...), runs
// it, and ends it with an empty line before its next prompt; the program
// running is the shell's own again then.
const PROMPT_LINE = /^[A-Z]:\\[^>]*>/;
const running = () => dos.engine.UTF8ToString(dos.engine._emGetRunningProgram());
let shell = null;

// What DOS writes on its screen, line by line: the list is brought up to
// date each time DOS is back at its prompt after a command, and the drive
// kept.
export function watchCommands(line) {
  if (PROMPT_LINE.test(line)) {
    shell = running();
    commandFrom = Date.now();
    before = walk();
  } else if (commandFrom !== null && /^\r?\n$/.test(line) && running() === shell) {
    const first = endedFrom !== commandFrom;
    endedFrom = commandFrom;
    // Commands ended, for the sign of C: kept after each (data-kept).
    if (first) page.dataset.commands = String(Number(page.dataset.commands ?? 0) + 1);
    setTimeout(() => {
      const files = walk();
      if (first) {
        made = new Set([...files].filter(([p, f]) => {
          const b = before.get(p);
          return !b || b.time !== f.time || b.size !== f.size;
        }).map(([p]) => p));
        point(files);
      }
      showFiles(files);
      keep();
    });
  }
}

let busy = Promise.resolve();
// One file operation at a time: the package allows one read of a name at once.
function serial(job) {
  busy = busy.then(job).catch((e) => say(`That did not work: ${e.message}`));
  return busy;
}

function download(name, bytes) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.hidden = true;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// A path typed as DOS takes it: \ or / between its 8.3 parts, from C:\
// (which may be typed), 64 characters at most.
function save(typed) {
  const path = typed.trim().toUpperCase().replace(/\//g, '\\').replace(/^(C:)?\\/, '');
  if (path.length > 64 || !path.split('\\').every(is83)) {
    say(`"${typed.trim()}" is not a DOS path on C: (NAME.EXT: up to 8 and 3 letters, folders before it `
      + 'with \\ or /, 64 characters in all).');
    return;
  }
  const file = walk().get(path);
  if (!file || file.dir) {
    say(`There is no file ${path} on drive C:.`);
    return;
  }
  const bytes = dos.engine.FS.readFile(`${HOME}/${DRIVE}/${file.host}`);
  download(path.split('\\').pop(), bytes);
  unsaved.delete(path);
  say(`Saved ${path} (${bytes.length.toLocaleString('en')} bytes).`);
}

async function bringIn(list) {
  const files = [...list];
  if (files.length === 0) return;
  const taken = new Set([...walk().keys()].filter((p) => !p.includes('\\')));
  const done = [];
  for (const f of files) {
    const name = dosName(f.name, taken);
    taken.add(name);
    // A fresh array of its own: the package sends the whole buffer behind a view.
    const bytes = new Uint8Array(await f.arrayBuffer());
    await dos.ci.fsWriteFile(`${DRIVE}/${name}`, bytes);
    // DOSBox keeps the drive's folders in a cache of its own: without a
    // rescan, DIR would not list the new file.
    dos.engine._rescanFilesystem();
    done.push(broughtIn(f.name, name));
  }
  showFiles();
  say(`${done.join('; ')}.`);
  keep();
}

$('save-form').addEventListener('submit', (e) => {
  e.preventDefault();
  if (dos.ci) serial(() => save($('save-name').value));
});
$('put').addEventListener('change', () => {
  const list = $('put').files;
  if (dos.ci) serial(() => bringIn(list)).then(() => { $('put').value = ''; });
});
// From the screen to the list, and back.
for (const [link, to] of [['to-files', () => $('drive-files').querySelector('button') ?? $('save-name')],
  ['to-screen', () => $('screen')]]) {
  $(link).addEventListener('click', (e) => {
    e.preventDefault();
    to().focus();
  });
}
// A file dropped anywhere on the page; the browser would otherwise open it.
document.addEventListener('dragover', (e) => {
  e.preventDefault();
  e.dataTransfer.dropEffect = 'copy';
  $('drop').classList.add('over');
});
document.addEventListener('dragleave', (e) => {
  if (!e.relatedTarget) $('drop').classList.remove('over');
});
document.addEventListener('drop', (e) => {
  e.preventDefault();
  $('drop').classList.remove('over');
  const list = e.dataTransfer.files;
  if (dos.ci) serial(() => bringIn(list));
});
