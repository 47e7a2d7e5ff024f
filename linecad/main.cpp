/*
 * Runs linecad_main with default streams and returns its exit status.
 */
#include "linecad.h"

int main(int argc, char** argv) { return zwm::linecad_main(argc, argv); }
