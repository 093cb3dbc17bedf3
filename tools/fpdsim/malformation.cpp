/*
 * Translates between malformations and their command-line names. Lookups in both directions and
 * the list for help texts all read one table, so they can't disagree.
 */
#include "fpdsim/malformation.h"

#include "fpdsim/name_table.h"

namespace fpdsim {
namespace {

// A new Malformation needs an entry here, or its name is neither accepted nor listed. The order is
// the one MalformationNames prints, with "none" first.
constexpr NamedValue<Malformation> kNames[] = {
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

const char* MalformationName(Malformation kind) { return NameOf(kNames, kind); }

std::optional<Malformation> ParseMalformation(const std::string& name) {
    return ValueNamed(kNames, name);
}

std::string MalformationNames() {
    std::string names;
    for (const auto& entry : kNames) {
        // An empty string marks the first entry, so no separator leads or trails the list.
        if (!names.empty()) names += ", ";
        names += entry.name;
    }
    return names;
}

}  // namespace fpdsim
