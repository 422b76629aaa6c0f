// Op lines: "name=value", where the kind's entry in the table of kinds says which parts of the
// value fill which fields of the op.
#include <cstring>

#include "../frame/text.h"
#include "evaluate.h"
#include "op_fields.h"
#include "op_kinds.h"

namespace tarvix {

namespace {

using op = CTarvixScript::op;
using variable = CTarvixScript::variable;

// A parameter name runs from after one opening quote up to the first comma or quote.
char* ReadName(char* part) {
    if (*part == '"') ++part;
    part[std::strcspn(part, ",\"")] = '\0';
    return part;
}

void FillField(op& o, const FieldSpec& field, char* part, const variable* variables) {
    switch (field.form) {
    case Form::whole:
        StoreWhole(o, field.slot, ReadWhole(part));
        break;
    case Form::real:
        StoreReal(o, field.slot, ReadReal(part));
        break;
    case Form::expression:
        StoreReal(o, field.slot, Evaluate(part, std::strlen(part), variables));
        break;
    case Form::text:
        ReplaceText(o.text, Unquote(part));
        break;
    case Form::name:
        ReplaceText(o.text, ReadName(part));
        break;
    }
}

} // namespace

} // namespace tarvix

bool CTarvixScript::AddOpFromString(char* line, variable* variables) {
    if (line == nullptr || *line == '\0') return false;
    char* key;
    char* value;
    tarvix::SplitEntry(line, key, value);
    tarvix::LowerAscii(key);
    const tarvix::KindSpec* kind = tarvix::FindKindByName(key);
    if (kind == nullptr) return true;
    if (kind->field_count == 0) {
        AddOp()->kind = kind->code;
        return true;
    }
    if (value == nullptr) return true;

    // Every part is located before any is read: reading a text or a name writes into the value.
    char* parts[4] = {value};
    std::uint8_t present = 1;
    for (; present < kind->field_count; ++present) {
        parts[present] = const_cast<char*>(tarvix::AfterComma(value, present));
        if (parts[present] == nullptr) break;
    }
    if (present < kind->required) return true;

    op* o = AddOp();
    o->kind = kind->code;
    for (std::uint8_t i = 0; i < present; ++i)
        tarvix::FillField(*o, kind->fields[i], parts[i], variables);
    return true;
}
