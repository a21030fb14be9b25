// SPDX-License-Identifier: MIT
// The page's options: one row for each of brellum-batch's options that a
// run of the page takes, each giving its control and its words on the
// command line. The command line is the one thing the page hands to the
// engine: the worker reads it with brellum-batch's own reader, which takes
// or refuses each value in brellum-batch's words and fills the library's
// option structs from it (web/engine_bridge.cpp). What the page shows as
// "the same with brellum-batch" is therefore what runs. A new option of
// brellum-batch is one more row here (and its field in the bridge's
// take_library_options, where the library's structs gain one).
//
// A row: key (the settings' field), option (brellum-batch's name, shown on
// the control), label, control (its kind: text, number, checkbox, select),
// the choices of a select, the least and (from the settings) the largest
// value of a number, help (what the control means), applies
// (whether it counts for the settings given: a control that does not is
// hidden and gives no words), and words (its words on the command line).
'use strict';

const layout_choices = [
    ['pairs', 'Pairs: time and amplitude'],
    ['columns', 'Noise columns (--noise-columns)'],
    ['series', 'One series (--series)'],
    ['at2', 'PEER .AT2 record (--format at2)'],
];

const option_rows = [
    {
        key: 'layout', option: '', label: 'Layout', control: 'select', choices: layout_choices,
        help: 'How the record is laid out.',
        applies: () => true,
        words: (value) => value === 'series' ? ['--series'] : value === 'at2' ? ['--format', 'at2'] : [],
    },
    {
        key: 'noise_columns', option: '--noise-columns', label: 'Noise columns', control: 'text',
        help: 'The columns that get noise: numbers from 1, or names with --header, separated by commas.',
        applies: (s) => s.layout === 'columns',
        words: (value) => ['--noise-columns', value],
    },
    {
        key: 'header', option: '--header', label: 'The first line read holds the names', control: 'checkbox',
        applies: (s) => s.layout === 'columns',
        words: (value) => value ? ['--header'] : [],
    },
    {
        key: 'header_lines', option: '--header-lines', label: 'Header lines: the names, then lines copied',
        control: 'number', min: 0,
        help: 'The names, then N - 1 lines copied as they are (units); in place of --header; 0 for none.',
        applies: (s) => s.layout === 'columns',
        words: (value) => value !== '0' && value !== '' ? ['--header-lines', value] : [],
    },
    {
        key: 'delimiter', option: '--delimiter', label: 'Delimiter', control: 'select',
        choices: [['', 'Blanks'], [',', 'Comma ,'], [';', 'Semicolon ;'], ['tab', 'Tab']],
        applies: (s) => s.layout !== 'pairs',
        words: (value) => value ? ['--delimiter', value] : [],
    },
    {
        key: 'decimal_comma', option: '--decimal-comma', label: 'The decimal point of the values is a comma',
        control: 'checkbox',
        applies: (s) => s.layout !== 'pairs',
        words: (value) => value ? ['--decimal-comma'] : [],
    },
    {
        key: 'skip_lines', option: '--skip-lines', label: 'Lines to skip first', control: 'number', min: 0,
        help: 'Header lines passed over before the values.',
        applies: (s) => s.layout !== 'at2',
        words: (value) => value !== '0' && value !== '' ? ['--skip-lines', value] : [],
    },
    {
        key: 'pairs_across_lines', option: '--pairs-across-lines', label: 'Pairs may run across lines',
        control: 'checkbox',
        applies: (s) => s.layout === 'pairs',
        words: (value) => value ? ['--pairs-across-lines'] : [],
    },
    {
        key: 'allow_empty', option: '--allow-empty', label: 'A record without points is no mistake',
        control: 'checkbox',
        applies: () => true,
        words: (value) => value ? ['--allow-empty'] : [],
    },
    {
        key: 'digits', option: '--digits', label: 'Significant digits of the noisy values', control: 'number',
        min: 1, max: () => 17,
        help: 'Empty: 8, and in a PEER .AT2 record each value in its own notation and width.',
        applies: (s) => s.layout !== 'pairs' && !s.keep_notation,
        words: (value) => value !== '' ? ['--digits', value] : [],
    },
    {
        key: 'keep_notation', option: '--keep-notation',
        label: 'Each noisy value in the notation and width of the number it replaces', control: 'checkbox',
        applies: (s) => s.layout !== 'pairs',
        words: (value) => value ? ['--keep-notation'] : [],
    },
    {
        key: 'noise_size', option: '', label: 'Noise size by', control: 'select',
        choices: [['--sigma', 'Standard deviation (--sigma S)'],
                  ['--relative', 'Relative to the root mean square (--relative F)'],
                  ['--snr', 'Signal-to-noise ratio in decibels (--snr DB)']],
        applies: () => true,
        words: () => [],
    },
    {
        key: 'noise_value', option: '', label: 'S or F', control: 'text', numeric: true,
        help: 'In brellum-batch\'s number syntax: the decimal point is \'.\'.',
        applies: () => true,
        words: (value, s) => [s.noise_size, value],
    },
    {
        key: 'seed', option: '--seed', label: 'Seed', control: 'text', numeric: true,
        help: 'A whole number from 0 to 18446744073709551615: seeded noise, with realisations to 4294967295; ' +
            'empty for the classic noise.',
        applies: () => true,
        words: (value) => value !== '' ? ['--seed', value] : [],
    },
    {
        key: 'realisation', option: '--realisation', label: 'Realisation', control: 'number', min: 0,
        max: (s) => s.seed !== '' ? 4294967295 : 428,
        help: 'Another reproducible realisation of the noise; 0 is the dialogue tool\'s.',
        applies: () => true,
        words: (value) => value !== '0' ? ['--realisation', value] : [],
    },
];

