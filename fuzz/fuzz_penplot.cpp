/*
 * Hands each libFuzzer input to penplot_main as one in-process run.
 */
#include "penplot.h"

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return zwm::fuzz_run(zwm::penplot_main, "penplot", data, size);
}
