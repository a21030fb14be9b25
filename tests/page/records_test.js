// SPDX-License-Identifier: MIT
// The page on records of every layout: each example record and each layout
// case opened through the file input or dropped, the options it proposes,
// the options then set through its controls, the command line it shows,
// and the download, byte for byte what brellum-batch writes for that
// command line; a refused record and a refused value with brellum-batch's
// messages, and its warnings.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { after, before, test } = require('node:test');
const support = require('./page_support.js');

const example = (name) => path.join(support.examples, name);
const chopra = example('elcentro_1940_ns_chopra.txt');
const numbers = support.made_record('numbers.txt', [
    '0 .5', '1e-3 5.', '2E+2 -0', '3 +007', '4 1e999', '5 -1e999', '6 4.9406564584124654e-324',
    '7 1.7976931348623157e308', '8 0.1000000000000000055511151231257827021181583404541015625',
    '9 1.00000015', '10 -2.5e', '11 123456789012345678901234567890e-30', ''].join('\n'));
// Seeded noise on more values than the native build splits between two
// threads: the page's one piece must give the same bytes.
const long_series = support.made_record('long_series.txt',
    Array.from({ length: 70000 }, (_, i) => String(((i * 7919) % 20001 - 10000) / 4096)).join('\n') + '\n');

