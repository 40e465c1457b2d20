// One DOSBox-X session, headless in node, from the npm package emulators
// (web/emulator). The session comes as JSON on standard input:
//   {conf: {cputype, machine, ver}, files: {NAME: base64}, lines: [batch lines],
//    keys: [{sign, count, keys: ["y" | "enter" | "space" | "ctrl-c" ...]}], timeout}
// The batch runs from drive C: (the files, in the emulator's memory file system);
// each entry of keys is typed once the stdout stream holds its sign count
// times. The answer, on standard output:
//   {stdout, files: {NAME: base64}, ms}       the batch ran to its end
//   {error, stdout}  (exit 4)                 it did not: a test failure
// When the emulator itself dies (a wasm RuntimeError), the reason goes to
// standard error and the exit status is 3, so that the caller can tell a
// death from a result.
"use strict";
const path = require("path");

const DIST = path.join(process.env.EMULATORS_DIR ||
    path.join(__dirname, "..", "web", "emulator", "node_modules", "emulators"), "dist") + path.sep;
const END = "#END#";  // written by the batch's last line

function died(err) {
    process.stderr.write(`emulator died: ${err && err.stack ? err.stack.split("\n")[0] : err}\n`);
    process.exit(3);
}
// A wasm RuntimeError is the emulator's; anything else is this script's.
function fault(err) {
    if (err instanceof WebAssembly.RuntimeError || /RuntimeError/.test(String(err && err.stack))) died(err);
    process.stderr.write(`session runner failed: ${err && err.stack || err}\n`);
    process.exit(5);
}
process.on("uncaughtException", fault);
process.on("unhandledRejection", fault);

// GLFW key codes, which the package takes: letters and digits by their
// capital's ASCII code.
const CTRL = 341;
const NAMED = {enter: 257, space: 32, esc: 256, f1: 290, up: 265};
function codeOf(name) {
    if (NAMED[name] !== undefined) return NAMED[name];
    if (/^[a-z0-9]$/i.test(name)) return name.toUpperCase().charCodeAt(0);
    throw new Error(`no key named ${name}`);
}

function readStdin() {
    return new Promise((resolve) => {
        const parts = [];
        process.stdin.on("data", (d) => parts.push(d));
        process.stdin.on("end", () => resolve(Buffer.concat(parts).toString()));
    });
}

// A pipe takes a long write in parts: exit only once it is all out.
function answer(obj, status) {
    process.stdout.write(JSON.stringify(obj), () => process.exit(status));
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// A key held for a moment, as a keyboard sends it: down, then up.
async function press(ci, name) {
    const codes = name === "ctrl-c" ? [CTRL, codeOf("c")] : [codeOf(name)];
    for (const c of codes) ci.sendKeyEvent(c, true);
    await pause(40);
    for (const c of codes.reverse()) ci.sendKeyEvent(c, false);
    await pause(40);
}

function confText(conf) {
    const s = ["[dosbox]", `machine=${conf.machine || "svga_s3"}`, "[cpu]",
               `cputype=${conf.cputype || "auto"}`, "cycles=max", "[dos]"];
    if (conf.ver) s.push(`ver=${conf.ver}`);
    s.push("[autoexec]", "mount c .", "c:", "RUN.BAT");
    return s.join("\n") + "\n";
}

function count(text, sign) {
    let n = 0;
    for (let i = text.indexOf(sign); i >= 0; i = text.indexOf(sign, i + 1)) ++n;
    return n;
}

async function listFiles(node, prefix, out) {
    for (const child of node.nodes || []) {
        const name = prefix + child.name;
        if (child.nodes) await listFiles(child, name + "/", out);
        else out.push(name);
    }
    return out;
}

async function main() {
    const session = JSON.parse(await readStdin());
    require(DIST + "emulators.js");
    const emulators = global.emulators;
    emulators.pathPrefix = DIST;

    const batch = ["@echo off", ...session.lines, `echo ${END}> NUL`];
    const init = [{dosboxConf: confText(session.conf || {}), jsdosConf: {version: "8"}},
                  {path: "RUN.BAT", contents: new Uint8Array(Buffer.from(batch.join("\r\n") + "\r\n"))}];
    for (const [name, b64] of Object.entries(session.files || {})) {
        // The package sends contents.buffer whole: a view into a pooled
        // Buffer would arrive shifted. A Uint8Array of its own is exact.
        init.push({path: name, contents: new Uint8Array(Buffer.from(b64, "base64"))});
    }
    const started = Date.now();
    const ci = await emulators.dosboxXNode(init);
    let stdout = "";
    let wake = () => {};
    ci.events().onStdout((m) => { stdout += m; wake(); });
    const until = (test) => new Promise((resolve) => {
        const check = () => { if (test()) { wake = () => {}; resolve(); } };
        wake = check;
        check();
    });
    const timeout = (session.timeout || 30) * 1000;
    const timer = setTimeout(() => {
        answer({error: `no end of the batch after ${timeout / 1000} s`, stdout}, 4);
    }, timeout);

    for (const k of session.keys || []) {
        await until(() => count(stdout, k.sign) >= (k.count || 1));
        for (const name of k.keys) await press(ci, name);
    }
    await until(() => stdout.includes(END.slice(1)));
    clearTimeout(timer);
    const ms = Date.now() - started;

    const files = {};
    const root = await ci.fsTree();
    for (const name of await listFiles(root, "", [])) {
        if (name === "RUN.BAT" || name.startsWith(".jsdos/")) continue;
        files[name] = Buffer.from(await ci.fsReadFile(name)).toString("base64");
    }
    await ci.exit();
    answer({stdout, files, ms}, 0);
}

main().catch(fault);
