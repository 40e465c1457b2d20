"""The start-up of every .COM up to its guards' verdict is 8086 code.

DOSBox cannot run an 8086 or a 286, so this is proven on the bytes: the code
is disassembled as 8086 code (objdump -m i8086) from 0100h, every branch is
followed, and each path must end either in the refusal (int 20h, the last
instruction of the way out) or at guards_passed, the symbol after which the
processor is known to be a 386. Every instruction met on the way must exist on
the 8086: no 66h/67h/64h/65h prefix, no 0Fh opcode, none of the forms the
80186 added (push imm, imul imm, shifts by an immediate, pusha/popa,
enter/leave, bound, ins/outs).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import testmain

BUILD_DIR = Path(os.environ.get("BUILD_DIR", "build"))
DOS_DIR = BUILD_DIR / "dos"
PROGRAMS = ("DIRDOWN", "DOTJOIN", "MODEVIEW")
ORIGIN = 0x100

PREFIXES_8086 = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}
NOT_8086 = {0x0F: "a 0Fh opcode (286 or later)", 0x66: "an operand-size prefix",
            0x67: "an address-size prefix", 0x64: "an FS override", 0x65: "a GS override",
            0xC0: "a shift by an immediate", 0xC1: "a shift by an immediate",
            0xC8: "enter", 0xC9: "leave", 0x60: "pusha", 0x61: "popa", 0x62: "bound",
            0x63: "arpl", 0x68: "push imm", 0x6A: "push imm", 0x69: "imul imm",
            0x6B: "imul imm", 0x6C: "ins", 0x6D: "ins", 0x6E: "outs", 0x6F: "outs"}
JUMP = re.compile(r"^(j[a-z]+|loop[a-z]*|call)\s+0x([0-9a-f]+)$")


def not_8086(code):
    """Why these instruction bytes are not 8086 code, or None."""
    i = 0
    while i < len(code) and code[i] in PREFIXES_8086:
        i += 1
    if i == len(code):
        return "prefixes only"
    return NOT_8086.get(code[i])


class Disassembler:
    def __init__(self, image):
        self.tmp = tempfile.NamedTemporaryFile(suffix=".com", delete=False)
        self.tmp.write(image)
        self.tmp.close()
        self.size = len(image)

    def close(self):
        os.unlink(self.tmp.name)

    def at(self, addr):
        """(bytes, text) of the instruction at addr."""
        out = subprocess.run(
            ["objdump", "-D", "-b", "binary", "-m", "i8086", f"--adjust-vma={ORIGIN:#x}",
             f"--start-address={addr:#x}", f"--stop-address={addr + 8:#x}", self.tmp.name],
            check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            m = re.match(r"^\s*([0-9a-f]+):\t([0-9a-f ]+)\t(.*)$", line)
            if m and int(m.group(1), 16) == addr:
                return bytes.fromhex(m.group(2)), " ".join(m.group(3).split())
        raise AssertionError(f"{addr:#06x}: no instruction there")


def walk(image, verdict):
    """Follows every path from 0100h. Returns (faults, ends): faults are
    'address: why' lines, ends the kinds of end the paths reached."""
    dis = Disassembler(image)
    faults, ends, seen, todo = [], set(), set(), [ORIGIN]
    try:
        while todo:
            addr = todo.pop()
            while addr not in seen:
                if addr == verdict:
                    ends.add("verdict")
                    break
                if not ORIGIN <= addr < ORIGIN + dis.size:
                    faults.append(f"{addr:#06x}: the path leaves the image")
                    break
                seen.add(addr)
                code, text = dis.at(addr)
                why = not_8086(code) or ("not an instruction" if "(bad)" in text else None)
                if why:
                    faults.append(f"{addr:#06x}: {text} ({code.hex()}): {why}")
                    break
                if text == "int $0x20":
                    ends.add("int 20h")
                    break
                if re.match(r"^(ret|lret|iret|hlt)", text) or text.startswith("jmp *"):
                    faults.append(f"{addr:#06x}: {text}: the path cannot be followed")
                    break
                m = JUMP.match(text)
                if m:
                    todo.append(int(m.group(2), 16))
                if text.startswith("jmp "):
                    if not m:
                        faults.append(f"{addr:#06x}: {text}: the path cannot be followed")
                    break
                addr += len(code)
    finally:
        dis.close()
    return faults, ends


def verdict_of(elf):
    out = subprocess.run(["nm", str(elf)], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        value, _, name = line.split()
        if name == "guards_passed":
            return int(value, 16)
    raise AssertionError(f"{elf}: no guards_passed symbol")


def first_386(image, verdict):
    """The instruction at the verdict, past a cld: (bytes, text)."""
    dis = Disassembler(image)
    try:
        code, text = dis.at(verdict)
        if text == "cld":
            code, text = dis.at(verdict + len(code))
        return code, text
    finally:
        dis.close()


def crafted(refusal, tail=b""):
    """A made-up start-up: cmp al,2 / jb refusal / jmp verdict / refusal /
    verdict: tail. Returns the image and the verdict's address."""
    n = len(refusal)
    head = bytes([0x3C, 0x02, 0x72, 0x03, 0xE9, n & 0xFF, n >> 8])
    return head + refusal + tail, ORIGIN + len(head) + n


