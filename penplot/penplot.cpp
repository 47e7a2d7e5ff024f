// penplot: turns a 2-D drawing into HP-GL for a pen plotter. The drawing's
// range is fitted into the plotting window at the largest scale that keeps
// its proportions; each record becomes one pen-up move or pen-down stroke,
// with a pen selection whenever a stroke needs another pen.
#include "penplot.h"

#include <cstdio>

#include "drawing.h"
#include "lines.h"
#include "penplot_usage.h"  // the bytes of usage.txt
#include "plot.h"

namespace zwm {

namespace {

// The frame's view of penplot: name, option letters, usage text (usage.txt),
// input mode, and the end-of-run messages for a read error, the end of the
// input and a write error.
const Program penplot_program = {"penplot",
                                 plot_option_letters,
                                 penplot_usage,
                                 "rt",
                                 {"Error on input", nullptr, "Error on output"}};

// Reads a drawing from the run's input and writes it as HP-GL.
int plot(Run& run, const PlotSettings& settings)
{
    std::FILE* in = run.in;
    std::FILE* out = run.out;

    PlotRange range;
    if (int status = read_plot_range(in, settings, range))
        return status;
    const PlotWindow w = fit_window(settings, range);
    std::fprintf(out, "DF;\nIP %d,%d,%d,%d;\n", w.x1, w.y1, w.x2, w.y2);
    std::fprintf(out, "SC %.4f,%.4f,%.4f,%.4f;\n", user_units * range.x_min,
                 user_units * range.x_max, user_units * range.y_min, user_units * range.y_max);

    if (!read_comment_lines(in, [in] { copy_line(in, nullptr); }))
        return fail_system("Bad input");

    // Moves never select a pen; a draw selects one only when it needs another.
    int pen = 0;
    CoordinateRecord r;
    while (read_coordinate_record(in, r)) {
        if (r.colour == 0) {
            std::fprintf(out, "PU %.4f,%.4f;\n", user_units * r.x, user_units * r.y);
            continue;
        }
        int wanted = pen_of(settings, r.colour);
        if (wanted != pen) {
            std::fprintf(out, "SP %d;\n", wanted);
            pen = wanted;
        }
        std::fprintf(out, "PD %.4f,%.4f;\n", user_units * r.x, user_units * r.y);
    }
    std::fputs("PU;SP;", out);
    return end_run(run);
}

}  // namespace

int penplot_main(int argc, char** argv, const Streams& streams)
{
    return run_program(penplot_program, argc, argv, streams, set_plot_option, plot);
}

}  // namespace zwm
