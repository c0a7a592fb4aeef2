/*
 * Works out a dragged window's position from the start values each time, not from the last
 * position, so rounding errors don't add up.
 */
#include "bar/drag_state.hpp"

#include "bar/numbers.hpp"

namespace tovalo {

framework::PhysicalPosition drag_target(const DragStart& start,
                                        const framework::CursorPosition& cursor) {
  const int32_t dx = to_i32_position(rounded(cursor.x - start.cursor.x));
  const int32_t dy = to_i32_position(rounded(cursor.y - start.cursor.y));
  return {wrap_add(start.window_pos.x, dx), wrap_add(start.window_pos.y, dy)};
}

}  // namespace tovalo