// name: the record's name as opened; file: its bytes ('gzip': gzip_of's,
// compressed); via: the file
// input or a drop; proposed: the command line the page proposes; set: the
// controls then set; args: brellum-batch's options for the same, stated
// here; command: the command line the page must then show;
// proposed_state: how the proposed options end, where not 'done'.
const cases = [
    { name: 'elcentro_1940_ns_chopra.txt', file: chopra, via: 'input',
      proposed: 'brellum-batch --relative 0.1 elcentro_1940_ns_chopra.txt elcentro_1940_ns_chopra_noisy.txt',
      set: [['noise_size', '--sigma'], ['noise_value', '0.01']],
      args: ['--sigma', '0.01'],
      command: 'brellum-batch --sigma 0.01 elcentro_1940_ns_chopra.txt elcentro_1940_ns_chopra_noisy.txt' },
    { name: 'elcentro_1940_ns_header.txt', file: example('elcentro_1940_ns_header.txt'), via: 'drop',
      proposed: 'brellum-batch --skip-lines 1 --relative 0.1 elcentro_1940_ns_header.txt ' +
                'elcentro_1940_ns_header_noisy.txt',
      set: [['realisation', '7']],
      args: ['--skip-lines', '1', '--relative', '0.1', '--realisation', '7'],
      command: 'brellum-batch --skip-lines 1 --relative 0.1 --realisation 7 elcentro_1940_ns_header.txt ' +
               'elcentro_1940_ns_header_noisy.txt' },
    { name: 'elcentro_1940_three_axes.csv', file: example('elcentro_1940_three_axes.csv'), via: 'input',
      proposed: "brellum-batch --noise-columns 'acc x (g),acc y (g),acc z (g)' --header --delimiter , " +
                '--relative 0.1 elcentro_1940_three_axes.csv elcentro_1940_three_axes_noisy.csv',
      set: [['noise_columns', 'acc x (g),4'], ['digits', '10'], ['realisation', '2']],
      args: ['--noise-columns', 'acc x (g),4', '--header', '--delimiter', ',', '--digits', '10', '--relative', '0.1',
             '--realisation', '2'],
      command: "brellum-batch --noise-columns 'acc x (g),4' --header --delimiter , --digits 10 --relative 0.1 " +
               '--realisation 2 elcentro_1940_three_axes.csv elcentro_1940_three_axes_noisy.csv' },
    { name: 'elcentro_1940_ns_stamps.txt', file: example('elcentro_1940_ns_stamps.txt'), via: 'drop',
      proposed: 'brellum-batch --noise-columns 2 --relative 0.1 elcentro_1940_ns_stamps.txt ' +
                'elcentro_1940_ns_stamps_noisy.txt',
      set: [['noise_size', '--sigma'], ['noise_value', '.01']],
      args: ['--noise-columns', '2', '--sigma', '.01'],
      command: 'brellum-batch --noise-columns 2 --sigma .01 elcentro_1940_ns_stamps.txt ' +
               'elcentro_1940_ns_stamps_noisy.txt' },
    { name: 'elcentro_1940_ns_series.txt', file: example('elcentro_1940_ns_series.txt'), via: 'input',
      proposed: 'brellum-batch --series --skip-lines 1 --relative 0.1 elcentro_1940_ns_series.txt ' +
                'elcentro_1940_ns_series_noisy.txt',
      set: [['realisation', '428'], ['digits', '17']],
      args: ['--series', '--skip-lines', '1', '--digits', '17', '--relative', '0.1', '--realisation', '428'],
      command: 'brellum-batch --series --skip-lines 1 --digits 17 --relative 0.1 --realisation 428 ' +
               'elcentro_1940_ns_series.txt elcentro_1940_ns_series_noisy.txt' },
    { name: 'elcentro_1940_ns.at2', file: example('elcentro_1940_ns.at2'), via: 'drop',
      proposed: 'brellum-batch --format at2 --relative 0.1 elcentro_1940_ns.at2 elcentro_1940_ns_noisy.at2',
      set: [['noise_size', '--sigma'], ['noise_value', '5e-3']],
      args: ['--format', 'at2', '--sigma', '5e-3'],
      command: 'brellum-batch --format at2 --sigma 5e-3 elcentro_1940_ns.at2 elcentro_1940_ns_noisy.at2' },
    { name: 'elcentro_1940_ns_older.at2', file: example('elcentro_1940_ns_older.at2'), via: 'input',
      proposed: 'brellum-batch --format at2 --relative 0.1 elcentro_1940_ns_older.at2 ' +
                'elcentro_1940_ns_older_noisy.at2',
      set: [['delimiter', 'tab'], ['delimiter', ''], ['realisation', '1']],
      args: ['--format', 'at2', '--relative', '0.1', '--realisation', '1'],
      command: 'brellum-batch --format at2 --relative 0.1 --realisation 1 elcentro_1940_ns_older.at2 ' +
               'elcentro_1940_ns_older_noisy.at2' },
    // A .gz record: brellum-batch reads it itself; its copy, named
    // without .gz, is text.
    { name: 'elcentro_1940_ns_chopra.txt.gz', file: 'gzip', gzip_of: chopra, via: 'drop',
      proposed: 'brellum-batch --relative 0.1 elcentro_1940_ns_chopra.txt.gz elcentro_1940_ns_chopra_noisy.txt',
      set: [['realisation', '3']],
      args: ['--relative', '0.1', '--realisation', '3'],
      command: 'brellum-batch --relative 0.1 --realisation 3 elcentro_1940_ns_chopra.txt.gz ' +
               'elcentro_1940_ns_chopra_noisy.txt' },
    // Records as loggers write them: a units row under the names, decimal
    // commas, fields kept in their widths.
    { name: 'elcentro_1940_logger.csv', file: example('elcentro_1940_logger.csv'), via: 'input',
      proposed: 'brellum-batch --noise-columns ax,ay,az --header-lines 2 --delimiter , --relative 0.1 ' +
                'elcentro_1940_logger.csv elcentro_1940_logger_noisy.csv',
      set: [['noise_size', '--snr'], ['noise_value', '20']],
      args: ['--noise-columns', 'ax,ay,az', '--header-lines', '2', '--delimiter', ',', '--snr', '20'],
      command: 'brellum-batch --noise-columns ax,ay,az --header-lines 2 --delimiter , --snr 20 ' +
               'elcentro_1940_logger.csv elcentro_1940_logger_noisy.csv' },
    { name: 'elcentro_1940_european.csv', file: example('elcentro_1940_european.csv'), via: 'drop',
      proposed: "brellum-batch --noise-columns ax,ay,az --header-lines 2 --delimiter ';' --decimal-comma " +
                '--relative 0.1 elcentro_1940_european.csv elcentro_1940_european_noisy.csv',
      set: [['noise_columns', 'az,2'], ['realisation', '5']],
      args: ['--noise-columns', 'az,2', '--header-lines', '2', '--delimiter', ';', '--decimal-comma',
             '--relative', '0.1', '--realisation', '5'],
      command: "brellum-batch --noise-columns az,2 --header-lines 2 --delimiter ';' --decimal-comma --relative 0.1 " +
               '--realisation 5 elcentro_1940_european.csv elcentro_1940_european_noisy.csv' },
    { name: 'elcentro_1940_ns_older.at2', file: example('elcentro_1940_ns_older.at2'), via: 'drop',
      proposed: 'brellum-batch --format at2 --relative 0.1 elcentro_1940_ns_older.at2 ' +
                'elcentro_1940_ns_older_noisy.at2',
      set: [['digits', '12'], ['keep_notation', true], ['noise_size', '--snr'], ['noise_value', '20']],
      args: ['--format', 'at2', '--keep-notation', '--snr', '20'],
      command: 'brellum-batch --format at2 --keep-notation --snr 20 elcentro_1940_ns_older.at2 ' +
               'elcentro_1940_ns_older_noisy.at2' },
    { name: 'logger.csv', via: 'input',
      file: support.made_record('logger.csv', 'time;ax;ay\r\n0;0.5;-1\r\n0.01;0.25;-1.5\r\n0.02;0.125;-2\r\n'),
      proposed: 'brellum-batch --noise-columns ax,ay --header --delimiter \';\' --relative 0.1 logger.csv ' +
                'logger_noisy.csv',
      set: [['header', false], ['noise_columns', '3'], ['skip_lines', '1']],
      args: ['--noise-columns', '3', '--delimiter', ';', '--skip-lines', '1', '--relative', '0.1'],
      command: 'brellum-batch --noise-columns 3 --delimiter \';\' --skip-lines 1 --relative 0.1 logger.csv ' +
               'logger_noisy.csv' },
    { name: 'tabs.tsv', via: 'drop',
      file: support.made_record('tabs.tsv', '# channels a and b\n0\t1.5\t2.5\n1\t-1.5\t3.5\n2\t0.5\t-4.5\n'),
      proposed: 'brellum-batch --noise-columns 2,3 --relative 0.1 tabs.tsv tabs_noisy.tsv',
      set: [['delimiter', 'tab'], ['noise_columns', '3,2']],
      args: ['--noise-columns', '3,2', '--delimiter', 'tab', '--relative', '0.1'],
      command: 'brellum-batch --noise-columns 3,2 --delimiter tab --relative 0.1 tabs.tsv tabs_noisy.tsv' },
    { name: 'across.txt', via: 'input',
      file: support.made_record('across.txt', '0 1 0.5 2\n1 3 1.5 4\n'),
      proposed: 'brellum-batch --noise-columns 2,3,4 --relative 0.1 across.txt across_noisy.txt',
      set: [['layout', 'pairs'], ['pairs_across_lines', true], ['allow_empty', true]],
      args: ['--pairs-across-lines', '--allow-empty', '--relative', '0.1'],
      command: 'brellum-batch --pairs-across-lines --allow-empty --relative 0.1 across.txt across_noisy.txt' },
    // The largest seed and its last realisation, past what 32 signed bits hold.
    { name: 'long_series.txt', file: long_series, via: 'drop',
      proposed: 'brellum-batch --series --relative 0.1 long_series.txt long_series_noisy.txt',
      set: [['seed', '18446744073709551615'], ['realisation', '4294967295']],
      args: ['--series', '--relative', '0.1', '--seed', '18446744073709551615', '--realisation', '4294967295'],
      command: 'brellum-batch --series --relative 0.1 --seed 18446744073709551615 --realisation 4294967295 ' +
               'long_series.txt long_series_noisy.txt' },
    // The number syntax and the format in WebAssembly, as natively: forms
    // without a digit before or after the point, signs, negative zero,
    // infinities, the smallest denormal and the largest double, long digit
    // runs, an exponent without digits; written with eight digits (the
    // infinities' own texts) and with seventeen.
    // (The proposed --relative is refused: the root mean square of infinities.)
    { name: 'numbers.txt', via: 'input', file: numbers, proposed_state: 'refused',
      proposed: 'brellum-batch --relative 0.1 numbers.txt numbers_noisy.txt',
      set: [['noise_size', '--sigma'], ['noise_value', '1e-3']],
      args: ['--sigma', '1e-3'],
      command: 'brellum-batch --sigma 1e-3 numbers.txt numbers_noisy.txt' },
    { name: 'numbers.txt', via: 'drop', file: numbers, proposed_state: 'refused',
      proposed: 'brellum-batch --relative 0.1 numbers.txt numbers_noisy.txt',
      set: [['layout', 'columns'], ['noise_columns', '2'], ['digits', '17'], ['noise_size', '--sigma'],
            ['noise_value', '0.0001000000000000000020816681711721685132943093776702880859375']],
      args: ['--noise-columns', '2', '--digits', '17', '--sigma',
             '0.0001000000000000000020816681711721685132943093776702880859375'],
      command: 'brellum-batch --noise-columns 2 --digits 17 --sigma ' +
               '0.0001000000000000000020816681711721685132943093776702880859375 numbers.txt numbers_noisy.txt' },
];

