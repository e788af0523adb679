// The perspective division out of line, and the reciprocal table's entries for inspection.
#include "core/cpu/gte/gte_divide.h"
#include "core/cpu/gte/gte_state.h"

namespace Corvane::GTE {

uint8_t gte_div_table_entry(unsigned index) {
    return index <= 256 ? kGteDivTable[index] : 0;
}

uint32_t gte_divide(uint16_t h, uint16_t sz3, bool* overflow) {
    return divide_h_by_sz3(h, sz3, overflow);
}

} // namespace Corvane::GTE
