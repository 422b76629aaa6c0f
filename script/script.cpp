// The script container: a singly linked list of ops that the script owns.
#include "TarvixScript.h"

#include "../frame/text.h"

namespace {

using op = CTarvixScript::op;

void ReleaseList(op* o) {
    while (o != nullptr) {
        op* next = o->next;
        delete[] o->text;
        delete o;
        o = next;
    }
}

} // namespace

CTarvixScript::CTarvixScript() : first(nullptr), last(nullptr), modified(true) {}

CTarvixScript::CTarvixScript(const CTarvixScript& other)
    : first(nullptr), last(nullptr), modified(other.modified) {
    try {
        for (const op* from = other.first; from != nullptr; from = from->next) {
            // The text is copied before the op is linked, so a failing copy leaves a valid list.
            char* text = tarvix::DuplicateText(from->text);
            op* to;
            try {
                to = AddOp();
            } catch (...) {
                delete[] text;
                throw;
            }
            *to = *from;
            to->text = text;
            to->next = nullptr;
        }
    } catch (...) {
        ReleaseList(first);
        throw;
    }
    modified = other.modified;
}

CTarvixScript& CTarvixScript::operator=(const CTarvixScript& other) {
    if (this == &other) return *this;
    CTarvixScript copy(other); // copy first, so a failure leaves this script as it was
    ReleaseList(first);
    first = copy.first;
    last = copy.last;
    modified = copy.modified;
    copy.first = copy.last = nullptr;
    return *this;
}

CTarvixScript::~CTarvixScript() {
    ReleaseList(first);
}

CTarvixScript::op* CTarvixScript::AddOp() {
    op* o = new op{};
    if (last == nullptr)
        first = o;
    else
        last->next = o;
    last = o;
    modified = true;
    return o;
}

CTarvixScript::op* CTarvixScript::GetOp(std::uint32_t index) {
    op* o = first;
    for (; o != nullptr && index > 0; --index) o = o->next;
    return o;
}

std::uint32_t CTarvixScript::GetOpCnt() {
    std::uint32_t n = 0;
    for (const op* o = first; o != nullptr; o = o->next) ++n;
    return n;
}

void CTarvixScript::ClearOps() {
    op* detached = first;
    first = last = nullptr;
    ReleaseList(detached);
    modified = true;
}

void CTarvixScript::SetOpMsg(op* o, char* text) {
    if (o == nullptr) return;
    tarvix::ReplaceText(o->text, text);
}
