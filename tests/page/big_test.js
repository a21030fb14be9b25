// SPDX-License-Identifier: MIT
// A record of 5,000,000 points, brellum-batch's limit, in the page: it runs
// in the worker to brellum-batch's bytes and is drawn, the progress bar
// moves, and a control used during the run is handled while the run goes
// on (its words are on the command line before the run has ended). Nothing
// here is timed.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, test } = require('node:test');
const support = require('./page_support.js');

const points = 5000000;

// Times i * 0.0001 and an amplitude of three sines, as the benchmark's
// plain input: about 130 MB, made once into the work folder.
function big_record() {
    const file = path.join(support.work, 'made', 'big_5000000.txt');
    if (fs.existsSync(file)) {
        return file;
    }
    fs.mkdirSync(path.dirname(file), { recursive: true });
    const out = fs.openSync(file + '.part', 'w');
    let lines = [];
    for (let i = 0; i < points; ++i) {
        const t = i * 0.0001;
        const a = 0.31 * Math.sin(2 * Math.PI * 1.7 * t) + 0.12 * Math.sin(2 * Math.PI * 13.1 * t + 0.4) +
            0.045 * Math.sin(2 * Math.PI * 47.3 * t + 1.1);
        lines.push(t.toFixed(6) + ' ' + a.toExponential(9) + '\n');
        if (lines.length === 65536 || i === points - 1) {
            fs.writeSync(out, lines.join(''));
            lines = [];
        }
    }
    fs.closeSync(out);
    fs.renameSync(file + '.part', file);
    return file;
}

let browser;
before(async () => {
    browser = await support.launch();
});
after(async () => {
    await browser.close();
});

test('5,000,000 points: brellum-batch\'s bytes, drawn, the bar moving, a control handled during the run',
     async () => {
    const file = big_record();
    const page = await support.open_page(browser);
    // What the page did, seen from inside it: every value the progress bar
    // took, and for each input into the realisation field whether the run
    // was still going when the page had handled it, and what the command
    // line then said.
    await page.evaluate(() => {
        window.seen_progress = [];
        window.seen_inputs = [];
        const bar = document.getElementById('progress');
        new MutationObserver(() => window.seen_progress.push(bar.value)).observe(bar, { attributes: true });
        document.addEventListener('input', (event) => {
            if (event.target.id === 'option-realisation') {
                window.seen_inputs.push({ state: document.getElementById('status').dataset.state,
                                          command: document.getElementById('command-line').textContent });
            }
        });
    });
    await support.open_record(page, file, 'input');
    await page.waitForFunction(() => document.getElementById('status').dataset.state === 'running' &&
                               document.getElementById('progress').value > 0, null, { timeout: 120000 });
    await page.focus('#option-realisation');
    await page.keyboard.press('ArrowUp');
    await page.waitForFunction(() => document.getElementById('status').dataset.state === 'done', null,
                               { timeout: 600000 });
    const seen = await page.evaluate(() => ({ progress: window.seen_progress, inputs: window.seen_inputs }));
    assert.ok(seen.inputs.length > 0, 'the key press reached the page');
    assert.equal(seen.inputs[0].state, 'running');
    assert.match(seen.inputs[0].command, / --realisation 1 /);
    const moving = new Set(seen.progress.filter((value) => value > 0 && value < 1));
    assert.ok(moving.size >= 3, `the bar took ${moving.size} values between empty and full`);
    // The copy is the one of the command line the run was made with.
    assert.equal(await page.textContent('#result-command'),
                 'brellum-batch --relative 0.1 big_5000000.txt big_5000000_noisy.txt');
    assert.equal(await page.isVisible('#stale'), true);
    const drawn = await page.evaluate(() => page.places.plots.map((plot) => plot.data[0].length));
    assert.equal(drawn[0], points);
    const copy = await support.download(page);
    const native = support.batch(file, 'big_5000000.txt', ['--relative', '0.1']);
    assert.equal(native.status, 0, native.stderr);
    assert.equal(copy.length, native.copy.length);
    assert.equal(support.sha256(copy), support.sha256(native.copy));
    support.no_page_errors(page);
    await page.context().close();
});
