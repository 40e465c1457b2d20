// Drive C: kept in the browser's own storage (IndexedDB), so that it
// outlives a reload: each file and folder one record under its path on the
// host, with its bytes and its time, the drive's own folder the record ''.
// A deletion is a record gone. A tab writes only what changed on its C:
// since it read or wrote it; a file another tab changed meanwhile is kept
// beside it under a ~N name, the newer under the name itself, so that no tab
// silently overwrites another's file. Where there is no storage the page
// says so, and asks before it is left with files not saved.
import { $, DRIVE, dos, page, say } from './common.js';
import { HOME, dosName, showFiles, unsaved, walk } from './files.js';

const STORE = 'c';
const done = (r) => new Promise((ok, bad) => {
  r.onsuccess = r.oncomplete = () => ok(r.result);
  r.onerror = r.onabort = () => bad(r.error);
});
const version = () => Math.random().toString(36).slice(2);

let db = null;
// What this tab last read or wrote: host path -> { dir, size, time, v }.
const known = new Map();
const light = ({ dir, size, time, v }) => ({ dir, size, time, v });

function refuse(e) {
  db = null;
  $('kept').textContent = `Drive C: will not be kept: this browser gives the page no storage (${e?.name ?? e}). `
    + 'Save your files before you leave: at the next load C: is the bundled one again.';
  $('fresh').hidden = true;
  page.dataset.kept = 'no';
}

// The kept drive, read as the page starts (host path -> record), empty when
// nothing is kept.
export const stored = (async () => {
  try {
    if (!window.indexedDB) throw new DOMException('', 'NotSupportedError');
    const open = indexedDB.open('corvane-dos', 1);
    open.onupgradeneeded = () => open.result.createObjectStore(STORE);
    db = await done(open);
    // The store deleted from elsewhere (the browser's own "clear data").
    db.onversionchange = () => { db.close(); refuse({ name: 'deleted' }); };
    const s = db.transaction(STORE).objectStore(STORE);
    const [keys, values] = await Promise.all([done(s.getAllKeys()), done(s.getAll())]);
    const records = new Map(keys.map((k, i) => [k, values[i]]));
    for (const [k, r] of records) known.set(k, light(r));
    $('kept').textContent = 'Drive C: is kept in this browser: your files are still here after a reload.';
    $('fresh').hidden = false;
    return records;
  } catch (e) {
    refuse(e);
    return new Map();
  }
})();

const at = (host) => `${HOME}/${DRIVE}${host && '/'}${host}`;
function put(fs, host, r) {
  const path = at(host).slice(HOME.length + 1);
  fs.createPath(HOME, r.dir ? path : path.slice(0, path.lastIndexOf('/')), true, true);
  if (!r.dir) fs.writeFile(at(host), r.bytes);
}

// The kept drive put back on C: before DOS starts, times and all; returns
// the paths it could not put back.
export function restore(fs, records) {
  const paths = [...records.keys()].sort();
  const bad = paths.filter((k) => {
    try {
      put(fs, k, records.get(k));
      return false;
    } catch {
      return true;
    }
  });
  for (const k of paths) if (!bad.includes(k)) fs.utime(at(k), records.get(k).time, records.get(k).time);
  return bad;
}

let syncing = Promise.resolve();
// What changed on C: since this tab last read or wrote it, written in one
// transaction.
async function sync() {
  if (!db) return;
  const fs = dos.engine.FS;
  const now = new Map([...walk().values()].map((f) => [f.host, f]));
  now.set('', { dir: true, size: 0, time: fs.stat(at('')).mtime.getTime() });
  const tx = db.transaction(STORE, 'readwrite');
  const s = tx.objectStore(STORE);
  // A drive cleared (here or in another tab) is written whole again.
  if (!await done(s.get(''))) known.clear();
  const write = (k, r) => { s.put(r, k); known.set(k, light(r)); };
  const gone = [...known].filter(([k]) => k && !now.has(k));
  const beside = [];
  for (const [k, f] of now) {
    const was = known.get(k);
    if (was && was.dir === f.dir && was.size === f.size && was.time === f.time) continue;
    const mine = { dir: f.dir, size: f.size, time: f.time, v: version(), bytes: f.dir ? null : fs.readFile(at(k)) };
    const theirs = f.dir ? null : await done(s.get(k));
    if (theirs && !theirs.dir && theirs.v !== was?.v) {
      // Changed in another tab since this one read it: both kept.
      const folder = k.slice(0, k.lastIndexOf('/') + 1);
      const taken = new Set([...await done(s.getAllKeys()), ...now.keys()]
        .filter((x) => x.startsWith(folder) && !x.includes('/', folder.length))
        .map((x) => x.slice(folder.length).toUpperCase()));
      const other = folder + dosName(k.slice(folder.length), taken);
      const [newer, older] = mine.time >= theirs.time ? [mine, theirs] : [theirs, mine];
      write(k, newer);
      write(other, older);
      beside.push([k, other, newer, older]);
    } else {
      write(k, mine);
    }
  }
  for (const [k, was] of gone) {
    const theirs = await done(s.get(k));
    if (theirs?.v === was.v) s.delete(k);
    known.delete(k);
  }
  await done(tx);
  if (beside.length) {
    // The drive here as it is kept now.
    for (const [k, other, newer, older] of beside) {
      for (const [host, r] of [[k, newer], [other, older]]) {
        put(fs, host, r);
        fs.utime(at(host), r.time, r.time);
      }
    }
    dos.engine._rescanFilesystem();
    showFiles();
    const dosPath = (host) => host.toUpperCase().replace(/\//g, '\\');
    say(beside.map(([k, other]) => `${dosPath(k)} was changed in another tab too: the newer is ${dosPath(k)}, `
      + `the other ${dosPath(other)}`).join('; ') + '.');
  }
}

// Keeps C: as it is now; the page's data-kept then says how many commands
// had ended (a sign for the tests).
export function keep() {
  const ended = page.dataset.commands ?? '0';
  syncing = syncing.then(sync).catch(refuse).then(() => {
    page.dataset.kept = db ? ended : 'no';
  });
  return syncing;
}
document.addEventListener('visibilitychange', () => {
  if (document.hidden && dos.engine) keep();
});

let leaving = false;
// Without storage, files made since they were saved would go with the page.
addEventListener('beforeunload', (e) => {
  if (!db && !leaving && [...unsaved].some((p) => walk().has(p))) e.preventDefault();
});

// Back to the bundled C:, once asked.
$('fresh').addEventListener('click', async () => {
  if (!window.confirm('Start again from the bundled drive C:? Every file made, changed or deleted on C: '
    + 'here is lost; save what you need first.')) return;
  leaving = true;
  await syncing;
  if (db) await done(db.transaction(STORE, 'readwrite').objectStore(STORE).clear());
  db = null;
  window.location.reload();
});
