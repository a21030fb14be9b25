// SPDX-License-Identifier: MIT
// The page: a record opened or dropped, its first lines shown and its
// options proposed (options.js), the run handed to the Web Worker with the
// command line, the progress shown, and the result offered for download and
// drawn (plots.js). The page itself never waits on the work: it answers its
// controls while a run goes on.
'use strict';

// Everything the page knows, in one place.
const page = {
    file: null,            // the record's File
    settings: null,        // the options as the controls hold them
    worker: null,
    run: 0,                // the number of the last run asked for
    running: false,
    run_command: null,     // the command line of the last run asked for
    again: false,          // the options changed during a run: run again after it (a small record)
    result: null,          // the last run's result, with the command line it was made with
    download_url: null,
    places: null,          // the plots' elements and the uPlot objects drawn in them
    auto_limit: 4 << 20,   // records up to this many bytes run again by themselves when an option changes
    first_lines_limit: 64 << 10,
};

const element = (id) => document.getElementById(id);

// ------------------------------------------------------------ the controls

function build_controls() {
    const box = element('option-controls');
    for (const row of option_rows) {
        const field = document.createElement('div');
        field.className = 'control control-' + row.control;
        field.id = 'row-' + row.key;
        const id = 'option-' + row.key;
        let input;
        if (row.control === 'select') {
            input = document.createElement('select');
            for (const [value, words] of row.choices) {
                const choice = document.createElement('option');
                choice.value = value;
                choice.textContent = words;
                input.append(choice);
            }
        } else {
            input = document.createElement('input');
            input.type = row.control === 'checkbox' ? 'checkbox' : 'text';
            if (row.control === 'number') {
                input.inputMode = 'numeric';
                input.dataset.min = row.min;
            } else if (row.numeric) {
                input.inputMode = 'decimal';
            }
            if (row.control !== 'checkbox') {
                input.spellcheck = false;
                input.autocomplete = 'off';
            }
        }
        input.id = id;
        input.dataset.key = row.key;
        const label = document.createElement('label');
        label.htmlFor = id;
        label.textContent = row.label;
        if (row.option !== '') {
            const option = document.createElement('code');
            option.textContent = row.option;
            label.append(' ', option);
        }
        if (row.control === 'checkbox') {
            field.append(input, label);
        } else {
            field.append(label, input);
        }
        if (row.help) {
            const help = document.createElement('small');
            help.id = id + '-help';
            help.textContent = row.help;
            input.setAttribute('aria-describedby', help.id);
            field.append(help);
        }
        box.append(field);
    }
}

function write_controls(settings) {
    for (const row of option_rows) {
        const input = element('option-' + row.key);
        if (row.control === 'checkbox') {
            input.checked = settings[row.key];
        } else {
            input.value = settings[row.key];
        }
    }
}

function read_controls() {
    const settings = {};
    for (const row of option_rows) {
        const input = element('option-' + row.key);
        settings[row.key] = row.control === 'checkbox' ? input.checked : input.value;
    }
    return settings;
}

// Only the controls that count for the settings are shown.
function show_controls(settings) {
    for (const row of option_rows) {
        element('row-' + row.key).hidden = !row.applies(settings);
        // The largest value can hang on other settings (a seed widens the
        // realisations).
        if (row.max !== undefined) {
            element('option-' + row.key).dataset.max = row.max(settings);
        }
    }
    element('option-noise_value').previousElementSibling.textContent =
        settings.noise_size === '--sigma' ? 'S, the standard deviation'
        : settings.noise_size === '--snr' ? 'DB, the signal-to-noise ratio in decibels'
        : 'F, times the root mean square';
}

// Arrow keys step a whole-number field within its range.
function step_number(event) {
    const input = event.target;
    if (input.inputMode !== 'numeric' || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown')) {
        return;
    }
    const value = /^\d+$/.test(input.value) ? Number(input.value) : Number(input.dataset.min);
    const next = value + (event.key === 'ArrowUp' ? 1 : -1);
    const max = input.dataset.max !== undefined ? Number(input.dataset.max) : Infinity;
    if (next >= Number(input.dataset.min) && next <= max) {
        input.value = String(next);
        input.dispatchEvent(new Event('input', { bubbles: true }));
    }
    event.preventDefault();
}

function current_command() {
    return page.file === null ? null : command_text(page.settings, page.file.name);
}

function options_changed() {
    page.settings = read_controls();
    show_controls(page.settings);
    show_command();
    if (page.file !== null && page.file.size <= page.auto_limit) {
        start_run();
    }
}

function show_command() {
    const command = current_command();
    element('command-line').textContent = command === null ? 'brellum-batch OPTIONS RECORD COPY' : command;
    const stale = page.result !== null && page.result.command !== command;
    element('stale').hidden = !stale;
}

