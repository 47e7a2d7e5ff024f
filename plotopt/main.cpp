#include "plotopt.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // plotopt's tables are large and dropped as soon as they are used,
    // and each colour's are as large as the last one's: each below 32 MiB,
    // and the room of those dropped, up to 256 MiB, is kept for the tables
    // of the next colour, whose pages are then written already, rather
    // than given back to the system and asked for again (every new page
    // costs a fault and its zeroing); a table of 32 MiB or more is mapped
    // on its own and goes back to the system when dropped.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    return zwm::plotopt_main(argc, argv);
}
