# SPDX-License-Identifier: MIT
"""An independent model of brellum's whole computation, in Python.

It shares no code with the tool: the end-to-end tests use it to derive the
exact bytes that the tool must write. Python floats are IEEE 754 doubles and
+ - * / and sqrt round to nearest, so every step below gives the same bits as
the tool when done in the same order. The exponential is the platform's; the
last bits of the table do not matter, since no draw's uniform value lies
within 1e-9 of an entry.

The steps, in the order of a run:
  read_pairs      the input file's bytes -> [(time, amplitude)]
  raw_noise       the generator, the magnitude table, the bracket search, the sign
  final_noise     mean removed, scaled to the requested standard deviation
  format_number   the two-rounding eight-digit field
  output_bytes    the whole output file
"""

import bisect
import decimal
import fractions
import gzip
import math
import re
import struct

MAX_POINTS = 5_000_000
NUMBER_TEXT_LIMIT = 349
DRAW_MAX = 32767
TABLE_ENTRIES = 600
INTEGRATION_STEPS = 1000

# ---------------------------------------------------------------- reading

_WHITE = rb"[ \t\n\v\f\r]*"
_white_run = re.compile(_WHITE)
_digit_run = re.compile(rb"[0-9]*")


def scan_number(data, pos):
    """One number from data at pos: (value or None, position after the scan).

    Up to 349 characters after the sign (digits, point, e, exponent sign);
    a dangling e or exponent sign stays consumed and counts as exponent 0.
    """
    pos = _white_run.match(data, pos).end()
    n = len(data)
    if pos >= n:
        return None, pos
    negative = False
    if data[pos] in b"+-":
        negative = data[pos] == ord("-")
        pos += 1
    start = pos
    limit = min(n, start + NUMBER_TEXT_LIMIT)

    def digits(p):
        return _digit_run.match(data, p, limit).end()

    p = digits(pos)
    mantissa_digits = p - pos
    if p < limit and data[p] == ord("."):
        q = digits(p + 1)
        mantissa_digits += q - (p + 1)
        p = q
    if mantissa_digits == 0:
        return None, p
    mantissa_end = p
    exponent_text = b""
    if p < limit and data[p] in b"eE":
        p += 1
        sign_at = p
        if p < limit and data[p] in b"+-":
            p += 1
        q = digits(p)
        if q > p:
            exponent_text = data[sign_at:q]
        p = q
    mantissa = data[start:mantissa_end]
    if mantissa.startswith(b"."):
        mantissa = b"0" + mantissa
    text = mantissa + (b"e" + exponent_text if exponent_text else b"")
    value = _decimal_to_double(text)
    return (-value if negative else value), p


def _decimal_to_double(text):
    # float() rounds correctly and gives inf or 0.0 past the range; an
    # exponent of hundreds of digits is first brought back to a size that
    # float() takes without changing the outcome.
    s = text.decode("ascii")
    if "e" in s:
        mantissa, exponent = s.split("e")
        e = int(exponent)
        if e > 100_000:
            return math.inf if mantissa.strip("0.") else 0.0
        if e < -100_000:
            return 0.0
        s = mantissa + "e" + str(e)
    return float(s)


def read_pairs(data, max_points=MAX_POINTS):
    """The points of an input file: a time with no amplitude gets 0.0."""
    points = []
    pos = 0
    while len(points) < max_points:
        t, pos = scan_number(data, pos)
        if t is None:
            break
        a, pos = scan_number(data, pos)
        points.append((t, 0.0 if a is None else a))
    return points


# ---------------------------------------------------------------- noise


def draws(count, state=1):
    """The first count draws of the generator from the given state; every run
    of the tool starts at state 1."""
    out = []
    for _ in range(count):
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        out.append((state >> 16) & 0x7FFF)
    return out


_table = None


