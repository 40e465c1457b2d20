"""Every kind of file in every role: one table, and the fixtures that make
each kind, read by tests/kinds_test.py, which runs the native programs.

Roles (the name given to a program, the rest of its run ordinary):
  input     dirdown KIND OUT.DIR
  target    dirdown IN.DIR KIND
  fallback  dirdown IN.DIR EXIST.DIR, CORVDR1.DIR being KIND
  listed    dirlist KIND
  csv       dirlist --csv=KIND IN.DIR
  xlsx      dirlist --xlsx KIND IN.DIR
  peeked    PC_MEMORY=KIND modeview    (the image read)
  poked     PC_MEMORY=KIND dotjoin     (the image read and written)

Outcomes:
  converts      OUT.DIR made from what the name holds
  device        dirdown's "KIND is a device: nothing converted."; dirlist's
                "a device, not a file: nothing listed"
  fallback      the name exists: the result goes to CORVDR1.DIR, KIND untouched
  replaced      the file at the end of the links holds the new bytes, the
                links kept
  made          a link to no file: the file it names is made
  listed        the slots listed
  mapped        the image read (and written)
  input itself  refused before anything is written: it reaches the input
  refused: R    refused before the prompt (dirdown) or before anything is
                written, with the reason R, nothing touched
  failed: R     dirdown: "Error opening" after the prompt, reason R, nothing touched
  not written   dirdown: "Error writing" after the prompt, the old file kept whole
None: the role has no such case (a hard link to the input is no input of
its own).
"""
import errno
import os
import shutil
import socket
import stat
import subprocess
import threading
from pathlib import Path

DEVICE = "a device, not a regular file"
FIFO = "a FIFO or a pipe, not a regular file"
SOCKET = "a socket, not a regular file"
FOREIGN = ("a symbolic link that another user made in a sticky folder anyone may write: not followed "
           "(the kernel's protected_symlinks rule)")
ISDIR, NOENT, EXIST, ROFS, NOSPC, TOOLONG = map(os.strerror, (
    errno.EISDIR, errno.ENOENT, errno.EEXIST, errno.EROFS, errno.ENOSPC, errno.ENAMETOOLONG))
PATH_MAX = 4096  # the walk's room for a path with a link's text in it

ROLES = ["input", "target", "fallback", "listed", "csv", "xlsx", "peeked", "poked"]


def _as(regular, **changes):
    return {**regular, **changes}


REGULAR = dict(input="converts", target="fallback", fallback="replaced", listed="listed", csv="replaced",
               xlsx="replaced", peeked="mapped", poked="mapped")
NOT_A_FILE = lambda why, **more: _as(REGULAR, target="refused: " + why, fallback="refused: " + why, csv="refused: " + why,
                                     xlsx="refused: " + why, peeked="refused: " + why,
                                     poked="refused: " + why, **more)
EVERYWHERE = lambda why: {role: "refused: " + why for role in ROLES}


class Row:
    """kind: the fixture (a method of Fixture); root: needs root to make."""

    def __init__(self, kind, label, outcomes, root=False):
        assert set(outcomes) == set(ROLES), label
        self.kind, self.label, self.outcomes, self.root = kind, label, outcomes, root