let browser;
before(async () => {
    browser = await support.launch();
});
after(async () => {
    await browser.close();
});

for (const one of cases) {
    test(`${one.name}, ${one.via === 'input' ? 'opened' : 'dropped'}: proposed, set, and brellum-batch's bytes`,
         async () => {
        const file = one.file === 'gzip'
            ? support.made_record(one.name, zlib.gzipSync(fs.readFileSync(one.gzip_of)))
            : one.file;
        const page = await support.open_page(browser);
        await support.open_record(page, file, one.via, one.name);
        assert.equal(await support.settled(page), one.proposed_state || 'done');
        assert.equal(await support.command_line(page), one.proposed);
        for (const [key, value] of one.set) {
            await support.set_control(page, key, value);
        }
        assert.equal(await support.command_line(page), one.command);
        assert.equal(await support.settled(page), 'done');
        const copy = await support.download(page);
        const native = support.batch(file, one.name, one.args);
        assert.equal(native.status, 0, native.stderr);
        assert.equal(support.sha256(copy), support.sha256(native.copy));
        support.no_page_errors(page);
        await page.context().close();
    });
}

// A refused record shows brellum-batch's message, its line marked among
// the first lines; a value brellum-batch refuses shows its message; a
// warning is shown beside the copy. Each against brellum-batch's own
// standard error for the same command line.
const refusals = [
    { what: 'a letter O for a zero', name: 'typo.txt', text: '0.0 0.1\n0.02 O.2\n', set: [], args: ['--relative', '0.1'],
      state: 'refused', line: 2 },
    { what: 'a decimal comma in S', name: 'pairs.txt', text: '0 1\n1 2\n',
      set: [['noise_size', '--sigma'], ['noise_value', '0,01']], args: ['--sigma', '0,01'], state: 'refused' },
    { what: 'a realisation past the last', name: 'pairs.txt', text: '0 1\n1 2\n',
      set: [['realisation', '429']], args: ['--relative', '0.1', '--realisation', '429'], state: 'refused' },
    { what: 'a seed past 2^64 - 1', name: 'pairs.txt', text: '0 1\n1 2\n',
      set: [['seed', '18446744073709551616']], args: ['--relative', '0.1', '--seed', '18446744073709551616'],
      state: 'refused' },
    { what: 'a realisation past the last of a seed', name: 'pairs.txt', text: '0 1\n1 2\n',
      set: [['seed', '7'], ['realisation', '4294967296']],
      args: ['--relative', '0.1', '--seed', '7', '--realisation', '4294967296'], state: 'refused' },
    { what: 'a column name without --header', name: 'named.csv', text: 'time,a\n0,1\n1,2\n',
      set: [['header', false]], args: ['--noise-columns', 'a', '--delimiter', ',', '--relative', '0.1'],
      state: 'refused' },
    { what: 'decimal commas without --decimal-comma', name: 'comma.csv', text: 'time;a\n0;0,5\n1;1,5\n',
      set: [['decimal_comma', false]],
      args: ['--noise-columns', 'a', '--header', '--delimiter', ';', '--relative', '0.1'],
      state: 'refused', line: 2 },
    { what: '--keep-notation with a value too wide for its field', name: 'narrow.txt', text: '0.5 0.25\n0.125 1\n',
      set: [['layout', 'series'], ['keep_notation', true], ['noise_size', '--sigma'], ['noise_value', '1000']],
      args: ['--series', '--keep-notation', '--sigma', '1000'], state: 'refused', line: 1 },
    { what: '--snr on a channel that does not vary', name: 'flat.txt', text: '0 1\n1 1\n2 1\n',
      set: [['noise_size', '--snr'], ['noise_value', '20']], args: ['--snr', '20'], state: 'refused' },
    { what: 'a standard deviation of 0', name: 'pairs.txt', text: '0 1\n1 2\n3 4\n',
      set: [['noise_size', '--sigma'], ['noise_value', '0']], args: ['--sigma', '0'], state: 'done' },
];

for (const one of refusals) {
    test(`${one.what}: brellum-batch's message`, async () => {
        const file = support.made_record(one.name, one.text);
        const page = await support.open_page(browser);
        await support.open_record(page, file, 'input');
        await support.settled(page);
        for (const [key, value] of one.set) {
            await support.set_control(page, key, value);
        }
        assert.equal(await support.settled(page), one.state);
        const native = support.batch(file, one.name, one.args);
        assert.notEqual(native.stderr, '');
        assert.deepEqual(await support.messages(page), native.stderr.split('\n').filter((line) => line !== ''));
        if (one.line !== undefined) {
            assert.deepEqual(await page.$$eval('#first-lines .refused', (rows) => rows.map((row) => row.dataset.line)),
                             [String(one.line)]);
        }
        support.no_page_errors(page);
        await page.context().close();
    });
}
