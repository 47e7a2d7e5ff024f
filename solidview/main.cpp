/*
 * Hands the command line unchanged to zwm::solidview_main, whose result becomes the exit status.
 */
#include "solidview.h"

int main(int argc, char** argv) { return zwm::solidview_main(argc, argv); }
