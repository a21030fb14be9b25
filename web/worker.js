// SPDX-License-Identifier: MIT
// The page's Web Worker: the engine (brellum-batch's, in WebAssembly) and
// all the work of a run, so that the page answers throughout. It is started
// from a blob: of this text, which the page's build puts after the
// engine's module (brellum_engine) and its WebAssembly as base64
// (engine_wasm_base64).
//
// The page sends {run, file, words}: the record's File and the command
// line's words. The worker answers, all with the run's number:
//   {progress, phase, fraction}   as it goes;
//   {refused, messages, line, field, column}   brellum-batch's messages;
//   {copy_ready, copy, warnings}   the copy's bytes (an ArrayBuffer, moved,
//       not copied), as soon as it is made;
//   {done, count, channels, times, record, noisy, labels, sigmas, timings}
//       then the values for the plots (Float64Arrays, moved), and how long
//       each step took (milliseconds: reading the file, the copy, reading
//       the record's values, reading the copy back), for the benchmark.
'use strict';

let engine = null;        // the started module, once ready
let engine_ready = null;  // its promise

function start_engine() {
    if (engine_ready === null) {
        const text = atob(engine_wasm_base64);
        const bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; ++i) {
            bytes[i] = text.charCodeAt(i);
        }
        engine_ready = brellum_engine({ wasmBinary: bytes, print: () => {}, printErr: () => {} })
            .then((module) => { engine = module; return module; });
    }
    return engine_ready;
}

// The record's bytes, read piece by piece (a .gz one through the browser's
// own DecompressionStream), with progress from 0 to 1.
async function read_record(file, on_progress) {
    const compressed = /\.gz$/i.test(file.name);
    let stream = file.stream();
    let read = 0;
    const counted = new TransformStream({
        transform(chunk, controller) {
            read += chunk.byteLength;
            on_progress(file.size > 0 ? read / file.size : 1);
            controller.enqueue(chunk);
        },
    });
    stream = stream.pipeThrough(counted);
    if (compressed) {
        stream = stream.pipeThrough(new DecompressionStream('gzip'));
    }
    const pieces = [];
    let size = 0;
    const reader = stream.getReader();
    for (;;) {
        const { done, value } = await reader.read();
        if (done) {
            break;
        }
        pieces.push(value);
        size += value.byteLength;
    }
    return { pieces, size };
}

// The command line's words, each ended by a zero byte, in the engine's memory.
function words_in_memory(words) {
    const encoded = words.map((word) => new TextEncoder().encode(word));
    const total = encoded.reduce((sum, bytes) => sum + bytes.length + 1, 0);
    const at = address(engine._malloc(total));
    let p = at;
    for (const bytes of encoded) {
        engine.HEAPU8.set(bytes, p);
        engine.HEAPU8[p + bytes.length] = 0;
        p += bytes.length + 1;
    }
    return at;
}

// An address the engine gives: WebAssembly's 32-bit integers come to
// JavaScript signed, and the memory may pass 2 GiB.
function address(pointer) {
    return pointer >>> 0;
}

function text_at(pointer) {
    return engine.UTF8ToString(pointer);
}

// A copy out of the engine's memory of count doubles at pointer.
function doubles_at(pointer, count) {
    return new Float64Array(engine.HEAPF64.buffer.slice(pointer, pointer + count * 8));
}

// The phases of a run and the share of the bar each takes.
const phases = { reading: [0, 0.2], copying: [0.2, 0.75], plotting: [0.75, 1] };

