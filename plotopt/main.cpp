#include "plotopt.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // plotopt's tables are large and dropped as soon as they are used:
    // each of 16 MiB or more is mapped on its own and goes back to the
    // system when dropped; smaller ones are kept for the tables after them.
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
#endif
    return zwm::plotopt_main(argc, argv);
}
