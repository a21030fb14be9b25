// SPDX-License-Identifier: MIT
// The page itself: it asks no server for anything, from a static server or
// from disk, and its policy lets nothing be fetched; the main path by
// keyboard alone, every control reached and named; a narrow window (or
// 200 % zoom) needs no sideways scrolling; and the README's screenshot,
// made afresh (BRELLUM_SCREENSHOT names a file to copy it to).
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { after, before, test } = require('node:test');
const support = require('./page_support.js');

const chopra = path.join(support.examples, 'elcentro_1940_ns_chopra.txt');

let browser;
before(async () => {
    browser = await support.launch();
});
after(async () => {
    await browser.close();
});

// A static server of the page alone, on the loopback address; it counts
// what it is asked for.
async function serve_page() {
    const asked = [];
    const server = http.createServer((request, response) => {
        asked.push(request.url);
        if (request.url === '/brellum.html') {
            response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
            response.end(fs.readFileSync(support.page_path));
        } else {
            response.writeHead(404);
            response.end();
        }
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return { server, asked, origin: 'http://127.0.0.1:' + server.address().port };
}

test('no request leaves the page, served or from disk, through a whole run and its download', async () => {
    const served = await serve_page();
    try {
        for (const url of [served.origin + '/brellum.html', 'file://' + support.page_path]) {
            const page = await support.open_page(browser, { url });
            await support.open_record(page, chopra, 'input');
            assert.equal(await support.settled(page), 'done');
            await support.download(page);
            // The policy refuses a request to any origin, the page's own too.
            const fetched = await page.evaluate((target) => fetch(target).then(() => 'fetched', () => 'refused'),
                                                served.origin + '/brellum.html');
            assert.equal(fetched, 'refused');
            const others = page.seen.requests.filter((seen) => seen !== url && !seen.startsWith('blob:'));
            assert.deepEqual(others, [], url);
            await page.context().close();
        }
        assert.deepEqual(served.asked, ['/brellum.html']);
    } finally {
        served.server.close();
    }
});

// The focusable elements in Tab order from the top, each with its name as
// assistive technology gets it from a label, its own text or an aria-label.
async function tab_walk(page) {
    await page.click('h1');  // where Tab starts from
    const walked = [];
    for (let i = 0; i < 60; ++i) {
        await page.keyboard.press('Tab');
        const focused = await page.evaluate(() => {
            const element = document.activeElement;
            if (element === document.body) {
                return null;
            }
            const label = element.labels && element.labels.length > 0 ? element.labels[0].textContent : '';
            const by = element.getAttribute('aria-labelledby');
            const named = by ? document.getElementById(by).textContent : '';
            const name = (label || named || element.getAttribute('aria-label') || element.textContent || '').trim();
            return { id: element.id || element.tagName.toLowerCase(), name };
        });
        if (focused === null || walked.some((seen) => seen.id === focused.id)) {
            break;
        }
        walked.push(focused);
    }
    return walked;
}

test('keyboard alone: open, set the noise, run, download; every control reached and named', async () => {
    const page = await support.open_page(browser);
    const before_record = await tab_walk(page);
    assert.equal(before_record[0].id, 'record-file');
    // The file input opens the chooser from the keyboard.
    await page.click('h1');
    await page.keyboard.press('Tab');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.keyboard.press('Space')]);
    await chooser.setFiles(chopra);
    assert.equal(await support.settled(page), 'done');
    const walked = await tab_walk(page);
    const ids = walked.map((seen) => seen.id);
    for (const id of ['record-file', 'first-lines', 'option-layout', 'option-skip_lines', 'option-allow_empty',
                      'option-noise_size', 'option-noise_value', 'option-seed', 'option-realisation',
                      'run', 'command-line', 'download', 'channel', 'zoom-from', 'zoom-to', 'zoom-apply', 'zoom-whole']) {
        assert.ok(ids.includes(id), `${id} is not reached by Tab: ${ids.join(' ')}`);
    }
    for (const seen of walked) {
        assert.notEqual(seen.name, '', `${seen.id} has no name`);
    }
    // The noise by keyboard: the size from the choices, S typed, past the
    // seed (left empty), the realisation stepped with the arrow key, Enter
    // to run.
    await page.focus('#option-noise_size');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('0.01');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    for (let k = 0; k < 3; ++k) {
        await page.keyboard.press('ArrowUp');
    }
    await page.keyboard.press('Enter');
    assert.equal(await support.command_line(page),
                 'brellum-batch --sigma 0.01 --realisation 3 elcentro_1940_ns_chopra.txt ' +
                 'elcentro_1940_ns_chopra_noisy.txt');
    assert.equal(await support.settled(page), 'done');
    // Tab on to the download and take it with Enter.
    for (let i = 0; i < 20 && (await page.evaluate(() => document.activeElement.id)) !== 'download'; ++i) {
        await page.keyboard.press('Tab');
    }
    const copy = await support.download(page, () => page.keyboard.press('Enter'));
    const native = support.batch(chopra, 'elcentro_1940_ns_chopra.txt', ['--sigma', '0.01', '--realisation', '3']);
    assert.equal(support.sha256(copy), support.sha256(native.copy));
    // The arrow key stops at the last realisation: 428, past it with a seed.
    for (const [seed, stepped] of [['', '428'], ['7', '429']]) {
        await support.set_control(page, 'seed', seed);
        await support.set_control(page, 'realisation', '428');
        await page.focus('#option-realisation');
        await page.keyboard.press('ArrowUp');
        assert.equal(await page.inputValue('#option-realisation'), stepped);
    }
    assert.equal(await support.settled(page), 'done');
    support.no_page_errors(page);
    await page.context().close();
});

test('a narrow window, as 200 % zoom makes one, scrolls only up and down', async () => {
    const page = await support.open_page(browser, { viewport: { width: 320, height: 640 } });
    await support.open_record(page, path.join(support.examples, 'elcentro_1940_three_axes.csv'), 'input');
    assert.equal(await support.settled(page), 'done');
    await page.selectOption('#channel', 'all');
    // Only the text of a record's lines may run on, in its own scrolling box.
    const sticking_out = await page.evaluate(() => [...document.querySelectorAll('body *')]
        .filter((element) => !element.closest('pre') && element.getBoundingClientRect().right > window.innerWidth)
        .map((element) => element.tagName.toLowerCase() + '#' + element.id));
    assert.deepEqual(sticking_out, []);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
    support.no_page_errors(page);
    await page.context().close();
});

test('the screenshot of the README, made afresh', async () => {
    const page = await support.open_page(browser, { viewport: { width: 1000, height: 800 } });
    await support.open_record(page, chopra, 'input');
    await support.settled(page);
    await support.set_control(page, 'noise_size', '--sigma');
    await support.set_control(page, 'noise_value', '0.01');
    assert.equal(await support.settled(page), 'done');
    // The strongest shaking, where the noise is a ripple on the record.
    await page.fill('#zoom-from', '2');
    await page.fill('#zoom-to', '4');
    await page.click('#zoom-apply');
    const file = path.join(support.work, 'brellum_page.png');
    await page.screenshot({ path: file, fullPage: true });
    const png = fs.readFileSync(file);
    assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
    assert.equal(png.readUInt32BE(16), 1000);
    assert.ok(png.readUInt32BE(20) > 1500, 'the whole page, plots included');
    if (process.env.BRELLUM_SCREENSHOT) {
        fs.copyFileSync(file, process.env.BRELLUM_SCREENSHOT);
    }
    support.no_page_errors(page);
    await page.context().close();
});