REFUSE = bytes([0xB4, 0x09, 0xCD, 0x21, 0xCD, 0x20])  # mov ah,9 / int 21h / int 20h
MOVZWL = bytes([0x66, 0x0F, 0xB7, 0xE4])  # movzwl %sp,%esp


class Crafted(unittest.TestCase):
    """The walk on made-up start-ups, to see that it can fail."""

    def test_clean_start_reaches_both_ends(self):
        image, verdict = crafted(REFUSE, tail=MOVZWL)
        self.assertEqual(walk(image, verdict), ([], {"verdict", "int 20h"}))

    def test_386_and_186_forms_on_the_refusal_path_are_flagged(self):
        cases = [
            ("movzwl %sp,%esp", MOVZWL, "operand-size"),
            ("mov (%eax),%ax", bytes([0x67, 0x8B, 0x00]), "address-size"),
            ("movzbw %al,%ax", bytes([0x0F, 0xB6, 0xC0]), "0Fh"),
            ("mov %fs:(%bx),%al", bytes([0x64, 0x8A, 0x07]), "FS"),
            ("push $9", bytes([0x6A, 0x09]), "push imm"),
            ("shl $4,%ax", bytes([0xC1, 0xE0, 0x04]), "immediate"),
            ("pusha", bytes([0x60]), "pusha"),
            ("leave", bytes([0xC9]), "leave"),
            ("rep movsl", bytes([0xF3, 0x66, 0xA5]), "operand-size"),
        ]
        for name, bad, why in cases:
            with self.subTest(name):
                image, verdict = crafted(bad + REFUSE, tail=MOVZWL)
                faults, _ = walk(image, verdict)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(f"{ORIGIN + 7:#06x}", faults[0])
                self.assertIn(why, faults[0])

    def test_8086_forms_pass(self):
        ok = bytes([0xD1, 0xE0,  # shl $1,%ax
                    0xB1, 0x04, 0xD3, 0xE0,  # mov $4,%cl / shl %cl,%ax
                    0x9C, 0x58, 0x50, 0x9D,  # pushf / pop / push / popf
                    0x2E, 0xA0, 0x02, 0x00])  # mov %cs:2,%al
        image, verdict = crafted(ok + REFUSE)
        self.assertEqual(walk(image, verdict), ([], {"verdict", "int 20h"}))

    def test_a_branch_into_the_386_code_is_followed(self):
        # jb lands on the movzwl after the verdict's cld, not on the refusal
        image, verdict = crafted(REFUSE, tail=b"\xfc" + MOVZWL)
        image = image[:3] + bytes([3 + len(REFUSE) + 1]) + image[4:]
        faults, _ = walk(image, verdict)
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("operand-size", faults[0])

    def test_a_way_out_that_cannot_be_followed_is_a_fault(self):
        image, verdict = crafted(bytes([0xB4, 0x09, 0xC3]))  # ret
        self.assertIn("cannot be followed", walk(image, verdict)[0][0])


class Programs(unittest.TestCase):
    def test_start_up_is_8086_code_up_to_the_verdict(self):
        for name in PROGRAMS:
            with self.subTest(name):
                image = (DOS_DIR / f"{name}.COM").read_bytes()
                verdict = verdict_of(DOS_DIR / f"{name}.elf")
                faults, ends = walk(image, verdict)
                self.assertEqual(faults, [])
                # Both ways out are reached: the refusal and the 386 verdict.
                self.assertEqual(ends, {"verdict", "int 20h"})
                # The verdict lies just before the first 386 instruction.
                code, text = first_386(image, verdict)
                self.assertIsNotNone(not_8086(code), text)


if __name__ == "__main__":
    if not shutil.which("objdump") or not shutil.which("nm"):
        print("objdump and nm (binutils) are needed", file=sys.stderr)
        sys.exit(1)
    for name in PROGRAMS:
        for ext in ("COM", "elf"):
            if not (DOS_DIR / f"{name}.{ext}").exists():
                print(f"{DOS_DIR / name}.{ext} is not built", file=sys.stderr)
                sys.exit(1)
    testmain.run("start-up as 8086 code")