def magnitude_table():
    """(grid, cumulative), both indexed 1..600 (index 0 unused)."""
    global _table
    if _table is None:
        pi = math.atan2(0.0, -1.0)
        density = 1.0 / math.sqrt(pi + pi)
        grid = [0.0] * (TABLE_ENTRIES + 1)
        cumulative = [0.0] * (TABLE_ENTRIES + 1)
        exp = math.exp
        for k in range(1, TABLE_ENTRIES + 1):
            x = float(k) * 0.01
            dx = (x - (-x)) * 0.001
            s = 0.0
            minus_x = -x
            for m in range(INTEGRATION_STEPS + 1):
                t = float(m) * dx + minus_x
                s = exp(-(t * t) * 0.5) + s
            grid[k] = x
            cumulative[k] = (density * dx) * s
        _table = (grid, cumulative)
    return _table


_draw_brackets = None


def bracket_of_draw():
    """For each draw 0..32767, the bracket j its search selects (0 for none)."""
    global _draw_brackets
    if _draw_brackets is None:
        _, cumulative = magnitude_table()
        entries = cumulative[1:]  # entries[i] is cumulative[i + 1]
        out = []
        for d in range(DRAW_MAX + 1):
            u = float(d) / 32767.0
            # Largest j with cumulative[j] <= u; then the lowest j that also
            # has u <= cumulative[j + 1] (an equal upper bound lets j - 1 win).
            j = bisect.bisect_right(entries, u)
            if j >= 2 and cumulative[j - 1] <= u <= cumulative[j]:
                j -= 1
            if 1 <= j <= TABLE_ENTRIES - 1 and cumulative[j] <= u <= cumulative[j + 1]:
                out.append(j)
            else:
                out.append(0)
        _draw_brackets = out
    return _draw_brackets


def magnitude_of_draw():
    """For each draw 0..32767, the magnitude its bracket search selects."""
    grid, _ = magnitude_table()
    return [grid[j] if j else 0.0 for j in bracket_of_draw()]


def raw_noise(count, state=1):
    """The raw value of each of count points: magnitude draw, then sign draw."""
    magnitudes = magnitude_of_draw()
    d = draws(2 * count, state)
    out = []
    for i in range(count):
        value = magnitudes[d[2 * i]]
        if float(d[2 * i + 1]) / 32767.0 <= 0.5:
            value = value * -1.0
        out.append(value)
    return out


def scaled_noise(count, sigma, state=1):
    """(raw mean, raw deviation, final noise) in the tool's order of operations."""
    raw = raw_noise(count, state)
    if count == 0:
        return 0.0, 0.0, []
    raw_sum = 0.0
    raw_square_sum = 0.0
    for v in raw:
        raw_sum = raw_sum + v
        raw_square_sum = raw_square_sum + v * v
    n = float(count)
    mean = raw_sum / n
    mean_square = raw_square_sum / n
    deviation = math.sqrt(abs(mean_square - mean * mean))
    if deviation == 0.0:
        # A single point: no spread, and its amplitude is written as read.
        return mean, deviation, [0.0] * count
    factor = sigma / deviation
    return mean, deviation, [x86_nan((v - mean) * factor) for v in raw]


def final_noise(count, sigma):
    """The noise added to each point."""
    return scaled_noise(count, sigma)[2]


# ---------------------------------------------------------------- brellum-batch

REALISATION_DRAWS = 10_000_000  # twice MAX_POINTS
LAST_REALISATION = 428
_MULTIPLIER = 214013
_INCREMENT = 2531011


def state_after(steps, state=1):
    """The generator's state after the given count of steps, in closed form:
    a^k s + c (a^k - 1) / (a - 1), modulo 2^32. a - 1 is even, so the
    division is made exactly on a^k - 1 taken modulo 2^32 (a - 1) first."""
    modulus = (1 << 32) * (_MULTIPLIER - 1)
    power = pow(_MULTIPLIER, steps, modulus)
    geometric = (power - 1) % modulus // (_MULTIPLIER - 1)
    return (power * state + _INCREMENT * geometric) & 0xFFFFFFFF


def realisation_state(k):
    """Realisation k starts after the first k * REALISATION_DRAWS draws."""
    return state_after(k * REALISATION_DRAWS)


