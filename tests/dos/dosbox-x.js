// Runs DOSBox-X headless on a folder, for the scenario tests
// (tests/dos/dosbox_x_test.cpp): the WebAssembly build in the npm package
// "emulators" (tests/dos/package.json), found through NODE_PATH.
//
//   node dosbox-x.js CONFIG FOLDER END-LINE [SECONDS]
//
// CONFIG is the dosbox.conf to start with. Everything in FOLDER, empty
// folders too, becomes the emulator's working folder, which [autoexec]
// mounts with relative paths ("mount c C"); a file without write permission
// has none there either. The run ends when the DOS
// console shows a line reading END-LINE; FOLDER is then made what the
// emulator's folder became (files written, folders made, what DOS deleted
// removed); a run that does not end leaves FOLDER as it was. What the
// console showed goes to standard output.
// Exit code 0 when the run ended, 1 when it did not within SECONDS (300, a
// limit against a real hang only) or the emulator ended before the line,
// 2 when the emulator cannot be started at all, 3 when the emulator itself
// crashed (a WebAssembly error or a panic of its own): the error output then
// holds a line "DOSBox-X crashed: " and its message.
"use strict";
const fs = require("fs");
const path = require("path");

const [configFile, folder, endLine, seconds = "300"] = process.argv.slice(2);
if (!configFile || !folder || !endLine) {
    console.error("usage: dosbox-x.js CONFIG FOLDER END-LINE [SECONDS]");
    process.exit(2);
}

let emulators;
try {
    // The package sets a global and exports nothing.
    const main = require.resolve("emulators");
    require(main);
    emulators = globalThis.emulators;
    emulators.pathPrefix = path.dirname(main) + "/";
} catch (error) {
    console.error("the npm package emulators is not installed (./test installs it with npm ci): " + error.message);
    process.exit(2);
}

// The folders and files below root, as paths relative to it.
function Walk(root, relative = "", folders = [], files = []) {
    for (const entry of fs.readdirSync(path.join(root, relative), { withFileTypes: true })) {
        const name = relative ? relative + "/" + entry.name : entry.name;
        if (entry.isDirectory()) {
            folders.push(name);
            Walk(root, name, folders, files);
        } else {
            files.push(name);
        }
    }
    return { folders, files };
}

// The emulator's folder (an fsTree node) as relative paths, without the
// package's own .jsdos folder.
function Flatten(node, relative = "", folders = [], files = []) {
    for (const child of node.nodes || []) {
        const name = relative ? relative + "/" + child.name : child.name;
        if (!relative && child.name === ".jsdos") continue;
        if (child.nodes === null) {
            files.push(name);
        } else {
            folders.push(name);
            Flatten(child, name, folders, files);
        }
    }
    return { folders, files };
}

async function Run() {
    const before = Walk(folder);
    const init = before.files.map((name) => ({ path: name, contents: new Uint8Array(fs.readFileSync(path.join(folder, name))) }));
    init.push({ dosboxConf: fs.readFileSync(configFile, "utf8"), jsdosConf: { version: "8" } });

    // The package's way in carries files only, which it puts below
    // /home/web_user: just before the machine starts, the folders are made
    // there in the emulator's file system, so that an empty drive is there
    // to mount, and a file without write permission loses it there too
    // (DOS then refuses to write or delete it).
    const backend = emulators.backend.bind(emulators);
    emulators.backend = (entries, transport, options) => {
        const send = transport.sendMessageToServer;
        transport.sendMessageToServer = (name, props, transfer) => {
            if (name === "wc-run") {
                const fileSystem = transport.module.FS;
                for (const made of before.folders) fileSystem.mkdirTree("/home/web_user/" + made);
                for (const file of before.files) {
                    if (!(fs.statSync(path.join(folder, file)).mode & 0o200)) fileSystem.chmod("/home/web_user/" + file, 0o444);
                }
            }
            send.call(transport, name, props, transfer);
        };
        return backend(entries, transport, options);
    };

    const ci = await emulators.dosboxXNode(init);
    let failure = null;
    let crash = null;
    const ended = new Promise((resolve) => {
        let pending = "";
        ci.events().onStdout((text) => {
            process.stdout.write(text);
            pending += text;
            const lines = pending.split(/\r?\n/);
            pending = lines.pop();
            if (lines.some((line) => line.trim() === endLine)) resolve(true);
        });
        // A crash of the emulator comes as a "panic" error.
        ci.events().onMessage((type, ...message) => {
            if (type !== "error") return;
            const text = message.join(" ");
            console.error(text);
            if (text.startsWith("[panic]")) {
                crash = text;
                resolve(false);
            }
        });
        ci.events().onExit(() => {
            failure = "it ended before \"" + endLine + "\"";
            resolve(false);
        });
        setTimeout(() => resolve(false), Number(seconds) * 1000);
    });
    if (!(await ended)) {
        if (crash) return Crashed(crash);
        console.error(failure ? "\nDOSBox-X failed: " + failure : "\nDOSBox-X did not reach \"" + endLine + "\" within " + seconds + " s");
        return 1;
    }

    const after = Flatten(await ci.fsTree());
    const kept = new Set([...after.folders, ...after.files]);
    for (const name of [...before.files, ...before.folders].reverse()) {
        if (!kept.has(name)) fs.rmSync(path.join(folder, name), { recursive: true, force: true });
    }
    for (const name of after.folders) fs.mkdirSync(path.join(folder, name), { recursive: true });
    // Only what DOS changed is written, so a file without write permission
    // is left alone.
    for (const name of after.files) {
        const contents = Buffer.from(await ci.fsReadFile(name));
        const host = path.join(folder, name);
        if (!fs.existsSync(host) || !fs.readFileSync(host).equals(contents)) fs.writeFileSync(host, contents);
    }
    await ci.exit();
    return 0;
}

// The emulator's own failure, on a line of its own that the tests look for
// to tell it from a program that never ended.
function Crashed(message) {
    console.error("\nDOSBox-X crashed: " + String(message).split("\n")[0]);
    return 3;
}

// The WebAssembly build's errors (a RuntimeError such as "null function or
// function signature mismatch") come here, as do rejections nobody awaited.
process.on("uncaughtException", (error) => {
    const code = Crashed(error);
    if (error && error.stack) console.error(error.stack);
    process.exit(code);
});
Run().then((code) => process.exit(code));
