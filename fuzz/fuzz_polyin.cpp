/*
 * Hands each libFuzzer input to polyin_main as one in-process run.
 */
#include "polyin.h"

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return zwm::fuzz_run(zwm::polyin_main, "polyin", data, size);
}