TABLE = [
    Row("regular", "a regular file", REGULAR),
    Row("own_link", "a link of one's own in a sticky folder", REGULAR),
    Row("foreign_link", "a link another user made in a sticky folder", EVERYWHERE(FOREIGN), root=True),
    Row("owners_link", "a link the sticky folder's owner made, followed by another user", REGULAR, root=True),
    # The rule is for folders both sticky and writable by all; the kernel
    # follows another user's link in any other.
    Row("open_folder_link", "a link another user made in a folder anyone may write, not sticky", REGULAR,
        root=True),
    Row("private_sticky_link", "a link another user made in a sticky folder only its owner may write", REGULAR,
        root=True),
    # CORVDR1.DIR is always in the folder the program runs in: no path.
    Row("foreign_folder_link", "a folder of the path a link another user made in a sticky folder",
        _as(EVERYWHERE(FOREIGN), fallback=None), root=True),
    # A folder of the path a link whose text, with the rest of the path
    # after it, takes the walk's whole room, or all of it but the end.
    Row("long_link_fits", "a folder of the path a link that expands to one byte less than the limit",
        _as(REGULAR, fallback=None)),
    Row("long_link_over", "a folder of the path a link that expands to exactly the limit",
        _as(EVERYWHERE(TOOLONG), fallback=None)),
    Row("dangling", "a link to no file", _as(
        EVERYWHERE(NOENT), target="refused: " + EXIST, fallback="made", csv="made", xlsx="made")),
    Row("chain", "a chain of links, relative in a subfolder", REGULAR),
    Row("other_fs", "a link to a file on another file system", REGULAR),
    Row("hard_link", "a hard link to the input", dict(
        input=None, target="fallback", fallback="input itself", listed=None, csv="input itself",
        xlsx="input itself", peeked=None, poked=None)),
    Row("fifo", "a FIFO (with a writer where it is read)", NOT_A_FILE(FIFO)),
    Row("late_fifo", "a FIFO whose writer opens it only once the program waits for one", NOT_A_FILE(FIFO)),
    Row("char_device", "a character device (null's)", NOT_A_FILE(DEVICE, input="device", listed="device"),
        root=True),
    Row("block_device", "a block device (the first loop device)",
        NOT_A_FILE(DEVICE, input="device", listed="device"), root=True),
    Row("socket", "a socket", EVERYWHERE(SOCKET)),
    Row("a_folder", "a folder", EVERYWHERE(ISDIR)),
    Row("read_only_fs", "a file on a read-only file system", _as(
        REGULAR, input="refused: " + ROFS, fallback="failed: " + ROFS, csv="refused: " + ROFS,
        xlsx="refused: " + ROFS, poked="refused: " + ROFS), root=True),
    Row("full_fs", "a file on a full file system", _as(
        REGULAR, fallback="not written", csv="refused: " + NOSPC, xlsx="refused: " + NOSPC), root=True),
]
assert len({r.kind for r in TABLE}) == len(TABLE)