// The settings of a record no lines have been seen of.
function default_settings() {
    return {
        layout: 'pairs', noise_columns: '2', header: false, delimiter: '', skip_lines: '0',
        pairs_across_lines: false, allow_empty: false, digits: '', noise_size: '--relative', noise_value: '0.1',
        realisation: '0', header_lines: '0', decimal_comma: false, keep_notation: false, seed: '',
    };
}

// The words of the options the settings give, in the table's order.
function option_words(settings) {
    const words = [];
    for (const row of option_rows) {
        if (row.applies(settings)) {
            words.push(...row.words(settings[row.key], settings));
        }
    }
    return words;
}

// ------------------------------------------------------------ names

// The record's name with the compression's suffix taken off: the name of
// the text a .gz record holds, which its noisy copy is named after (the
// page offers the copy as text).
function record_name(file_name) {
    return /\.gz$/i.test(file_name) ? file_name.slice(0, -3) : file_name;
}

// The noisy copy's name: "_noisy" before the record's extension.
function copy_name(file_name) {
    const name = record_name(file_name);
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) + '_noisy' + name.slice(dot) : name + '_noisy';
}

// A word as a POSIX shell takes it back: bare where it is safe so, else in
// single quotes.
function shell_word(word) {
    if (/^[A-Za-z0-9_@%+=:,.\/-]+$/.test(word)) {
        return word;
    }
    return "'" + word.replace(/'/g, "'\\''") + "'";
}

// The command line's words for the record file_name: brellum-batch's name,
// the options, then INPUT and OUTPUT after "--", as the engine takes them.
// brellum-batch reads a .gz record itself; the copy is named without .gz,
// so that brellum-batch writes it as text, as the page offers it.
function command_words(settings, file_name) {
    return ['brellum-batch', ...option_words(settings), '--', file_name, copy_name(file_name)];
}

// The command line as the page shows it: "--" is left out where no operand
// needs it.
function command_text(settings, file_name) {
    const words = command_words(settings, file_name);
    const operands = words.slice(-2);
    const shown = operands.some((word) => word.startsWith('-')) ? words : [...words.slice(0, -3), ...operands];
    return shown.map(shell_word).join(' ');
}

// ------------------------------------------------------------ proposals

// A field that brellum-batch's number syntax reads whole (near enough to
// propose a layout: the engine decides).
function looks_numeric(field) {
    return /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d*)?$/.test(field.trim());
}

// A field written with a decimal comma, as 0,5 (which --decimal-comma reads).
function has_decimal_comma(field) {
    return /^[+-]?\d*,\d+([eE][+-]?\d+)?$/.test(field.trim());
}

function split_fields(line, delimiter) {
    const text = line.trim();
    if (delimiter === '') {
        return text === '' ? [] : text.split(/[ \t\v\f]+/);
    }
    return text.split(delimiter === 'tab' ? '\t' : delimiter).map((field) => field.trim());
}

