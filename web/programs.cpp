// The programs of the page: solidview, svgplot and penplot, each run
// through its own entry over streams the page holds. The page keeps the
// input's bytes and takes the output's as they are written (worker.js),
// so that a mesh is never copied whole into the module's memory; standard
// error reaches the page byte for byte (streams.js).
#include <emscripten.h>

#include <cerrno>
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
EM_JS(size_t, page_read, (char* buffer, size_t size),
      { return Module.pageRead(buffer >>> 0, size >>> 0); });
EM_JS(void, page_write, (const char* bytes, size_t size),
      { Module.pageWrite(bytes >>> 0, size >>> 0); });

ssize_t read_page(void*, char* buffer, size_t size)
{
    return static_cast<ssize_t>(page_read(buffer, size));
}

ssize_t write_page(void*, const char* bytes, size_t size)
{
    page_write(bytes, size);
    return static_cast<ssize_t>(size);
}

// The one file a run may name: the mesh the page holds, under its name,
// or the reason the page could not have it (errno's value).
const char* file_name = "";
int file_error = 0;

// Why the page has no file: 1 there is none at its address, 2 it could
// not be read.
int file_error_of(int why) { return why == 1 ? ENOENT : why == 2 ? EACCES : 0; }

bool open_file(const char* name, zwm::Source& source)
{
    if (std::strcmp(name, file_name) != 0 || file_error != 0) {
        errno = std::strcmp(name, file_name) != 0 ? ENOENT : file_error;
        return false;
    }
    source = zwm::Source{-1, read_page, nullptr};
    return true;
}

bool no_output_file(const char*, zwm::Sink&)
{
    errno = EACCES;
    return false;
}

bool is_file(const char* name) { return std::strcmp(name, file_name) == 0; }

bool no_terminal(const zwm::Source&) { return false; }

}  // namespace

// Runs a program (0 solidview, 1 svgplot, 2 penplot) with the `count`
// words at `words`, each ended by a NUL, the first the program's name;
// returns its exit status. The page's input is the file `name` where the
// words name it, and the standard input otherwise; `missing` says why the
// page has no such file (file_error_of). The output is the standard output.
extern "C" EMSCRIPTEN_KEEPALIVE int run_program(int program, const char* words, int count,
                                                const char* name, int missing)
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
    file_name = name;
    file_error = file_error_of(missing);
    zwm::Streams streams;
    streams.standard_input = zwm::Source{-1, read_page, nullptr};
    streams.standard_output = zwm::Sink{-1, write_page, nullptr, zwm::output_gather};
    streams.open_input = open_file;
    streams.open_output = no_output_file;
    streams.exists = is_file;
    streams.terminal = no_terminal;
    return entries[program](count, argv.data(), streams);
}
