/*
 * Hands each libFuzzer input to segin_main as one in-process run.
 */
#include "segin.h"

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return zwm::fuzz_run(zwm::segin_main, "segin", data, size);
}
