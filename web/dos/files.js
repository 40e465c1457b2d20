// The files of drive C:: listed (newest first, each with its Save, the
// ones the last command made marked), brought in under DOS names, taken
// out by name.
import { $, DRIVE, dos, say } from './common.js';

// Where the package keeps its files: DRIVE is a folder of it.
const HOME = '/home/web_user';

// DOS's own characters in a name; anything else is left out of the 8.3 form.
const DOS_CHARS = /[^A-Z0-9!#$%&'()@^_`{}~-]/g;

function parts83(name) {
  const plain = name.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toUpperCase();
  const dot = plain.lastIndexOf('.');
  const base = (dot > 0 ? plain.slice(0, dot) : plain).replace(DOS_CHARS, '');
  const ext = (dot > 0 ? plain.slice(dot + 1) : '').replace(DOS_CHARS, '').slice(0, 3);
  return [base, ext];
}

const join83 = (base, ext) => (ext ? `${base}.${ext}` : base);

// This DOSBox opens these names as its devices, whatever the extension and
// in any folder: its console, NUL, its printer and serial ports (PRN is
// LPT1, AUX COM1), its EMS driver and its CD-ROM driver. A file so named
// could never be read (CON waits on the keyboard). The test holds the list
// to DIRDOWN's refusal of each name as a device in this DOSBox.
const DEVICE = /^(CON|PRN|AUX|NUL|COM[12]|LPT1|EMMXXXX0|MSCD001)(\.|$)/;
const isDevice = (name) => DEVICE.test(name);

// A file of the person's on C:: its name in capitals with what DOS cannot
// take left out, cut to 8 and 3 ...
function plain83(name) {
  const [base, ext] = parts83(name);
  return [base || 'FILE', ext];
}

// ... and, when that name is on the drive already or is a device's, with a
// ~N tail instead.
function dosName(name, taken) {
  const [base, ext] = plain83(name);
  let candidate = join83(base.slice(0, 8), ext);
  for (let n = 1; taken.has(candidate) || isDevice(candidate); n++) {
    const tail = `~${n}`;
    candidate = join83(base.slice(0, 8 - tail.length) + tail, ext);
  }
  return candidate;
}

// What the message says of a file brought in under the name it got.
function broughtIn(name, given) {
  if (given === name) return `${given} is on drive C:`;
  const base = plain83(name)[0].slice(0, 8);
  return isDevice(base)
    ? `${name} is on drive C: as ${given} (${base} is a DOS device's name)`
    : `${name} is on drive C: as ${given}`;
}

// The files on C: by their DOS name (capitals) -> { host name, size,
// time written }, from the engine's own file system (the package's fsTree
// has no times).
function driveFiles() {
  const fs = dos.engine.FS;
  const folder = `${HOME}/${DRIVE}`;
  const files = new Map();
  for (const host of fs.readdir(folder)) {
    const st = fs.stat(`${folder}/${host}`);
    if (fs.isFile(st.mode)) files.set(host.toUpperCase(), { host, size: st.size, time: st.mtime.getTime() });
  }
  return files;
}

// When the command now running began (the time its files are newer than).
let commandFrom = null;
let madeFrom = Infinity;

// The list of the files on C:, newest first, each with its own Save; what
// the last command wrote is marked.
export function showFiles() {
  const list = $('drive-files');
  const body = list.tBodies[0];
  const focused = document.activeElement?.closest('#drive-files tr')?.dataset.name;
  const rows = [...driveFiles()].sort(([a, x], [b, y]) => y.time - x.time || (a < b ? -1 : 1)).map(([name, f]) => {
    const row = document.createElement('tr');
    row.dataset.name = name;
    const made = f.time >= madeFrom;
    row.classList.toggle('new', made);
    const cell = document.createElement('th');
    cell.scope = 'row';
    cell.textContent = name;
    if (made) {
      const mark = document.createElement('span');
      mark.className = 'made';
      mark.textContent = 'new';
      mark.title = 'made by the last command';
      cell.append(' ', mark);
    }
    const size = document.createElement('td');
    size.textContent = f.size.toLocaleString('en');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Save';
    button.setAttribute('aria-label', `Save ${name}`);
    button.addEventListener('click', () => serial(() => save(name)));
    const action = document.createElement('td');
    action.append(button);
    row.append(cell, size, action);
    return row;
  });
  body.replaceChildren(...rows);
  if (focused) body.querySelector(`tr[data-name="${CSS.escape(focused)}"] button`)?.focus();
  list.dataset.updates = String(Number(list.dataset.updates ?? 0) + 1);
}

// DOSBox's shell echoes a command line entered at its prompt (C:\>...), runs
// it, and ends it with an empty line before its next prompt; the program
// running is the shell's own again then.
const PROMPT_LINE = /^[A-Z]:\\[^>]*>/;
const running = () => dos.engine.UTF8ToString(dos.engine._emGetRunningProgram());
let shell = null;

// What DOS writes on its screen, line by line: the list is brought up to
// date each time DOS is back at its prompt after a command.
export function watchCommands(line) {
  if (PROMPT_LINE.test(line)) {
    shell = running();
    commandFrom = Date.now();
  } else if (commandFrom !== null && /^\r?\n$/.test(line) && running() === shell) {
    madeFrom = commandFrom;
    setTimeout(showFiles);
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

async function save(typed) {
  const name = typed.trim().toUpperCase();
  const [base, ext] = parts83(name);
  if (!name || join83(base, ext) !== name || base.length > 8 || name.includes('\\') || name.includes(':')) {
    say(`"${typed.trim()}" is not a DOS file name on C: (NAME.EXT: up to 8 and 3 letters, no folder).`);
    return;
  }
  const file = driveFiles().get(name);
  if (!file) {
    say(`There is no file ${name} on drive C:.`);
    return;
  }
  const bytes = await dos.ci.fsReadFile(`${DRIVE}/${file.host}`);
  download(name, bytes);
  say(`Saved ${name} (${bytes.length.toLocaleString('en')} bytes).`);
}

async function bringIn(list) {
  const files = [...list];
  if (files.length === 0) return;
  const taken = new Set(driveFiles().keys());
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
}

$('save-form').addEventListener('submit', (e) => {
  e.preventDefault();
  if (dos.ci) serial(() => save($('save-name').value));
});
$('put').addEventListener('change', () => {
  const list = $('put').files;
  if (dos.ci) serial(() => bringIn(list)).then(() => { $('put').value = ''; });
});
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
