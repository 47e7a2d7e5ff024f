/*
 * Passes the command line to svgplot_main, whose result becomes the exit status.
 */
#include "svgplot.h"

int main(int argc, char** argv) { return zwm::svgplot_main(argc, argv); }
