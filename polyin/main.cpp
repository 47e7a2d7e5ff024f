/*
 * Hands the command line to polyin_main, leaving its streams at their default.
 */
#include "polyin.h"

int main(int argc, char** argv) { return zwm::polyin_main(argc, argv); }
