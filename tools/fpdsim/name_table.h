// Tables that name the values of an enumeration for the command line and the event log.
#ifndef FPDSIM_NAME_TABLE_H
#define FPDSIM_NAME_TABLE_H

#include <cstddef>
#include <optional>
#include <string>

namespace fpdsim {

template <class Enum>
struct NamedValue {
    Enum value;
    const char* name;
};

// The name of `value`, or "?" when the table has none.
template <class Enum, std::size_t N>
const char* NameOf(const NamedValue<Enum> (&table)[N], Enum value) {
    for (const auto& entry : table) {
        if (entry.value == value) return entry.name;
    }
    return "?";
}

// The value named `name`, if the table has it.
template <class Enum, std::size_t N>
std::optional<Enum> ValueNamed(const NamedValue<Enum> (&table)[N], const std::string& name) {
    for (const auto& entry : table) {
        if (name == entry.name) return entry.value;
    }
    return std::nullopt;
}

}  // namespace fpdsim

#endif
