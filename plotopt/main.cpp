#include "plotopt.h"

int main(int argc, char** argv) { return zwm::plotopt_main(argc, argv); }
