// The lens record and its zoom drive's marker list: lifecycle and list operations.
#include "TarvixLens.h"

#include "../frame/text.h"

namespace {

using marker = CTarvixLens::ZoomDrive::marker;

void ReleaseMarkers(marker*& head) {
    while (head != nullptr) {
        marker* next = head->next;
        delete head;
        head = next;
    }
}

// A copy of the list at `from`; nothing is left behind when an allocation fails.
marker* CopyMarkers(const marker* from) {
    marker* head = nullptr;
    marker** tail = &head;
    try {
        for (; from != nullptr; from = from->next) {
            *tail = new marker{from->focal_length, from->drive_angle, nullptr};
            tail = &(*tail)->next;
        }
    } catch (...) {
        ReleaseMarkers(head);
        throw;
    }
    return head;
}

} // namespace

CTarvixLens::ZoomDrive::ZoomDrive() : markers(nullptr) {}

CTarvixLens::ZoomDrive::ZoomDrive(const ZoomDrive& other) : markers(CopyMarkers(other.markers)) {}

CTarvixLens::ZoomDrive& CTarvixLens::ZoomDrive::operator=(const ZoomDrive& other) {
    if (this == &other) return *this;
    marker* copy = CopyMarkers(other.markers);
    ReleaseMarkers(markers);
    markers = copy;
    return *this;
}

CTarvixLens::ZoomDrive::~ZoomDrive() {
    ReleaseMarkers(markers);
}

void CTarvixLens::ZoomDrive::AddMarker(double focal_length, double drive_angle) {
    marker** tail = &markers;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = new marker{focal_length, drive_angle, nullptr};
}

void CTarvixLens::ZoomDrive::ClearMarkers() {
    ReleaseMarkers(markers);
}

std::uint32_t CTarvixLens::ZoomDrive::GetMarkerCnt() {
    std::uint32_t n = 0;
    for (const marker* m = markers; m != nullptr; m = m->next) ++n;
    return n;
}

CTarvixLens::ZoomDrive::marker* CTarvixLens::ZoomDrive::GetMarker(std::uint32_t index) {
    marker* m = markers;
    for (; m != nullptr && index > 0; --index) m = m->next;
    return m;
}

CTarvixLens::CTarvixLens() : name(nullptr), notes(nullptr) {}

CTarvixLens::CTarvixLens(const CTarvixLens& other)
    : name(nullptr), notes(nullptr), zoom(other.zoom) {
    try {
        name = tarvix::DuplicateText(other.name);
        notes = tarvix::DuplicateText(other.notes);
    } catch (...) {
        delete[] name;
        throw;
    }
}

CTarvixLens& CTarvixLens::operator=(const CTarvixLens& other) {
    if (this == &other) return *this;
    zoom = other.zoom;
    tarvix::ReplaceText(name, other.name);
    tarvix::ReplaceText(notes, other.notes);
    return *this;
}

CTarvixLens::~CTarvixLens() {
    zoom.ClearMarkers();
    delete[] name;
    delete[] notes;
}