// ------------------------------------------------------------ the record

function show_status(state, words) {
    const status = element('status');
    status.dataset.state = state;
    status.textContent = words;
}

function show_messages(lines, kind) {
    const box = element('messages');
    box.replaceChildren();
    for (const line of lines) {
        const item = document.createElement('p');
        item.className = kind;
        item.textContent = line;
        box.append(item);
    }
}

// The first lines of the record, decompressed where it is a .gz.
async function first_lines(file) {
    let bytes;
    if (/\.gz$/i.test(file.name)) {
        const reader = file.stream().pipeThrough(new DecompressionStream('gzip')).getReader();
        const pieces = [];
        let size = 0;
        while (size < page.first_lines_limit) {
            const { done, value } = await reader.read();
            if (done) {
                break;
            }
            pieces.push(value);
            size += value.byteLength;
        }
        reader.cancel().catch(() => {});
        bytes = new Uint8Array(size);
        let at = 0;
        for (const piece of pieces) {
            bytes.set(piece, at);
            at += piece.byteLength;
        }
    } else {
        bytes = new Uint8Array(await file.slice(0, page.first_lines_limit).arrayBuffer());
    }
    const text = new TextDecoder('utf-8').decode(bytes.subarray(0, page.first_lines_limit));
    return text.replace(/^\uFEFF/, '').split(/\r\n|\n|\r/).slice(0, 200);
}

function show_first_lines(lines) {
    const shown = lines.slice(0, 12);
    const box = element('first-lines');
    box.replaceChildren();
    shown.forEach((line, i) => {
        const row = document.createElement('span');
        row.className = 'line';
        row.dataset.line = String(i + 1);
        row.textContent = line.length > 160 ? line.slice(0, 160) + '…' : line;
        box.append(row, '\n');
    });
    element('first-lines-figure').hidden = false;
}

// The line a refusal names, marked among the first lines where it is one of them.
function mark_line(line) {
    for (const row of element('first-lines').querySelectorAll('.line')) {
        row.classList.toggle('refused', Number(row.dataset.line) === line);
    }
}

function size_words(bytes) {
    return bytes < 1000 ? bytes + ' bytes' : bytes < 1e6 ? (bytes / 1e3).toFixed(1) + ' kB'
        : (bytes / 1e6).toFixed(1) + ' MB';
}

async function open_record(file) {
    if (page.running) {
        start_worker();  // the run of the record before is of no use now
    }
    page.file = file;
    page.result = null;
    clear_result();
    element('record-summary').textContent = file.name + ', ' + size_words(file.size) +
        (/\.gz$/i.test(file.name) ? ', compressed: read as its contents, its copy offered as text' : '');
    let lines = [];
    try {
        lines = await first_lines(file);
    } catch (error) {
        show_messages(['The record cannot be read: ' + error], 'refusal');
        return;
    }
    if (page.file !== file) {
        return;  // another record was opened meanwhile
    }
    show_first_lines(lines);
    page.settings = propose_settings(file.name, lines);
    write_controls(page.settings);
    show_controls(page.settings);
    show_command();
    start_run();
}

// ------------------------------------------------------------ the run

const phase_words = { reading: 'Reading the record', copying: 'Adding the noise',
                      plotting: 'Reading the values for the plots' };

function start_run() {
    if (page.file === null) {
        return;
    }
    if (page.running) {
        page.again = true;
        return;
    }
    page.running = true;
    page.again = false;
    page.run += 1;
    page.run_command = current_command();
    element('progress').value = 0;
    show_status('running', phase_words.reading);
    page.worker.postMessage({ run: page.run, file: page.file,
                              words: command_words(page.settings, page.file.name) });
}

function finish_run() {
    page.running = false;
    if (page.again && page.file !== null) {
        start_run();
    }
}

function clear_result() {
    if (page.download_url !== null) {
        URL.revokeObjectURL(page.download_url);
        page.download_url = null;
    }
    element('download').hidden = true;
    element('result-command').textContent = '';
    element('result').hidden = true;
    element('stale').hidden = true;
    for (const plot of page.places.plots) {
        plot.destroy();
    }
    page.places.plots = [];
    show_messages([], '');
    mark_line(0);
}

function on_worker_message(event) {
    const answer = event.data;
    if (answer.run !== page.run) {
        return;  // a run that a later one has replaced
    }
    if (answer.progress) {
        element('progress').value = answer.fraction;
        show_status('running', phase_words[answer.phase]);
    } else if (answer.refused) {
        page.result = null;
        clear_result();
        element('progress').value = 0;
        show_messages(answer.messages.split('\n').filter((line) => line !== ''), 'refusal');
        mark_line(answer.line);
        show_status('refused', 'brellum-batch refuses this: see the message');
        finish_run();
    } else if (answer.copy_ready) {
        offer_copy(answer);
    } else {
        show_plots(answer);
        finish_run();
    }
}

