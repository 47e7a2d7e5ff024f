// The one block of memory a program's table may take, and the capacity rule
// of the importers' in-memory tables of 16-bit values: the bytes still free
// for allocation, less a reserve of 999 that stays free, at most one block,
// halved to a count of entries (at most 32760).
#pragma once

#include <cstdint>
#include <vector>

namespace zwm {

// The largest table a program holds: one block of 65520 bytes, 16 short of
// 64 KiB (projview's point table, the importers' tables).
constexpr uint32_t block_most = 0xFFF0;

// The free-memory figure where the platform reports none: the rule then
// gives its cap.
constexpr uint32_t no_free_memory_figure = UINT32_MAX;

// The bytes still free for allocation, as the platform reports them.
uint32_t free_memory();

// Entries in a table sized from `free_bytes`. Below the reserve the
// subtraction wraps round to a huge figure, so the cap is asked for.
uint32_t table_capacity(uint32_t free_bytes);

// Allocates the table as one block of two bytes an entry, all entries 0.
// False when the block cannot be had from `free_bytes`.
bool allocate_table(uint32_t free_bytes, std::vector<int16_t>& table);

}  // namespace zwm