def private_mounts():
    """This process in a mount namespace of its own (root only), so that the
    file systems a test mounts are seen by it and the programs it runs
    alone; None, or why not."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(0x00020000) != 0:  # CLONE_NEWNS
        return os.strerror(ctypes.get_errno())
    r = subprocess.run(["mount", "--make-rprivate", "/"], capture_output=True, text=True)
    return r.stderr.strip() or None if r.returncode else None


def mount_tmpfs(path, size):
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(path)], check=True)


class Skip(Exception):
    pass


class Fixture:
    """One row's file as `name` in a folder of its own under root (sticky
    and writable by all, as /tmp), holding data where the kind holds bytes.
    path: the name to give a program; folder: the folder it is in; end: the
    file its links reach, where a replace writes; input: a file that is the
    input, for a hard link to it."""

    def __init__(self, root, kind, name, data, input=None):
        self.root, self.name, self.data, self.input = Path(root), name, data, input
        self.folder = self.root / "S"
        self.folder.mkdir()
        self.folder.chmod(0o1777)
        self.path = self.folder / name
        self.end = self.path
        self.mounts, self.elsewhere, self.writer = [], [], None
        getattr(self, kind)()

    def close(self):
        for m in reversed(self.mounts):
            subprocess.run(["umount", "-l", str(m)], check=True)
        for far in self.elsewhere:
            shutil.rmtree(far)

    def regular(self):
        self.path.write_bytes(self.data)

    def _link(self, to, end):
        self.end = end
        if end is not None and not end.exists():
            end.parent.mkdir(parents=True, exist_ok=True)
            end.write_bytes(self.data)
        os.symlink(to, self.path)

    def own_link(self):
        self._link("REAL.DIR", self.folder / "REAL.DIR")

    def foreign_link(self):
        self.own_link()
        os.lchown(self.path, 65534, 65534)

    def owners_link(self):
        # The kernel follows a link in a sticky folder anyone may write when
        # its owner owns the folder too.
        self.foreign_link()
        os.chown(self.folder, 65534, 65534)

    def foreign_folder_link(self):
        (self.folder / "sub").mkdir()
        (self.folder / "sub" / self.name).write_bytes(self.data)
        os.symlink("sub", self.folder / "D")
        os.lchown(self.folder / "D", 65534, 65534)
        self.path = self.folder / "D" / self.name
        self.end = self.folder / "sub" / self.name

    def open_folder_link(self):
        self.foreign_link()
        self.folder.chmod(0o777)

    def private_sticky_link(self):
        self.foreign_link()
        self.folder.chmod(0o1755)

    def _long_link(self, length):
        """D, a link to sub whose text and "/name" after it are length bytes."""
        (self.folder / "sub").mkdir()
        (self.folder / "sub" / self.name).write_bytes(self.data)
        room = length - len("/" + self.name) - len("sub")
        text = "./" * (room // 2) + "/" * (room % 2) + "sub"
        assert len(text) + len("/" + self.name) == length
        os.symlink(text, self.folder / "D")
        self.path = self.folder / "D" / self.name
        self.end = self.folder / "sub" / self.name

    def long_link_fits(self):
        self._long_link(PATH_MAX - 1)

    def long_link_over(self):
        self._long_link(PATH_MAX)

    def dangling(self):
        self._link("NEW.DIR", None)
        self.end = self.folder / "NEW.DIR"

    def chain(self):
        (self.folder / "sub").mkdir()
        os.symlink("REAL.DIR", self.folder / "sub" / "MID.DIR")
        self._link("sub/MID.DIR", self.folder / "sub" / "REAL.DIR")

    def other_fs(self):
        other = Path("/dev/shm")
        if not other.is_dir() or os.stat(other).st_dev == os.stat(self.root).st_dev:
            raise Skip("no /dev/shm on a file system of its own")
        import tempfile
        far = Path(tempfile.mkdtemp(prefix="kinds-", dir=other))
        self.elsewhere.append(far)
        self._link(str(far / "REAL.DIR"), far / "REAL.DIR")

    def hard_link(self):
        os.link(self.input, self.path)

    def fifo(self):
        os.mkfifo(self.path)

    late_fifo = fifo

    def feed_late(self, pid):
        """Once process pid waits in the FIFO's open for a writer (the
        kernel's wait_for_partner), the data; nothing if it ends first."""
        import time
        wchan = Path(f"/proc/{pid}/wchan")
        for _ in range(2000):
            try:
                if wchan.read_text() == "wait_for_partner":
                    break
            except OSError:
                return  # it has ended
            time.sleep(0.005)
        else:
            raise AssertionError("the program never waited for the FIFO's writer")
        try:
            fd = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            return  # no reader any more
        os.set_blocking(fd, True)
        with open(fd, "wb") as f:
            f.write(self.data)

    def feed(self):
        """A writer for the FIFO that sends data once a reader opens it."""
        def write():
            with open(self.path, "wb") as f:
                f.write(self.data)
        self.writer = threading.Thread(target=write, daemon=True)
        self.writer.start()

    def char_device(self):
        os.mknod(self.path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))

    def block_device(self):
        os.mknod(self.path, 0o600 | stat.S_IFBLK, os.makedev(7, 0))
        try:
            os.close(os.open(self.path, os.O_RDWR))
        except OSError as e:
            raise Skip(f"no block device to open here: {e}")

    def socket(self):
        s = socket.socket(socket.AF_UNIX)
        s.bind(str(self.path))
        s.close()

    def a_folder(self):
        self.path.mkdir()
        (self.path / "inside").write_bytes(b"kept")

    def _mounted(self, room):
        """A tmpfs that holds the data and room bytes more."""
        m = self.folder / "fs"
        m.mkdir()
        mount_tmpfs(m, (len(self.data) + room + 4095) // 4096 * 4096 + 8192)
        self.mounts.append(m)
        m.chmod(0o1777)
        self.folder, self.path = m, m / self.name
        self.end = self.path
        self.path.write_bytes(self.data)
        return m

    def read_only_fs(self):
        m = self._mounted(1 << 16)
        subprocess.run(["mount", "-o", "remount,ro", str(m)], check=True)

    def full_fs(self):
        m = self._mounted(0)
        with open(m / "FILL", "wb") as f:
            try:
                f.write(bytes(1 << 16))
                f.flush()
            except OSError:
                pass


def snapshot(folder):
    """What a folder holds, links not followed: {path: (kind, bytes or link)}."""
    out = {}
    for dirpath, dirs, files in os.walk(folder):
        for n in dirs + files:
            p = Path(dirpath) / n
            st = os.lstat(p)
            if stat.S_ISLNK(st.st_mode):
                what = os.readlink(p)
            elif stat.S_ISREG(st.st_mode):
                what = p.read_bytes()
            else:
                what = st.st_rdev
            out[str(p.relative_to(folder))] = (stat.S_IFMT(st.st_mode), what)
    return out


# The moving cases: another user (OTHER) changes the path while the program
# runs, at each moment between the program's calls: each call is slowed
# (strace's delay_exit), and the change is made while the program waits
# after one. A case fails when anything outside the folder the program
# checked changes (P, which only the program's user may write, stands for
# /etc), when what P holds reaches an output, or when the run never ends.
#   folder   S/theirs, the folder of the name (in a sticky folder anyone may
#            write, as /tmp), renamed away for a link to P, and back after
#            the next call
#   fifo     the input's regular file replaced by a FIFO, whose writer sends
#            part of a file and ends
#   kind     CORVDR1.DIR, in a folder of theirs, replaced by a FIFO (renamed
#            over it)
#   cut      the memory image cut short (to 4 KiB: the BIOS bytes, no text)
#   scratch  the workbook's scratch folder, in a TMPDIR of theirs, renamed
#            away for a folder of theirs in which the workbook's file is a
#            link to P/VICTIM
OTHER = 65534   # the user who moves things
RUNNER = 65533  # the program's user, when it is not root


class Move:
    def __init__(self, role, what):
        self.role, self.what = role, what


MOVES = [Move(role, "folder") for role in ROLES] + [
    Move("input", "fifo"), Move("fallback", "kind"), Move("poked", "cut"),
    Move("xlsx", "scratch")]

# The other user's hands: one command a line (JSON), "ok" back.
MOVER = r'''
import json, os, sys, threading
def feed(path, data):
    try:
        with open(path, "wb") as f:
            f.write(data)
    except OSError:
        pass
for line in sys.stdin:
    op, *a = json.loads(line)
    try:
        if op == "rename":
            os.rename(a[0], a[1])
        elif op == "symlink":
            os.symlink(a[0], a[1])
        elif op == "unlink":
            os.unlink(a[0])
        elif op == "truncate":
            os.truncate(a[0], int(a[1]))
        elif op == "mkfifo":
            os.mkfifo(a[0], 0o666)
        elif op == "feed":
            threading.Thread(target=feed, args=(a[0], bytes.fromhex(a[1])), daemon=True).start()
        elif op == "swap_prefix":
            for n in os.listdir(a[0]):
                if n.startswith(a[1]) and not n.endswith(".away"):
                    os.rename(os.path.join(a[0], n), os.path.join(a[0], n + ".away"))
                    os.mkdir(os.path.join(a[0], n))
                    os.chmod(os.path.join(a[0], n), 0o777)
                    os.symlink(a[2], os.path.join(a[0], n, "book.xlsx"))
    except OSError as e:
        pass
    print("ok", flush=True)
'''
