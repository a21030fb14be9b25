#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes brellum.html, the one file of the page: web/brellum.html with its
places filled.

  @STYLE@    web/page.css and uPlot's style
  @SCRIPT@   uPlot, web/options.js, web/plots.js, web/page.js
  @WORKER@   the engine's module, its WebAssembly in base64, web/worker.js
  @CSP@      the Content-Security-Policy: no network origin at all; the page's
             own style and script by their sha256, the worker from a blob:,
             WebAssembly compiled from bytes
  @VERSION@, @LICENSE@ (brellum's), @NOTICES@ (the code of other projects
             in the page: packaging/third-party-notices.txt)

The same inputs give the same bytes."""

import argparse
import base64
import hashlib
import html
import pathlib
import re
import sys


def read_text(path):
    return pathlib.Path(path).read_text(encoding="utf-8")


def sha256_source(text):
    digest = hashlib.sha256(text.encode("utf-8")).digest()
    return "'sha256-" + base64.b64encode(digest).decode("ascii") + "'"


def inline(text, where):
    """Text that can stand inside an element of the page: nothing in it may
    end the element early."""
    if re.search(r"</(script|style)", text, re.IGNORECASE):
        sys.exit(f"assemble.py: {where} holds a closing tag that would end its element early")
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--web", required=True, help="the page's sources (web/)")
    parser.add_argument("--uplot", required=True, help="uPlot's npm package folder")
    parser.add_argument("--engine", required=True, help="the engine's module (its .wasm beside it)")
    parser.add_argument("--version", required=True)
    parser.add_argument("--output", required=True)
    arguments = parser.parse_args()

    web = pathlib.Path(arguments.web)
    root = web.parent
    uplot = pathlib.Path(arguments.uplot)
    engine = pathlib.Path(arguments.engine)
    wasm = engine.with_suffix(".wasm").read_bytes()

    style = inline(read_text(web / "page.css") + "\n" + read_text(uplot / "dist" / "uPlot.min.css"), "the style")
    script = inline("\n".join(read_text(path) for path in
                              [uplot / "dist" / "uPlot.iife.min.js", web / "options.js", web / "plots.js",
                               web / "page.js"]), "the script")
    worker = inline("\n".join([read_text(engine),
                               "const engine_wasm_base64 = '" + base64.b64encode(wasm).decode("ascii") + "';",
                               read_text(web / "worker.js")]), "the worker")
    # Nothing may be fetched or connected to; the worker is made from a
    # blob: of its text, and compiles the WebAssembly it holds. The icon is
    # an empty data: one, so that no browser asks a server for one.
    policy = "; ".join([
        "default-src 'none'",
        "script-src " + sha256_source(script) + " 'wasm-unsafe-eval'",
        "worker-src blob:",
        "style-src " + sha256_source(style),
        "img-src data:",
        "base-uri 'none'",
        "form-action 'none'",
    ])
    notices = read_text(root / "packaging" / "third-party-notices.txt")
    page = read_text(web / "brellum.html")
    filled = {
        "@CSP@": policy,
        "@VERSION@": arguments.version,
        "@LICENSE@": html.escape(read_text(root / "LICENSE")),
        "@NOTICES@": html.escape(notices),
        "@STYLE@": style,
        "@WORKER@": worker,
        "@SCRIPT@": script,
    }
    for place, text in filled.items():
        if page.count(place) != 1:
            sys.exit(f"assemble.py: web/brellum.html holds {place} {page.count(place)} times, not once")
        before, after = page.split(place)
        page = before + text + after
    pathlib.Path(arguments.output).write_text(page, encoding="utf-8", newline="\n")


if __name__ == "__main__":
    main()