// A field's text without the double quotes around it.
function unquoted(field) {
    return /^".*"$/.test(field) ? field.slice(1, -1).replace(/""/g, '"') : field;
}

// More significant digits than the eight that brellum-batch's pairs mode
// writes: absolute time stamps, which --noise-columns 2 keeps as they are.
function has_long_time(field) {
    const digits = field.replace(/[eE].*$/, '').replace(/[^0-9]/g, '').replace(/^0+/, '');
    return digits.replace(/0+$/, '').length > 8;
}

// The lines to skip before the line at index: none where only blank lines
// and comments come before it (every mode passes over those), else all.
function lines_before(lines, index) {
    const any_text = lines.slice(0, index).some((line) => line.trim() !== '' && !line.trim().startsWith('#'));
    return String(any_text ? index : 0);
}

// The settings proposed for a record, from its name and first lines:
// a PEER .AT2 record by its name or its NPTS; otherwise the lines after any
// header (lines that are not all numbers) and comments (#) tell the
// delimiter and the count of fields: one a series, two pairs (a noise
// column where the times have more digits than eight, or the fields are
// delimited), more the columns after the first.
function propose_settings(file_name, lines) {
    const settings = default_settings();
    const name = record_name(file_name);
    if (/\.at2$/i.test(name) || lines.slice(0, 4).some((line) => /NPTS/i.test(line))) {
        settings.layout = 'at2';
        return settings;
    }
    const is_data = (line) => {
        const fields = line.split(/[,;\t ]+/).filter((field) => field !== '');
        return !line.trim().startsWith('#') && fields.length > 0 && fields.every(looks_numeric);
    };
    const first_data = lines.findIndex(is_data);
    if (first_data < 0) {
        return settings;
    }
    const data = lines[first_data];
    const delimiter = data.includes(';') ? ';' : data.includes(',') ? ',' : '';
    const fields = split_fields(data, delimiter);
    let names_line = first_data - 1;
    while (names_line >= 0 && (lines[names_line].trim() === '' || lines[names_line].trim().startsWith('#'))) {
        --names_line;
    }
    // A units row under the names (a line of words with as many fields as
    // the names' line above it): --header-lines 2 copies it.
    let units_line = names_line - 1;
    while (units_line >= 0 && (lines[units_line].trim() === '' || lines[units_line].trim().startsWith('#'))) {
        --units_line;
    }
    const units_row = units_line >= 0 && !is_data(lines[units_line]) && !is_data(lines[names_line]) &&
        split_fields(lines[units_line], delimiter).length === fields.length &&
        split_fields(lines[names_line], delimiter).length === fields.length;
    if (units_row) {
        names_line = units_line;
    }
    const names = names_line >= 0 ? split_fields(lines[names_line], delimiter).map(unquoted) : [];
    settings.delimiter = delimiter;
    settings.decimal_comma = delimiter !== ',' && fields.some(has_decimal_comma);
    const times = lines.slice(first_data).filter(is_data).map((line) => split_fields(line, delimiter)[0]);
    if (fields.length === 1) {
        settings.layout = 'series';
        settings.skip_lines = lines_before(lines, first_data);
        return settings;
    }
    if (fields.length === 2 && delimiter === '' && !times.some(has_long_time)) {
        settings.layout = 'pairs';
        settings.skip_lines = lines_before(lines, first_data);
        return settings;
    }
    settings.layout = 'columns';
    const by_name = names.length === fields.length;
    settings.header = by_name && !units_row;
    settings.header_lines = by_name && units_row ? '2' : '0';
    settings.skip_lines = lines_before(lines, by_name ? names_line : first_data);
    const columns = [];
    for (let j = 1; j < fields.length; ++j) {
        const label = by_name ? names[j] : '';
        // A name with a comma, or that reads as digits, cannot stand in LIST.
        columns.push(label !== '' && !label.includes(',') && !/^\d+$/.test(label) ? label : String(j + 1));
    }
    settings.noise_columns = columns.join(',');
    return settings;
}

if (typeof module !== 'undefined') {
    module.exports = { option_rows, default_settings, option_words, command_words, command_text, copy_name,
                       record_name, propose_settings, shell_word };
}
