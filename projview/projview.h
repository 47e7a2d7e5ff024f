#pragma once

#include "frame.h"

namespace zwm {

extern const Program projview_program;

struct View {
    double latitude = 0;   // degrees
    double longitude = 0;  // degrees
    double distance = -3;  // model units; negative: relative to the model's size; 0: orthographic
};

// Sets the view from one option letter of the command line.
void set_view_option(View& view, int letter, const char* value);

// Reads a model from the run's input and writes its drawing for the view.
int project_model(Run& run, const View& view);

// The whole program: command line, streams, projection; the exit status.
int projview_main(int argc, char** argv, const Streams& streams = {});

}  // namespace zwm
