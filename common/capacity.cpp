#include "capacity.h"

#include <new>

namespace zwm {

uint32_t free_memory()
{
    // This platform has no figure of memory still free for allocation, and
    // memory is ample for the largest table.
    return no_free_memory_figure;
}

uint32_t table_capacity(uint32_t free_bytes)
{
    uint32_t usable = free_bytes - 999u;
    if (usable > block_most)
        usable = block_most;
    return usable / 2;
}

bool allocate_table(uint32_t free_bytes, std::vector<int16_t>& table)
{
    uint32_t entries = table_capacity(free_bytes);
    if (2ull * entries > free_bytes)
        return false;
    try {
        table.assign(entries, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace zwm
