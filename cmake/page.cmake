# SPDX-License-Identifier: MIT
# The page, brellum.html: brellum-batch's engine in WebAssembly, with
# emscripten (Debian's emscripten), run in a Web Worker, and the page around
# it with uPlot, all in one file that needs nothing else. Included by the
# top-level CMakeLists.txt when it is configured with emscripten's
# toolchain (the preset "page"); nothing else is built then.
#
#   cmake --preset page && cmake --build --preset page    # build/page/brellum.html
#
# uPlot comes from npm, at the version package-lock.json pins: `npm ci` in
# the source folder puts it in node_modules/uplot, where BRELLUM_UPLOT_DIR
# looks by default.

set(BRELLUM_UPLOT_DIR ${PROJECT_SOURCE_DIR}/node_modules/uplot CACHE PATH
    "uPlot's npm package (package-lock.json's version), whose dist/ and LICENSE the page inlines")
if(NOT EXISTS ${BRELLUM_UPLOT_DIR}/dist/uPlot.iife.min.js)
  message(FATAL_ERROR "The page needs uPlot in ${BRELLUM_UPLOT_DIR}: run `npm ci` in ${PROJECT_SOURCE_DIR} "
                      "(it installs the versions package-lock.json pins), or give -DBRELLUM_UPLOT_DIR=")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The engine: libbrellum's record calls over the common sources, and
# brellum-batch's command-line reader with its messages, for the options.
# No zlib: the worker inflates a compressed record in the browser, and
# web/gzip_refused.cpp stands in for src/gzip_stream.cpp. No threads (no
# -pthread): src/platform_posix.cpp's side thread cannot start there, so
# seeded noise is drawn in one piece, to the same values.
add_executable(brellum_engine
  ${BRELLUM_COMMON_SOURCES}
  ${PROJECT_SOURCE_DIR}/src/libbrellum.cpp
  ${PROJECT_SOURCE_DIR}/src/libbrellum_records.cpp
  ${PROJECT_SOURCE_DIR}/src/batch_options.cpp
  ${PROJECT_SOURCE_DIR}/src/batch_messages.cpp
  ${PROJECT_SOURCE_DIR}/src/batch_spelling.cpp
  ${PROJECT_SOURCE_DIR}/web/gzip_refused.cpp
  ${PROJECT_SOURCE_DIR}/web/engine_bridge.cpp)
target_include_directories(brellum_engine PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(brellum_engine PRIVATE BRELLUM_BUILDING_LIBRARY BRELLUM_VERSION="${PROJECT_VERSION}")
# A module the worker starts itself, from the WebAssembly's bytes it is
# given: no file is fetched, nothing is evaluated from text, and memory
# grows to what a 5,000,000-point record and its copy need.
set(brellum_engine_exports
  _malloc _free _page_run_start _page_run_messages _page_run_read_record _page_run_rewrite _page_run_read_copy
  _page_run_sigma _page_run_copy _page_run_copy_length _page_run_values _page_run_times _page_run_count
  _page_run_channels _page_run_labels _page_run_report_message _page_run_report_place _page_run_warning_count
  _page_run_warning _page_run_end)
list(JOIN brellum_engine_exports "," brellum_engine_exports)
target_link_options(brellum_engine PRIVATE
  -sMODULARIZE=1 -sEXPORT_NAME=brellum_engine -sENVIRONMENT=worker -sFILESYSTEM=0 -sDYNAMIC_EXECUTION=0
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 -sMAXIMUM_MEMORY=4294967296
  -sEXPORTED_FUNCTIONS=[${brellum_engine_exports}] -sEXPORTED_RUNTIME_METHODS=[UTF8ToString]
  -sINCOMING_MODULE_JS_API=[wasmBinary,print,printErr,on_copy_progress]
  -sASSERTIONS=0)
set_target_properties(brellum_engine PROPERTIES SUFFIX .js)
# em++'s link runs Node with Debian's acorn (node-acorn, in /usr/share/nodejs):
# Debian's Node looks there by itself, a Node from elsewhere only when told.
set_property(TARGET brellum_engine PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs")

# The page: web/brellum.html with its style, its scripts, the worker with
# the engine, and uPlot put in its place (web/assemble.py).
set(brellum_page_sources
  ${PROJECT_SOURCE_DIR}/web/brellum.html ${PROJECT_SOURCE_DIR}/web/page.css ${PROJECT_SOURCE_DIR}/web/options.js
  ${PROJECT_SOURCE_DIR}/web/plots.js ${PROJECT_SOURCE_DIR}/web/page.js ${PROJECT_SOURCE_DIR}/web/worker.js
  ${PROJECT_SOURCE_DIR}/web/assemble.py ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/packaging/third-party-notices.txt)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/brellum.html
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/web/assemble.py
          --web ${PROJECT_SOURCE_DIR}/web --uplot ${BRELLUM_UPLOT_DIR}
          --engine $<TARGET_FILE:brellum_engine> --version ${PROJECT_VERSION}
          --output ${PROJECT_BINARY_DIR}/brellum.html
  DEPENDS brellum_engine ${brellum_page_sources} ${BRELLUM_UPLOT_DIR}/dist/uPlot.iife.min.js
          ${BRELLUM_UPLOT_DIR}/dist/uPlot.min.css
  VERBATIM)
add_custom_target(brellum_page ALL DEPENDS ${PROJECT_BINARY_DIR}/brellum.html)
