/*
 * Process entry: projview_main's result becomes the exit status, with default streams.
 */
#include "projview.h"

int main(int argc, char** argv) { return zwm::projview_main(argc, argv); }
