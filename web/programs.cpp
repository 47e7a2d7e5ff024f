// The programs of the page: solidview, svgplot and penplot, each run
// through its own entry over streams the page holds. The page keeps the
// input's bytes and takes the output's as they are written (page.js), so
// that a mesh is never copied whole into the module's memory, and
// standard error reaches the page byte for byte, as a terminal shows it.
#include <emscripten.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame.h"
#include "penplot.h"
#include "solidview.h"
#include "svgplot.h"

namespace {

// The page's side of the streams: the next bytes of the input it holds (0
// at its end), and bytes written to the output.
EM_JS(size_t, page_read, (char* buffer, size_t size), { return Module.pageRead(buffer >>> 0, size >>> 0); });
EM_JS(void, page_write, (const char* bytes, size_t size), { Module.pageWrite(bytes >>> 0, size >>> 0); });

ssize_t read_page(void*, char* buffer, size_t size)
{
    return static_cast<ssize_t>(page_read(buffer, size));
}

ssize_t write_page(void*, const char* bytes, size_t size)
{
    page_write(bytes, size);
    return static_cast<ssize_t>(size);
}

bool no_file(const char*, zwm::Source&) { return false; }
bool no_file(const char*, zwm::Sink&) { return false; }

}  // namespace

// Runs a program (0 solidview, 1 svgplot, 2 penplot) with the `count`
// words at `words`, each ended by a NUL, the first the program's name;
// returns its exit status. Its standard input and output are the page's;
// no file is opened by name.
extern "C" EMSCRIPTEN_KEEPALIVE int run_program(int program, const char* words, int count)
{
    static constexpr zwm::Entry entries[] = {zwm::solidview_main, zwm::svgplot_main,
                                             zwm::penplot_main};
    if (program < 0 || program > 2)
        return 1;
    std::vector<std::string> texts;
    for (int k = 0; k < count; ++k) {
        texts.emplace_back(words);
        words += texts.back().size() + 1;
    }
    std::vector<char*> argv = zwm::argument_vector(texts);
    zwm::Streams streams;
    streams.standard_input = zwm::Source{-1, read_page, nullptr};
    streams.standard_output = zwm::Sink{-1, write_page, nullptr, zwm::output_gather};
    streams.open_input = no_file;
    streams.open_output = no_file;
    return entries[program](count, argv.data(), streams);
}