// The copy, offered for download as soon as it is made.
function offer_copy(answer) {
    page.result = null;
    clear_result();
    const name = copy_name(page.file.name);
    page.download_url = URL.createObjectURL(new Blob([answer.copy], { type: 'text/plain' }));
    const link = element('download');
    link.href = page.download_url;
    link.download = name;
    link.textContent = 'Download ' + name + ' (' + size_words(answer.copy.byteLength) + ')';
    link.hidden = false;
    element('result-command').textContent = page.run_command;
    show_messages(answer.warnings, 'warning');
    element('result').hidden = false;
}

// The values of the record and its copy: the channels to choose from and
// the plots.
function show_plots(answer) {
    answer.command = page.run_command;
    page.result = answer;
    element('progress').value = 1;
    const channels = answer.channels === 1 ? '' : ', ' + answer.channels + ' channels';
    show_status('done', 'Done: ' + answer.count + ' points' + channels + '.');
    const select = element('channel');
    select.replaceChildren();
    for (let j = 0; j < answer.channels; ++j) {
        const choice = document.createElement('option');
        choice.value = String(j);
        choice.textContent = channel_name(answer, j);
        select.append(choice);
    }
    if (answer.channels > 1) {
        const all = document.createElement('option');
        all.value = 'all';
        all.textContent = 'All channels';
        select.append(all);
    }
    show_command();
    draw();
}

function draw() {
    const result = page.result;
    if (result === null || result.count === 0) {
        return;
    }
    const value = element('channel').value;
    const channel = value === 'all' ? 'all' : Number(value);
    draw_plots(page.places, result, channel, (min, max) => {
        element('zoom-from').value = String(min);
        element('zoom-to').value = String(max);
    });
    const from = result.times !== null ? result.times[0] : 0;
    const to = result.times !== null ? result.times[result.count - 1] : result.count - 1;
    element('signal-caption').textContent = 'The record and its noisy copy, ' + result.count + ' points from ' +
        from + ' to ' + to + '. Drag across the plot to zoom, double-click for the whole record.';
}

function zoom(event) {
    event.preventDefault();
    const plot = page.places.plots[0];
    if (plot === undefined) {
        return;
    }
    const min = Number(element('zoom-from').value);
    const max = Number(element('zoom-to').value);
    if (Number.isFinite(min) && Number.isFinite(max) && min < max) {
        plot.setScale('x', { min, max });
    }
}

function zoom_whole() {
    const plot = page.places.plots[0];
    if (plot !== undefined) {
        const x = plot.data[0];
        plot.setScale('x', { min: x[0], max: x[x.length - 1] });
    }
}

// ------------------------------------------------------------ start

// A new worker, from the engine's text in the page; one still at work is
// ended first.
function start_worker() {
    if (page.worker !== null) {
        page.worker.terminate();
        page.run += 1;  // nothing more comes from the one ended
        page.running = false;
        page.again = false;
    }
    const source = element('engine-worker').textContent;
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    page.worker = new Worker(url);
    page.worker.onmessage = on_worker_message;
}

function start_page() {
    page.places = { signal: element('signal-plot'), noise: element('noise-plot'),
                    noise_caption: element('noise-caption'), plots: [] };
    start_worker();
    build_controls();
    page.settings = default_settings();
    write_controls(page.settings);
    show_controls(page.settings);
    show_command();
    const form = element('options');
    // Every control, text, select and checkbox alike, tells of a change by 'input'.
    form.addEventListener('input', options_changed);
    form.addEventListener('keydown', step_number);
    form.addEventListener('submit', (event) => {
        event.preventDefault();
        page.again = true;
        if (!page.running) {
            start_run();
        }
    });
    element('record-file').addEventListener('change', (event) => {
        if (event.target.files.length > 0) {
            open_record(event.target.files[0]);
        }
    });
    // A record dropped anywhere on the page is opened, never navigated to.
    document.addEventListener('dragover', (event) => {
        event.preventDefault();
        element('drop-zone').classList.add('dragging');
    });
    document.addEventListener('dragleave', () => element('drop-zone').classList.remove('dragging'));
    document.addEventListener('drop', (event) => {
        event.preventDefault();
        element('drop-zone').classList.remove('dragging');
        if (event.dataTransfer.files.length > 0) {
            open_record(event.dataTransfer.files[0]);
        }
    });
    element('channel').addEventListener('change', draw);
    element('zoom').addEventListener('submit', zoom);
    element('zoom-whole').addEventListener('click', zoom_whole);
    new ResizeObserver(() => resize_plots(page.places)).observe(element('signal-plot'));
}

start_page();
