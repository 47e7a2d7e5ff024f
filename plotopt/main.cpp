#include "plotopt.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // plotopt's tables are large and dropped as soon as they are used:
    // each of a megabyte or more is mapped on its own and goes back to the
    // system when dropped, not kept for the tables after it.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    return zwm::plotopt_main(argc, argv);
}
