#include "fpdsim/malformation.h"

namespace fpdsim {
namespace {

struct NamedMalformation {
    Malformation kind;
    const char* name;
};

constexpr NamedMalformation kNames[] = {
    {Malformation::None, "none"},
    {Malformation::BadPrefix, "bad-prefix"},
    {Malformation::BadMarker, "bad-marker"},
    {Malformation::BadMark, "bad-mark"},
    {Malformation::ShortLength, "short-length"},
    {Malformation::WrongCommand, "wrong-command"},
    {Malformation::UnknownVariant, "unknown-variant"},
    {Malformation::NoFlag, "no-flag"},
    {Malformation::TruncatedPayload, "truncated-payload"},
    {Malformation::ShortFrame, "short-frame"},
    {Malformation::HeaderOnly, "header-only"},
    {Malformation::Empty, "empty"},
    {Malformation::Oversized, "oversized"},
};

}  // namespace

const char* MalformationName(Malformation kind) {
    for (const auto& entry : kNames) {
        if (entry.kind == kind) return entry.name;
    }
    return "?";
}

std::optional<Malformation> ParseMalformation(const std::string& name) {
    for (const auto& entry : kNames) {
        if (name == entry.name) return entry.kind;
    }
    return std::nullopt;
}

std::string MalformationNames() {
    std::string names;
    for (const auto& entry : kNames) {
        if (!names.empty()) names += ", ";
        names += entry.name;
    }
    return names;
}

}  // namespace fpdsim
