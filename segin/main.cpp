/*
 * Forwards the arguments unchanged to segin_main and exits with its result.
 */
#include "segin.h"

int main(int argc, char** argv) { return zwm::segin_main(argc, argv); }
