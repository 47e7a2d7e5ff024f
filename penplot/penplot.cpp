// penplot: turns a 2-D drawing into HP-GL for a pen plotter. The drawing's
// range is fitted into the plotting window at the largest scale that keeps
// its proportions; each record becomes one pen-up move or pen-down stroke,
// with a pen selection whenever a stroke needs another pen.
#include "penplot.h"

#include <string_view>

#include "drawing.h"
#include "lines.h"
#include "penplot_usage.h"  // the bytes of usage.txt
#include "plot.h"

namespace zwm {

namespace {

const Program penplot_program = {
    .name = "penplot",
    .option_letters = plot_option_letters,
    .usage = penplot_usage,
    .end = plot_end_messages,
};

// "PU %.4f,%.4f;\n" or "PD %.4f,%.4f;\n": a pen-up move (U) or a stroke
// (D) to the record's point in user units.
void put_pen_command(Output& out, char up_or_down, const CoordinateRecord& r)
{
    put_line(out, 'P', up_or_down, ' ', Fixed4{user_units * r.x}, ',', Fixed4{user_units * r.y},
             ";\n");
}

// Reads a drawing from the run's input and writes it as HP-GL.
Status plot(Run& run, const PlotSettings& settings)
{
    DrawingRange range;
    if (Status status = read_plot_range(run.in, settings, range))
        return status;
    const PlotWindow w = fit_window(settings, range);
    Input& in = run.in;
    Output& out = run.out;
    // "DF;\nIP %d,%d,%d,%d;\n"
    put(out, "DF;\nIP ");
    put_int(out, w.x1);
    put(out, ',');
    put_int(out, w.y1);
    put(out, ',');
    put_int(out, w.x2);
    put(out, ',');
    put_int(out, w.y2);
    // ";\nSC %.4f,%.4f,%.4f,%.4f;\n"
    put(out, ";\nSC ");
    put_fixed4(out, user_units * range.x_min);
    put(out, ',');
    put_fixed4(out, user_units * range.x_max);
    put(out, ',');
    put_fixed4(out, user_units * range.y_min);
    put(out, ',');
    put_fixed4(out, user_units * range.y_max);
    put(out, ";\n");

    if (!read_comment_lines(in, [&in] { copy_line(in, nullptr); }))
        return fail_system("Bad input");

    // Moves never select a pen; a draw selects one only when it needs another.
    int pen = 0;
    CoordinateRecord r;
    while (read_coordinate_record(in, r)) {
        if (r.colour == 0) {
            put_pen_command(out, 'U', r);
            continue;
        }
        int wanted = pen_of(settings, r.colour);
        if (wanted != pen) {
            put(out, "SP ");  // "SP %d;\n"
            put_int(out, wanted);
            put(out, ";\n");
            pen = wanted;
        }
        put_pen_command(out, 'D', r);
    }
    put(out, "PU;SP;");
    return end_run(run);
}

}  // namespace

int penplot_main(int argc, char** argv, const Streams& streams)
{
    return run_program(penplot_program, argc, argv, streams, set_plot_option, plot);
}

}  // namespace zwm
