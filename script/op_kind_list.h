// Every kind of CTarvixScript::op_kind, in the order of the rows of each table of kinds: the
// library's (op_kinds.cpp) and the planner's effects (planner/op_effects.cpp). Each table checks
// at compile time that its rows are these kinds in this order, and op_kinds.cpp switches over
// the list with a missing enumerator made an error, so a kind added to the enum fails the build
// until it is listed here and has its row in every table.
#ifndef TARVIX_SCRIPT_OP_KIND_LIST_H
#define TARVIX_SCRIPT_OP_KIND_LIST_H

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "TarvixScript.h"

#define TARVIX_OP_KINDS(X)                                                                         \
    X(op_h_angle)                                                                                  \
    X(op_v_angle)                                                                                  \
    X(op_wait)                                                                                     \
    X(op_wait_recover)                                                                             \
    X(op_preshoot)                                                                                 \
    X(op_shoot)                                                                                    \
    X(op_release)                                                                                  \
    X(op_message)                                                                                  \
    X(op_break)                                                                                    \
    X(op_save_state)                                                                               \
    X(op_load_state)                                                                               \
    X(op_zoom_angle)                                                                               \
    X(op_exit)                                                                                     \
    X(op_aperture)                                                                                 \
    X(op_focus_pos)                                                                                \
    X(op_h_speed)                                                                                  \
    X(op_v_speed)                                                                                  \
    X(op_sync_preshoot)                                                                            \
    X(op_sync_shoot)                                                                               \
    X(op_sync_h_angle)                                                                             \
    X(op_sync_v_angle)                                                                             \
    X(op_sync_zoom_angle)                                                                          \
    X(op_sync_drive_angle)                                                                         \
    X(op_sync_out_h)                                                                               \
    X(op_sync_out_v)                                                                               \
    X(op_sync_out_zoom)                                                                            \
    X(op_sync_out_drive)                                                                           \
    X(op_sync_quickshot)                                                                           \
    X(op_sync_twister)                                                                             \
    X(op_sync_quickcolumn)                                                                         \
    X(op_drive_angle)                                                                              \
    X(op_set_int)                                                                                  \
    X(op_set_real)                                                                                 \
    X(op_push)                                                                                     \
    X(op_pop)                                                                                      \
    X(op_laserscan)                                                                                \
    X(op_wait_exposure)                                                                            \
    X(op_raw_cmd)

namespace tarvix {

#define TARVIX_OP_KIND_CODE(kind) CTarvixScript::kind,
inline constexpr std::uint32_t kOpKindOrder[] = {TARVIX_OP_KINDS(TARVIX_OP_KIND_CODE)};
#undef TARVIX_OP_KIND_CODE

// Whether `rows` are one row per kind in the list's order; `code` gives a row's kind.
template <class Row, std::size_t N, class Code>
constexpr bool RowsFollowKindOrder(const Row (&rows)[N], Code code) {
    if (N != std::size(kOpKindOrder)) return false;
    for (std::size_t i = 0; i < N; ++i)
        if (code(rows[i]) != kOpKindOrder[i]) return false;
    return true;
}

} // namespace tarvix

#endif
