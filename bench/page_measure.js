// SPDX-License-Identifier: MIT
// The page's speed in headless Chromium, against brellum-batch native.
//
//   node bench/page_measure.js [--rounds N] [--page PATH] [--batch PATH] [--record PATH]
//
// For each round, in a fresh page: the time from choosing the
// 5,000,000-point record in the file input to the download being offered,
// and from there to the first plot drawn, with the worker's own times of
// its steps (reading the file; the noisy copy, which is brellum-batch's
// whole run in WebAssembly: the record read and checked, the noise, the
// copy written to memory; reading the record's values and the copy's back
// for the plots); then brellum-batch's whole run on the same record with
// the same options, writing to /dev/shm. Also the page's weight and its load time
// (the navigation's load event, and the first run of the El Centro record,
// which waits for the engine to be compiled). Medians of the rounds are
// printed, with each round's figures. The record is the tests' (made by
// tests/page/big_test.js in build/page-tests/made) or the one named.
'use strict';

const child_process = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const support = require('../tests/page/page_support.js');

function option(name, fallback) {
    const at = process.argv.indexOf(name);
    return at > 0 ? process.argv[at + 1] : fallback;
}

const rounds = Number(option('--rounds', '3'));
const record = path.resolve(option('--record', path.join(support.work, 'made', 'big_5000000.txt')));
const page_file = path.resolve(option('--page', support.page_path));
const batch = path.resolve(option('--batch', support.batch_path));

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
}

// The moments, in the page's own clock, at which the record was chosen, the
// download offered and the first plot drawn.
async function watch(page) {
    await page.evaluate(() => {
        window.moments = {};
        document.getElementById('record-file').addEventListener('change', () => {
            window.moments.chosen = performance.now();
        }, { capture: true });
        new MutationObserver(() => {
            if (!document.getElementById('download').hidden && window.moments.download === undefined) {
                window.moments.download = performance.now();
            }
            if (document.querySelector('#signal-plot canvas') !== null && window.moments.plot === undefined) {
                window.moments.plot = performance.now();
            }
        }).observe(document.body, { subtree: true, childList: true, attributes: true });
    });
}

function batch_run() {
    const started = process.hrtime.bigint();
    const run = child_process.spawnSync(batch, ['--relative', '0.1', record, '/dev/shm/brellum-page-measure.out']);
    const took = Number(process.hrtime.bigint() - started) / 1e6;
    fs.rmSync('/dev/shm/brellum-page-measure.out', { force: true });
    if (run.status !== 0) {
        throw new Error('brellum-batch failed: ' + run.stderr);
    }
    return took;
}

async function main() {
    if (!fs.existsSync(record)) {
        throw new Error(`no record ${record}: run tests/page/big_test.js once, or name one with --record`);
    }
    const bytes = fs.statSync(page_file).size;
    console.log(`page: ${page_file}, ${bytes} bytes, ${zlib.gzipSync(fs.readFileSync(page_file)).length} gzipped`);
    const browser = await support.launch();
    try {
        const loads = [];
        for (let round = 0; round < rounds; ++round) {
            const page = await support.open_page(browser, { url: 'file://' + page_file });
            const load = await page.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventEnd);
            await support.open_record(page, path.join(support.examples, 'elcentro_1940_ns_chopra.txt'), 'input');
            await support.settled(page);
            const first_run = await page.evaluate(() => performance.now());
            loads.push([load, first_run]);
            await page.context().close();
        }
        console.log(`load event ${median(loads.map((l) => l[0])).toFixed(0)} ms; the El Centro record done ` +
                    `${median(loads.map((l) => l[1])).toFixed(0)} ms after navigation (medians of ${rounds})`);
        const figures = [];
        for (let round = 0; round < rounds; ++round) {
            const page = await support.open_page(browser, { url: 'file://' + page_file });
            await watch(page);
            await page.setInputFiles('#record-file', record);
            await page.waitForFunction(() => window.moments.plot !== undefined &&
                                       document.getElementById('status').dataset.state === 'done', null,
                                       { timeout: 600000 });
            const seen = await page.evaluate(() => ({ moments: window.moments, timings: page.result.timings }));
            await page.context().close();
            const native = batch_run();
            const one = { download: seen.moments.download - seen.moments.chosen,
                          plot: seen.moments.plot - seen.moments.download, ...seen.timings, native };
            figures.push(one);
            console.log(`round ${round + 1}: ` + Object.entries(one).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', '));
        }
        const m = (key) => median(figures.map((one) => one[key]));
        console.log(`medians (ms): chosen to download offered ${m('download').toFixed(0)}, then to the first plot ` +
                    `${m('plot').toFixed(0)}; in the worker: file ${m('file').toFixed(0)}, copy ` +
                    `${m('copy').toFixed(0)}, record's values ${m('record').toFixed(0)}, copy read back ` +
                    `${m('copy_read_back').toFixed(0)}; brellum-batch native ${m('native').toFixed(0)}`);
        console.log(`the copy in the worker against brellum-batch's whole run: ` +
                    `${(m('copy') / m('native')).toFixed(2)} x; chosen to download offered against it: ` +
                    `${(m('download') / m('native')).toFixed(2)} x`);
    } finally {
        await browser.close();
    }
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