def relative_sigma(points, factor):
    """--relative F: F times the root mean square of the amplitudes as read,
    s = s + a * a in point order, sqrt(s / n), then the product."""
    s = 0.0
    for _, a in points:
        s = s + a * a
    rms = math.sqrt(s / float(len(points)))
    return factor * rms


def snr_factor(db):
    """--snr DB: 10^(-DB/20) for DB the double its text reads as, rounded to
    the nearest double. Taken from a decimal power of 80 digits, which
    float() rounds correctly: rounding twice could only differ for a power
    within 10^-80 of halfway between two doubles, and 10^(-DB/20) is
    irrational unless DB/20 is whole, when the decimal power is exact."""
    with decimal.localcontext() as context:
        context.prec = 80
        context.Emax = 10 ** 6
        context.Emin = -10 ** 6
        power = decimal.Decimal(10) ** (-decimal.Decimal(db) / 20)
    return float(power)


def standard_deviation(values):
    """--snr's standard deviation of the amplitudes: the population
    deviation about their exact mean, the double nearest to it. The
    variance is a fraction (exact sums of the values and of their squares),
    and its root is had from a whole-number root of 60 bits or more and
    whether it left a remainder, rounded to nearest, ties to even."""
    n = len(values)
    exact = [fractions.Fraction(v) for v in values]
    total = sum(exact)
    variance = (n * sum(f * f for f in exact) - total * total) / (n * n)
    if variance == 0:
        return 0.0
    # sqrt(variance) = (y + f) 2^-s, 0 <= f < 1.
    s = max(0, (130 - (variance.numerator.bit_length() - variance.denominator.bit_length())) // 2 + 1)
    z, remainder = divmod(variance.numerator << (2 * s), variance.denominator)
    y = math.isqrt(z)
    inexact = remainder != 0 or y * y != z
    dropped = y.bit_length() - 53 if y.bit_length() - 1 - s >= -1022 else s - 1074
    kept, rest = y >> dropped, y & ((1 << dropped) - 1)
    half = 1 << (dropped - 1)
    if rest > half or (rest == half and (inexact or kept & 1)):
        kept += 1
    return math.ldexp(kept, dropped - s)


def inflated(input_data):
    """The text of an input compressed by gzip (told by its first two bytes),
    members one after the other; any other input as it is."""
    return gzip.decompress(input_data) if input_data[:2] == b"\x1f\x8b" else input_data


LINE_END = re.compile(rb"\r\n|\r|\n")

# A comment: a '#' at a line's start or after white space, to the line's end.
COMMENT = re.compile(rb"(?:(?<=[ \t\n\v\f\r])|^)#[^\r\n]*")


def without_comments(data):
    """The input with every comment taken out (its line end stays)."""
    return COMMENT.sub(b"", data)


# UTF-8's byte-order mark: at the very start of an input, brellum-batch
# passes it over.
BOM = b"\xef\xbb\xbf"


def batch_run(input_data, sigma=None, relative=None, realisation=0, skip_lines=0, snr=None):
    """The output bytes of brellum-batch on an input that it accepts."""
    data = inflated(input_data).removeprefix(BOM)
    if data.endswith(b"\x1a"):
        data = data[:-1]
    for _ in range(skip_lines):
        # A line ends at LF, CR LF or a lone CR.
        end = LINE_END.search(data)
        data = b"" if end is None else data[end.end():]
    points = read_pairs(without_comments(data))
    if relative is not None:
        sigma = relative_sigma(points, relative)
    if snr is not None:
        sigma = snr_factor(snr) * standard_deviation([a for _, a in points])
    noise = scaled_noise(len(points), sigma, realisation_state(realisation))[2]
    return output_bytes(points, noise)


def bits_of(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def digest_of_words(words):
    """A 64-bit digest of a sequence of 64-bit words: xor, multiply by an odd
    constant, then fold the high half down so that every bit reaches later
    steps. The unit tests pin whole runs by it."""
    h = 0
    for w in words:
        h = ((h ^ w) * 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        h ^= h >> 32
    return h


def digest_of_bits(values):
    return digest_of_words(bits_of(v) for v in values)


# x86's invalid-operation NaN: sign and quiet bit set, the rest clear. The
# tool writes it for every NaN an operation yields, on every processor; the
# model's own arithmetic may run on a processor that makes another NaN.
X86_NAN = struct.unpack("<d", struct.pack("<Q", 0xFFF8000000000000))[0]


def x86_nan(x):
    return X86_NAN if x != x else x


# ---------------------------------------------------------------- writing


def format_number(x):
    """The field of one value: d.ddddddde+ddd, a '-' in front when negative."""
    bits = bits_of(x)
    negative = bits >> 63 == 1
    sign = "-" if negative else ""
    if math.isinf(x):
        return sign + "1.#INF000e+000"
    if math.isnan(x):
        if bits == 0xFFF8000000000000:
            return "-1.#IND000e+000"
        return sign + "1.#QNAN00e+000"
    if x == 0.0:
        return "0.0000000e+000"
    # First rounding: 17 significant digits, correctly rounded.
    text = "%.16e" % abs(x)
    digits = text[0] + text[2:18]
    exponent = int(text[19:])
    # Second rounding: eight digits, from the ninth digit of those 17 alone.
    leading = int(digits[:8])
    if digits[8] >= "5":
        leading += 1
        if leading == 10**8:
            leading = 10**7
            exponent += 1
    d = "%08d" % leading
    return "%s%s.%se%s%03d" % (sign, d[0], d[1:], "+" if exponent >= 0 else "-", abs(exponent))


def output_bytes(points, noise):
    lines = [
        "%s %s \r\n" % (format_number(t), format_number(x86_nan(a + e)))
        for (t, a), e in zip(points, noise)
    ]
    return "".join(lines).encode("ascii")


def run(input_data, sigma):
    """(point count, output file bytes, final noise) for one run."""
    points = read_pairs(input_data)
    noise = final_noise(len(points), sigma)
    return len(points), output_bytes(points, noise), noise


# ---------------------------------------------------------------- pins

# The runs whose final noise the unit tests pin bit for bit (noise_test.cpp):
# (generator state at the start, point count, standard deviation). From the
# tool's start state 1: small runs, the three records (1559, 11800, 41200
# points), the capacity, and counts (5, 7, 1004, 100005, 1000006) where a
# variance taken as (square sum - sum * mean) / n gives another deviation.
# From a few other states: short runs in which a square fused into its sum
# (one rounding instead of two) changes the square sum; from state 1 that
# never happens within 5,000,000 points.
PINNED_RUNS = [
    (1, 2, 0.05), (1, 5, 0.05), (1, 6, 0.05), (1, 7, -2.5), (1, 1000, 0.05), (1, 1004, 0.3),
    (1, 1559, 0.01), (1, 1559, 0.05), (1, 1559, -0.05),
    (1, 11800, 0.05), (1, 41200, 0.05), (1, 41200, 0.07),
    (1, 100005, 0.05), (1, 100005, 1e-3), (1, 1000006, 0.05),
    (1, MAX_POINTS, 0.05), (1, MAX_POINTS, 3.0e5),
    (3, 8, 0.05), (4, 19, 0.05), (14, 9, 0.05),
]


def print_pins():
    """The pinned values of the unit tests, in their layout:
    python3 tests/e2e/reference_model.py"""
    print("magnitude_table_test.cpp, digest of the bracket of every draw: 0x%016xu"
          % digest_of_words(bracket_of_draw()))
    print("noise_test.cpp, final_noise_is_pinned_bit_for_bit:")
    for state, count, sigma in PINNED_RUNS:
        mean, deviation, noise = scaled_noise(count, sigma, state)
        print("        {%2d, %7d, %-9s 0x%016xu, 0x%016xu, 0x%016xu}," % (
            state, count, repr(sigma) + ",", bits_of(mean), bits_of(deviation),
            digest_of_bits(noise)))


if __name__ == "__main__":
    print_pins()


# ---------------------------------------------------------------- the layout mode
#
# brellum-batch --noise-columns: the input with every field of a noise column
# rewritten as its noisy value, every other byte as it was. The model finds
# the fields its own way: quoted texts are masked first, then the comment
# and the separators are found in the masked line with regular expressions.

_LINE = re.compile(rb"[^\r\n]*(?:\r\n|\r|\n)?")
_QUOTED = re.compile(rb'"(?:[^"]|"")*"')
_COMMENT_START = re.compile(rb"(?:^|(?<=[ \t\v\f]))#")
_GAP_RUN = re.compile(rb"[^ \t\v\f]+")


def layout_lines(data):
    """[(start, end of its text)] of every line; a line end is LF, CR LF or
    a lone CR, and a last line may have none."""
    lines = []
    for m in _LINE.finditer(data):
        if m.start() == len(data):
            break
        # CR LF ends a line once; a lone CR is a line end of its own.
        text = m.group()
        if text.endswith(b"\r\n"):
            text = text[:-2]
        elif text.endswith((b"\r", b"\n")):
            text = text[:-1]
        lines.append((m.start(), m.start() + len(text)))
    # A byte-order mark at the very start is no part of the first line's
    # text (it is copied all the same).
    if lines and data.startswith(BOM):
        lines[0] = (len(BOM), max(lines[0][1], len(BOM)))
    return lines


def layout_fields(text, delimiter):
    """The fields of a line's text as (start, end) pairs, without padding,
    and none for a blank or comment line."""
    masked = _QUOTED.sub(lambda m: b"Q" * len(m.group()), text)
    comment = _COMMENT_START.search(masked)
    content = masked[:comment.start()] if comment else masked
    if delimiter is None:
        return [m.span() for m in _GAP_RUN.finditer(content)]
    padding = b" " if delimiter == b"\t" else b" \t"
    if content.strip(padding) == b"":
        return []
    fields = []
    start = 0
    for piece in content.split(delimiter):
        end = start + len(piece)
        s, e = start, end
        while s < e and content[s:s + 1] in padding:
            s += 1
        while e > s and content[e - 1:e] in padding:
            e -= 1
        fields.append((s, e))
        start = end + 1
    return fields


def field_name(text):
    if text.startswith(b'"'):
        closing = _QUOTED.match(text).end()
        return text[1:closing - 1].replace(b'""', b'"') + text[closing:]
    return text


def whole_number(text, decimal_comma=False):
    """The value of a field that is one whole number in the tool's syntax
    (with decimal_comma, in the syntax whose point is a comma)."""
    if decimal_comma:
        assert b"." not in text, text
        text = text.replace(b",", b".")
    value, stop = scan_number(text + b" ", 0)
    assert value is not None and stop == len(text), text
    return value


def format_digits(x, digits):
    """x with the given significant digits: its 17-digit form, correctly
    rounded, then rounded half up at digit digits + 1; the tool's layout."""
    if math.isinf(x) or math.isnan(x):
        return format_number(x)
    if x == 0.0:
        return "0" + ("." + "0" * (digits - 1) if digits > 1 else "") + "e+000"
    seventeen = decimal.Context(prec=17, rounding=decimal.ROUND_HALF_EVEN).plus(abs(decimal.Decimal(x)))
    rounded = decimal.Context(prec=digits, rounding=decimal.ROUND_HALF_UP).plus(seventeen)
    _, figures, _ = rounded.as_tuple()
    text = "".join(map(str, figures))
    text = (text + "0" * digits)[:digits]
    exponent = rounded.adjusted()
    mantissa = text[0] + ("." + text[1:] if digits > 1 else "")
    return "%s%se%s%03d" % ("-" if x < 0 else "", mantissa, "+" if exponent >= 0 else "-", abs(exponent))


def layout_run(input_data, columns, sigma=None, relative=None, realisation=0, skip_lines=0, header=False,
               delimiter=None, digits=8, header_lines=None, decimal_comma=False, keep_notation=False, snr=None,
               channel_noise=None):
    """The output bytes of brellum-batch --noise-columns on an input that it
    accepts. columns: LIST's entries, numbers (from 1) or names (bytes).
    channel_noise(j, count, sigma), where given, is the j-th column's noise
    in place of the classic noise's window."""
    input_data = inflated(input_data)
    data = input_data[:-1] if input_data.endswith(b"\x1a") else input_data
    replaced = {}  # field start -> (field end, text)
    channel_spans = layout_spans(data, columns, skip_lines, header_lines or (1 if header else 0), delimiter)
    written = Written(digits, decimal_comma, keep_notation, delimiter)
    for j, spans in enumerate(channel_spans):
        noise_of = None if channel_noise is None else (lambda count, s, j=j: channel_noise(j, count, s))
        replaced.update(noisy_texts(data, spans, sigma, relative, realisation * len(channel_spans) + j, written,
                                    snr, noise_of))
    return rewritten(input_data, replaced)


def layout_spans(data, columns, skip_lines, header_lines, delimiter):
    """(start, end) of each value of each column asked for, in LIST's
    order; the names from the first of header_lines lines that hold
    fields, the others passed over."""
    lines = layout_lines(data)[skip_lines:]
    rows = []  # (line start, fields) of the lines that hold any
    for start, end in lines:
        fields = layout_fields(data[start:end], delimiter)
        if fields:
            rows.append((start, [(start + s, start + e) for s, e in fields]))
    wanted = []
    if header_lines:
        names = [field_name(data[s:e]) for s, e in rows[0][1]]
        rows = rows[header_lines:]
        for column in columns:
            wanted.append(column - 1 if isinstance(column, int) else names.index(column))
    else:
        wanted = [column - 1 for column in columns]
    return [[fields[column] for _, fields in rows] for column in wanted]


def column_values(input_data, columns=None, skip_lines=0, header=False, delimiter=None, series=False, at2=False,
                  header_lines=None, decimal_comma=False):
    """The values of each noise column of an input brellum-batch accepts,
    as lists in LIST's order (a series or a PEER record: one list)."""
    input_data = inflated(input_data)
    data = input_data[:-1] if input_data.endswith(b"\x1a") else input_data
    if series or at2:
        channel_spans = [series_spans(data, AT2_HEADER_LINES if at2 else skip_lines, delimiter)]
    else:
        channel_spans = layout_spans(data, columns, skip_lines, header_lines or (1 if header else 0), delimiter)
    return [[whole_number(data[s:e], decimal_comma) for s, e in spans] for spans in channel_spans]


class Written:
    """How the noisy values are written: with digits significant digits, or
    (keep_notation) in the notation of the texts they replace; a comma for
    the point with decimal_comma. With keep_notation, the fields' delimiter
    (None for runs of white space) and whether they are an .AT2 record's
    fixed-width ones tell how far a text may grow."""

    def __init__(self, digits=8, decimal_comma=False, keep_notation=False, delimiter=None, at2=False):
        self.digits = digits
        self.point = b"," if decimal_comma else b"."
        self.keep_notation = keep_notation
        self.delimiter = delimiter
        self.at2 = at2


def noisy_texts(data, spans, sigma, relative, window, written, snr=None, noise_of=None):
    """{start: (end, noisy text)} of one channel whose values are the texts
    at spans, its noise from the given window (or noise_of(count, sigma)).
    With keep_notation a text takes the place of its number (see
    in_field)."""
    if not isinstance(written, Written):
        written = Written(written)
    values = [whole_number(data[s:e], written.point == b",") for s, e in spans]
    if relative is not None:
        s = 0.0
        for a in values:
            s = s + a * a
        sigma = relative * math.sqrt(s / float(len(values)))
    if snr is not None:
        sigma = snr_factor(snr) * standard_deviation(values)
    if noise_of is not None:
        noise = noise_of(len(values), sigma)
    else:
        noise = scaled_noise(len(values), sigma, realisation_state(window))[2]
    texts = {}
    for (s, e), value, n in zip(spans, values, noise):
        noisy = x86_nan(value + n)
        if not written.keep_notation:
            texts[s] = (e, format_digits(noisy, written.digits).encode("ascii").replace(b".", written.point))
            continue
        start, text = in_field(data, s, e, noisy, written)
        texts[start] = (e, text)
    return texts


# The blanks a value's text may take the place of: spaces, and tabs where
# tab is not the delimiter. A field between delimiters may begin with other
# white space, before its number's text.
_LEADING_WHITE = re.compile(rb"[ \t\n\v\f\r]*")
# The longest text a notation writes, and so the widest field a value has.
NOTATION_TEXT_LIMIT = 400


def in_field(data, s, e, x, written):
    """(start, text): the noisy value x in the notation of its number
    data[s:e], taking the place of data[start:e]. A text no longer than the
    number is padded with blanks to its width; a longer one takes the
    blanks just before the number, one kept, and past them grows only
    where nothing is moved closer: between delimiters, or at the start of
    a line of white space, never on an .AT2 record's line."""
    s = _LEADING_WHITE.match(data, s, e).end()
    blanks = b" " if written.delimiter == b"\t" else b" \t"
    room = s
    while room > 0 and data[room - 1:room] in blanks and e - room < NOTATION_TEXT_LIMIT:
        room -= 1
    text = in_notation(data[s:e], x, written.point)
    if len(text) <= e - s:
        return s, b" " * (e - s - len(text)) + text
    at_line_start = room == 0 or data[room - 1:room] in b"\r\n" or (room == len(BOM) and data.startswith(BOM))
    taken = min(len(text) - (e - s), max(s - room - 1, 0))
    assert taken == len(text) - (e - s) or (not written.at2 and (written.delimiter or at_line_start)), \
        (data[room:e], text)
    return s - taken, text


# ---------------------------------------------------------------- --keep-notation
#
# A noisy value in the notation of the text it replaces: fixed or exponent
# form, the same digits after the point, a leading zero or none, the same
# exponent letter, a sign on the exponent where it had one, at least as
# many exponent digits. The digits are rounded half up from the value's
# 17-digit form.


def _notation_pattern(point):
    return re.compile(rb"([+-]?)([0-9]*)(?:(" + re.escape(point) + rb")([0-9]*))?(?:([eE])([+-]?)([0-9]*))?$")


def in_notation(original, x, point=b"."):
    if math.isinf(x) or math.isnan(x):
        return format_number(x).encode("ascii")
    sign, integer, has_point, fraction, letter, exponent_sign, exponent_digits = \
        _notation_pattern(point).match(original).groups()
    fraction = fraction or b""
    seventeen = decimal.Context(prec=17, rounding=decimal.ROUND_HALF_EVEN).plus(abs(decimal.Decimal(x)))
    wide = decimal.Context(prec=2000)
    if not letter:
        rounded = seventeen.quantize(decimal.Decimal(1).scaleb(-len(fraction)), rounding=decimal.ROUND_HALF_UP,
                                     context=wide)
        whole, _, part = ("{:f}".format(rounded)).partition(".")
        if whole == "0" and not integer:
            whole = ""
        body = whole.encode("ascii") + (point if has_point else b"") + part.encode("ascii")
        zero = rounded == 0
    else:
        fraction_form = integer.strip(b"0") == b"" and len(fraction) > 0
        before = 0 if fraction_form else max(len(integer.lstrip(b"0")), 1)
        significant = before + len(fraction)
        if x == 0:
            figures, exponent = "0" * significant, 0
        else:
            rounded = decimal.Context(prec=significant, rounding=decimal.ROUND_HALF_UP).plus(seventeen)
            figures = ("".join(map(str, rounded.as_tuple()[1])) + "0" * significant)[:significant]
            exponent = rounded.adjusted() + 1 if fraction_form else rounded.adjusted() - (before - 1)
        mantissa = ((b"0" if integer else b"") if fraction_form else figures[:before].encode("ascii"))
        mantissa += (point if has_point else b"") + figures[before:].encode("ascii")
        exponent_text = str(abs(exponent)).zfill(max(len(exponent_digits), 1)).encode("ascii")
        body = mantissa + letter + (b"-" if exponent < 0 else b"+" if exponent_sign else b"") + exponent_text
        zero = x == 0
    if math.copysign(1.0, x) < 0 and not zero:
        return b"-" + body
    return (b"+" if sign == b"+" else b"") + body


def rewritten(input_data, replaced):
    """The input with each span of replaced given its text."""
    out = []
    at = 0
    for start in sorted(replaced):
        end, text = replaced[start]
        out.append(input_data[at:start])
        out.append(text)
        at = end
    out.append(input_data[at:])
    return b"".join(out)


# ---------------------------------------------------------------- a series
#
# brellum-batch --series and --format at2: every number of the lines read
# is a value of one series, as many to a line as it holds. The model takes
# each line's text before its comment and cuts it at the separators with
# one regular expression; a PEER record's first four lines are its header,
# and the one that holds NPTS gives the count of values, after "NPTS=" or,
# in the older layout, as the line's first number.

_NPTS_AFTER_EQUALS = re.compile(rb"NPTS[ \t]*=[ \t]*([0-9]{1,15})(?![0-9.eE])")
_NPTS_FIRST_NUMBER = re.compile(rb"[ \t]*([0-9]{1,15})(?![0-9.eE])")
AT2_HEADER_LINES = 4


# Between two values of a line: the separator with its padding.
_SERIES_CUT = {None: re.compile(rb"[ \t\v\f]+"), b",": re.compile(rb"[ \t]*,[ \t]*"),
               b";": re.compile(rb"[ \t]*;[ \t]*"), b"\t": re.compile(rb" *\t *")}
_SERIES_PADDING = {None: b" \t\v\f", b",": b" \t", b";": b" \t", b"\t": b" "}


def series_spans(data, skip_lines, delimiter):
    """(start, end) of every value of the lines after the skipped ones."""
    spans = []
    for start, end in layout_lines(data)[skip_lines:]:
        text = data[start:end]
        comment = _COMMENT_START.search(text)
        if comment:
            text = text[:comment.start()]
        padding = _SERIES_PADDING[delimiter]
        content = text.strip(padding)
        if not content:
            continue
        at = start + len(text) - len(text.lstrip(padding))
        piece = at
        for m in _SERIES_CUT[delimiter].finditer(content):
            spans.append((piece, at + m.start()))
            piece = at + m.end()
        spans.append((piece, at + len(content)))
    return spans


def at2_npts(data):
    """The count of values a PEER header gives, from the first of its lines
    that gives one: None where no header line holds NPTS, False where those
    that hold it give no count."""
    outcome = None
    for start, end in layout_lines(data)[:AT2_HEADER_LINES]:
        line = data[start:end]
        if b"NPTS" not in line:
            continue
        equals = re.search(rb"NPTS[ \t]*=", line)
        found = _NPTS_AFTER_EQUALS.search(line) if equals else _NPTS_FIRST_NUMBER.match(line)
        if found:
            return int(found.group(1))
        outcome = False
    return outcome


def series_run(input_data, sigma=None, relative=None, realisation=0, skip_lines=0, delimiter=None, digits=None,
               at2=False, decimal_comma=False, keep_notation=False, snr=None):
    """The output bytes of brellum-batch --series (--format at2 with at2) on
    an input that it accepts. An .AT2 record without digits keeps each
    value's notation."""
    keep_notation = keep_notation or (at2 and digits is None)
    digits = 8 if digits is None else digits
    input_data = inflated(input_data)
    data = input_data[:-1] if input_data.endswith(b"\x1a") else input_data
    spans = series_spans(data, AT2_HEADER_LINES if at2 else skip_lines, delimiter)
    if at2:
        assert at2_npts(data) == len(spans), (at2_npts(data), len(spans))
    written = Written(digits, decimal_comma, keep_notation, delimiter, at2)
    return rewritten(input_data, noisy_texts(data, spans, sigma, relative, realisation, written, snr))
