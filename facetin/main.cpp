/*
 * Runs facetin_main with default streams and returns its exit status.
 */
#include "facetin.h"

int main(int argc, char** argv) { return zwm::facetin_main(argc, argv); }
