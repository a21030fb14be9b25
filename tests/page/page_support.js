// SPDX-License-Identifier: MIT
// What the page's tests share: where the page, brellum-batch and Chromium
// are, a headless Chromium with the page opened and every request it makes
// counted, a record opened through the file input or dropped, the controls
// set as a user sets them, the download's bytes, and brellum-batch's own
// run of the same command line.
//
// BRELLUM_PAGE (build/page/brellum.html), BRELLUM_BATCH
// (build/release/brellum-batch), BRELLUM_CHROMIUM (/usr/bin/chromium) and
// BRELLUM_PAGE_WORK (build/page-tests, the folder of made files) may name
// others.
'use strict';

const assert = require('node:assert/strict');
const child_process = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');

const root = path.resolve(__dirname, '..', '..');
const page_path = path.resolve(process.env.BRELLUM_PAGE || path.join(root, 'build', 'page', 'brellum.html'));
const batch_path = path.resolve(process.env.BRELLUM_BATCH || path.join(root, 'build', 'release', 'brellum-batch'));
const work = path.resolve(process.env.BRELLUM_PAGE_WORK || path.join(root, 'build', 'page-tests'));
const examples = path.join(root, 'examples');
fs.mkdirSync(work, { recursive: true });

// Chromium as root needs no sandbox; without the background services it
// makes no connection of its own (this machine's network refuses them).
async function launch() {
    return chromium.launch({
        executablePath: process.env.BRELLUM_CHROMIUM || '/usr/bin/chromium',
        args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-sync',
               '--disable-background-networking', '--disable-component-update'],
    });
}

// A new page on url (the page's file by default), with what it does
// gathered: requests, console errors, uncaught errors. The browser speaks
// German, whose decimal mark is a comma: a number the page wrote by the
// user's locale would show in the command line and in brellum-batch's
// refusal of it.
async function open_page(browser, { url = 'file://' + page_path, viewport = { width: 1100, height: 900 } } = {}) {
    const context = await browser.newContext({ viewport, acceptDownloads: true, locale: 'de-DE' });
    const page = await context.newPage();
    page.seen = { requests: [], errors: [] };
    context.on('request', (request) => page.seen.requests.push(request.url()));
    page.on('pageerror', (error) => page.seen.errors.push(error.message));
    page.on('console', (message) => {
        if (message.type() === 'error') {
            page.seen.errors.push(message.text());
        }
    });
    await page.goto(url);
    return page;
}

// Waits for the run the page's options ask for to end: refused, or done
// with the copy of the command line shown.
async function settled(page) {
    await page.waitForFunction(() => {
        const state = document.getElementById('status').dataset.state;
        const made = document.getElementById('result-command').textContent;
        return state === 'refused' ||
            (state === 'done' && made === document.getElementById('command-line').textContent);
    }, null, { timeout: 60000 });
    return page.evaluate(() => document.getElementById('status').dataset.state);
}

// Opens the record at file (named name) through the file input, or drops
// it on the page as a user drags it from a file manager.
async function open_record(page, file, via, name = path.basename(file)) {
    if (via === 'input') {
        const named = path.join(work, 'opened', name);
        fs.mkdirSync(path.dirname(named), { recursive: true });
        fs.copyFileSync(file, named);
        await page.setInputFiles('#record-file', named);
        return;
    }
    const bytes = fs.readFileSync(file).toString('base64');
    await page.evaluate(({ name, bytes }) => {
        const data = new DataTransfer();
        data.items.add(new File([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))], name));
        const zone = document.getElementById('drop-zone');
        for (const type of ['dragenter', 'dragover', 'drop']) {
            zone.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
        }
    }, { name, bytes });
}

// Sets the control of an option row as a user does: types into a text
// field, picks a choice, ticks a box.
async function set_control(page, key, value) {
    const control = page.locator('#option-' + key);
    const kind = await control.evaluate((input) => input.tagName === 'SELECT' ? 'select' : input.type);
    if (kind === 'select') {
        await control.selectOption(value);
    } else if (kind === 'checkbox') {
        await control.setChecked(value);
    } else {
        await control.fill(value);
    }
}

async function command_line(page) {
    return page.textContent('#command-line');
}

async function messages(page) {
    return page.$$eval('#messages p', (lines) => lines.map((line) => line.textContent));
}

// The bytes of the download the page offers.
async function download(page, activate = () => page.click('#download')) {
    const [offered] = await Promise.all([page.waitForEvent('download'), activate()]);
    return fs.readFileSync(await offered.path());
}

// brellum-batch run natively on a copy of the record named name, in a
// folder of its own: its status, standard error and output file's bytes.
function batch(file, name, args) {
    const folder = fs.mkdtempSync(path.join(work, 'batch-'));
    fs.copyFileSync(file, path.join(folder, name));
    const run = child_process.spawnSync(batch_path, [...args, name, 'copy.out'], { cwd: folder, encoding: 'latin1' });
    const output = path.join(folder, 'copy.out');
    const result = { status: run.status, stderr: run.stderr,
                     copy: fs.existsSync(output) ? fs.readFileSync(output) : null };
    fs.rmSync(folder, { recursive: true, force: true });
    return result;
}

function sha256(bytes) {
    return crypto.createHash('sha256').update(bytes).digest('hex');
}

// A record made for a test, in the work folder.
function made_record(name, text) {
    const file = path.join(work, 'made', name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text);
    return file;
}

function no_page_errors(page) {
    assert.deepEqual(page.seen.errors, [], 'the page logged errors');
}

module.exports = { root, page_path, batch_path, work, examples, launch, open_page, settled, open_record,
                   set_control, command_line, messages, download, batch, sha256, made_record, no_page_errors };
