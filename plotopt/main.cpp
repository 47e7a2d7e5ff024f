#include <cstdint>
#include <cstdlib>
#include <new>

#include "plotopt.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

// plotopt's tables for a large drawing are hundreds of MiB, read in no
// order: the order's neighbours in the plane lie anywhere in them. In
// pages of 4 KiB nearly every such read also misses the processor's table
// of pages; each table of 4 MiB or more is therefore asked for in the
// system's huge pages where it has them (on Linux, transparent huge pages
// on request: about a tenth less time on 4 million random records). It is
// advice only: where it is refused, the table is in small pages as before.
void* operator new(std::size_t size)
{
    for (;;) {
        if (void* table = std::malloc(size == 0 ? 1 : size)) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
            if (size >= (std::size_t{4} << 20)) {
                const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
                const auto at = reinterpret_cast<uintptr_t>(table);
                const uintptr_t from = (at + page - 1) / page * page;
                const uintptr_t to = (at + size) / page * page;
                static_cast<void>(madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE));
            }
#endif
            return table;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* table) noexcept { std::free(table); }
void operator delete[](void* table) noexcept { std::free(table); }
void operator delete(void* table, std::size_t) noexcept { std::free(table); }
void operator delete[](void* table, std::size_t) noexcept { std::free(table); }
// The forms that return no table rather than throw (the library's
// temporary buffers take them) come from the same place, so that every
// table is given back as it was had, whatever form asked for it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& no_throw) noexcept
{
    return operator new(size, no_throw);
}
void operator delete(void* table, const std::nothrow_t&) noexcept { std::free(table); }
void operator delete[](void* table, const std::nothrow_t&) noexcept { std::free(table); }

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // plotopt's tables are large and dropped as soon as they are used:
    // each of a megabyte or more is mapped on its own and goes back to the
    // system when dropped, not kept for the tables after it.
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
#endif
    return zwm::plotopt_main(argc, argv);
}
