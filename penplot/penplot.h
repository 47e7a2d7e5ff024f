#pragma once

#include <cstdint>

#include "frame.h"

namespace zwm {

extern const Program penplot_program;

struct PlotSettings {
    int16_t centre_x = 5450;
    int16_t centre_y = 3825;
    int16_t half_width = 5000;
    int16_t half_height = 3600;
    bool fit_square = false;  // plot the square (-1,-1)..(1,1), not the drawing's range
    int16_t pens[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7};  // pen of colour 1..15
};

// Sets one option letter of the command line.
void set_plot_option(PlotSettings& settings, int letter, const char* value);

// Reads a drawing from the run's input and writes it as HP-GL.
int plot(Run& run, const PlotSettings& settings);

// The whole program: command line, streams, plot; the exit status.
int penplot_main(int argc, char** argv, const Streams& streams = {});

}  // namespace zwm
