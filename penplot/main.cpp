/*
 * Runs penplot_main with default streams and returns its exit status.
 */
#include "penplot.h"

int main(int argc, char** argv) { return zwm::penplot_main(argc, argv); }
