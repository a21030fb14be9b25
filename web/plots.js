// SPDX-License-Identifier: MIT
// The page's two plots, drawn with uPlot: the record and its noisy copy over
// each other (one channel or all), zoomed by dragging across it or with the
// range fields, and the histogram of the noise that was added against the
// Gaussian density of the standard deviation used. uPlot draws millions of
// points by keeping, for each pixel column, the least and the greatest
// value that fall in it.
'use strict';

const record_colours = ['#1f4e99', '#8a3b00', '#1d6b35', '#6b2c91', '#7a5c00', '#005f73'];
const noisy_colours = ['#f28e2b', '#59a1ff', '#e15759', '#76b7b2', '#edc948', '#b07aa1'];

// The x values of a result: the times in the pairs mode, else the point's
// number from 0.
function x_values(result) {
    if (result.times !== null) {
        return result.times;
    }
    const x = new Float64Array(result.count);
    for (let i = 0; i < result.count; ++i) {
        x[i] = i;
    }
    return x;
}

function channel_values(values, result, j) {
    return values.subarray(j * result.count, (j + 1) * result.count);
}

function channel_name(result, j) {
    return result.labels[j] !== '' ? result.labels[j] : result.channels > 1 ? 'channel ' + (j + 1) : 'amplitude';
}

// The data and series of the signal plot for channel (a number, or 'all').
function signal_data(result, channel) {
    const x = x_values(result);
    const data = [x];
    const series = [{ label: result.times !== null ? 'time' : 'point' }];
    const shown = channel === 'all' ? [...Array(result.channels).keys()] : [channel];
    for (const j of shown) {
        const name = result.channels > 1 ? channel_name(result, j) + ': ' : '';
        if (result.noisy !== null) {
            data.push(channel_values(result.noisy, result, j));
            series.push({ label: name + 'noisy copy', stroke: noisy_colours[j % noisy_colours.length], width: 1 });
        }
        data.push(channel_values(result.record, result, j));
        series.push({ label: name + 'record', stroke: record_colours[j % record_colours.length], width: 1 });
    }
    return { data, series };
}

// The histogram of the noise (noisy value less the record's value) of
// channel, or of every channel divided by its standard deviation; bars of
// density against the Gaussian density.
function noise_histogram(result, channel) {
    const shown = channel === 'all' ? [...Array(result.channels).keys()] : [channel];
    const standardised = shown.length > 1;
    const noise = [];
    let sigma = standardised ? 1 : Math.abs(result.sigmas[channel]);
    for (const j of shown) {
        const record = channel_values(result.record, result, j);
        const noisy = channel_values(result.noisy, result, j);
        const scale = standardised ? Math.abs(result.sigmas[j]) : 1;
        for (let i = 0; i < result.count; ++i) {
            noise.push(scale > 0 ? (noisy[i] - record[i]) / scale : 0);
        }
    }
    if (!(sigma > 0) || !Number.isFinite(sigma)) {
        sigma = 1;
    }
    const bins = Math.max(10, Math.min(80, Math.round(2 * Math.cbrt(noise.length))));
    const low = -4 * sigma;
    const width = 8 * sigma / bins;
    const counts = new Float64Array(bins);
    let inside = 0;
    for (const value of noise) {
        const bin = Math.floor((value - low) / width);
        if (bin >= 0 && bin < bins) {
            counts[bin] += 1;
            inside += 1;
        }
    }
    const x = new Float64Array(bins);
    const bars = new Float64Array(bins);
    const density = new Float64Array(bins);
    for (let b = 0; b < bins; ++b) {
        x[b] = low + (b + 0.5) * width;
        bars[b] = noise.length > 0 ? counts[b] / (noise.length * width) : 0;
        const z = x[b] / sigma;
        density[b] = Math.exp(-0.5 * z * z) / (sigma * Math.sqrt(2 * Math.PI));
    }
    return { x, bars, density, sigma, standardised, outside: noise.length - inside, count: noise.length };
}

// Makes or remakes both plots into their places for channel.
function draw_plots(places, result, channel, on_zoom) {
    for (const plot of places.plots) {
        plot.destroy();
    }
    places.plots = [];
    const width = Math.max(240, places.signal.clientWidth);
    const height = width < 600 ? 220 : 300;
    const signal = signal_data(result, channel);
    const signal_plot = new uPlot({
        width, height,
        scales: { x: { time: false } },
        series: signal.series,
        axes: [{ label: result.times !== null ? 'time' : 'point' }, { label: 'value', size: 70 }],
        cursor: { drag: { x: true, y: false } },
        hooks: { setScale: [(plot, key) => { if (key === 'x') on_zoom(plot.scales.x.min, plot.scales.x.max); }] },
    }, signal.data, places.signal);
    places.plots.push(signal_plot);
    if (result.noisy === null) {
        places.noise_caption.textContent = 'The copy holds values beyond a double\'s range: no histogram of its noise.';
        return;
    }
    const histogram = noise_histogram(result, channel);
    const unit = histogram.standardised ? 'noise / standard deviation' : 'noise';
    places.noise_caption.textContent = histogram.standardised
        ? 'The noise of every channel divided by its standard deviation, ' + histogram.count +
          ' values, against the standard Gaussian density.'
        : 'The noise that was added (noisy copy less record), ' + histogram.count +
          ' values, against the Gaussian density of standard deviation ' + histogram.sigma + '.';
    if (histogram.outside > 0) {
        places.noise_caption.textContent += ' ' + histogram.outside + ' lie beyond four standard deviations.';
    }
    const noise_plot = new uPlot({
        width, height,
        scales: { x: { time: false } },
        series: [
            { label: unit },
            { label: 'share of the noise', stroke: '#1f4e99', fill: 'rgba(31, 78, 153, 0.3)',
              paths: uPlot.paths.bars({ size: [1, Infinity], gap: 1 }), points: { show: false } },
            { label: 'Gaussian density', stroke: '#c0392b', width: 2, paths: uPlot.paths.spline(),
              points: { show: false } },
        ],
        axes: [{ label: unit }, { label: 'density', size: 70 }],
    }, [histogram.x, histogram.bars, histogram.density], places.noise);
    places.plots.push(noise_plot);
}

function resize_plots(places) {
    const width = Math.max(240, places.signal.clientWidth);
    const height = width < 600 ? 220 : 300;
    for (const plot of places.plots) {
        plot.setSize({ width, height });
    }
}