// A run: the record read, the command line taken, the copy made and
// offered at once, then the values of the record and of the copy read for
// the plots.
async function run(message) {
    const id = message.run;
    const progress = (phase, fraction) => {
        const [from, to] = phases[phase];
        postMessage({ run: id, progress: true, phase, fraction: from + (to - from) * Math.min(fraction, 1) });
    };
    progress('reading', 0);
    await start_engine();
    const timings = {};
    let step_start = performance.now();
    const step_done = (name) => {
        const now = performance.now();
        timings[name] = now - step_start;
        step_start = now;
    };
    const record = await read_record(message.file, (fraction) => progress('reading', fraction));
    step_done('file');
    const words_at = words_in_memory(message.words);
    const handle = engine._page_run_start(words_at, message.words.length);
    engine._free(words_at);
    const refuse = (messages) => {
        postMessage({ run: id, refused: true, messages, line: engine._page_run_report_place(handle, 0),
                      field: engine._page_run_report_place(handle, 1),
                      column: engine._page_run_report_place(handle, 2) });
    };
    const command_messages = text_at(engine._page_run_messages(handle));
    if (command_messages !== '') {
        postMessage({ run: id, refused: true, messages: command_messages, line: 0, field: 0, column: 0 });
        engine._page_run_end(handle);
        return;
    }
    const bytes_at = address(engine._malloc(Math.max(record.size, 1)));
    if (bytes_at === 0) {
        postMessage({ run: id, refused: true, line: 0, field: 0, column: 0,
                      messages: 'The page has not the memory for a record of ' + record.size + ' bytes.\n' });
        engine._page_run_end(handle);
        return;
    }
    let offset = bytes_at;
    for (const piece of record.pieces) {
        engine.HEAPU8.set(piece, offset);
        offset += piece.byteLength;
    }
    record.pieces = null;
    try {
        progress('copying', 0);
        step_start = performance.now();
        engine.on_copy_progress = (written) => progress('copying', written / Math.max(record.size, 1));
        const status = engine._page_run_rewrite(handle, bytes_at, record.size);
        engine.on_copy_progress = null;
        step_done('copy');
        if (status < 0) {
            refuse('brellum-batch: ' + text_at(engine._page_run_report_message(handle)) + '\n');
            return;
        }
        const warnings = [];
        for (let i = 0; i < engine._page_run_warning_count(handle); ++i) {
            warnings.push('brellum-batch: ' + text_at(engine._page_run_warning(handle, i)));
        }
        const copy_at = address(engine._page_run_copy(handle));
        const copy = engine.HEAPU8.buffer.slice(copy_at, copy_at + engine._page_run_copy_length(handle));
        postMessage({ run: id, copy_ready: true, copy, warnings }, [copy]);

        progress('plotting', 0);
        step_start = performance.now();
        engine._page_run_read_record(handle, bytes_at, record.size);
        const count = engine._page_run_count(handle, 0);
        const channels = engine._page_run_channels(handle);
        const times_at = address(engine._page_run_times(handle));
        const times = times_at !== 0 ? doubles_at(times_at, count) : null;
        const values = doubles_at(address(engine._page_run_values(handle, 0)), count * channels);
        const labels = [];
        const sigmas = [];
        let label_at = address(engine._page_run_labels(handle));
        for (let j = 0; j < channels; ++j) {
            const label = text_at(label_at);
            labels.push(label);
            label_at += new TextEncoder().encode(label).length + 1;
            sigmas.push(engine._page_run_sigma(handle, j));
        }
        step_done('record');
        progress('plotting', 0.5);
        // The noisy values as written; a copy the engine cannot read back
        // (values beyond a double's range, written as 1.#INF000e+000) has none.
        let noisy = null;
        if (engine._page_run_read_copy(handle) >= 0 && engine._page_run_count(handle, 1) === count) {
            noisy = doubles_at(address(engine._page_run_values(handle, 1)), count * channels);
        }
        step_done('copy_read_back');
        const moved = [values.buffer];
        if (times !== null) {
            moved.push(times.buffer);
        }
        if (noisy !== null) {
            moved.push(noisy.buffer);
        }
        postMessage({ run: id, done: true, count, channels, times, record: values, noisy, labels, sigmas, timings },
                    moved);
    } finally {
        engine._free(bytes_at);
        engine._page_run_end(handle);
    }
}

onmessage = (event) => {
    run(event.data).catch((error) => {
        postMessage({ run: event.data.run, refused: true,
                      messages: 'The page could not run brellum-batch\'s engine: ' + error + '\n',
                      line: 0, field: 0, column: 0 });
    });
};

// The engine is started at once, so that the first run does not wait for it.
start_engine();
