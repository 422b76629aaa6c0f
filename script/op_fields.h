// Access to the op field that a slot of the table of kinds names.
#ifndef TARVIX_SCRIPT_OP_FIELDS_H
#define TARVIX_SCRIPT_OP_FIELDS_H

#include <cstdint>

#include "TarvixScript.h"
#include "op_kinds.h"

namespace tarvix {

// The argument slot that `slot` names; null for the device and the text.
inline CTarvixScript::arg* ArgumentSlot(CTarvixScript::op& o, Slot slot) {
    switch (slot) {
    case Slot::arg1:
        return &o.arg1;
    case Slot::arg2:
        return &o.arg2;
    case Slot::arg3:
        return &o.arg3;
    case Slot::arg4:
        return &o.arg4;
    default:
        return nullptr;
    }
}

inline const CTarvixScript::arg* ArgumentSlot(const CTarvixScript::op& o, Slot slot) {
    return ArgumentSlot(const_cast<CTarvixScript::op&>(o), slot);
}

inline void StoreWhole(CTarvixScript::op& o, Slot slot, std::int32_t value) {
    if (slot == Slot::device)
        o.device = value;
    else if (CTarvixScript::arg* a = ArgumentSlot(o, slot))
        a->i = value;
}

inline void StoreReal(CTarvixScript::op& o, Slot slot, double value) {
    if (CTarvixScript::arg* a = ArgumentSlot(o, slot)) a->d = value;
}

inline std::int32_t LoadWhole(const CTarvixScript::op& o, Slot slot) {
    if (slot == Slot::device) return o.device;
    const CTarvixScript::arg* a = ArgumentSlot(o, slot);
    return a != nullptr ? a->i : 0;
}

inline double LoadReal(const CTarvixScript::op& o, Slot slot) {
    const CTarvixScript::arg* a = ArgumentSlot(o, slot);
    return a != nullptr ? a->d : 0.0;
}

} // namespace tarvix

#endif
