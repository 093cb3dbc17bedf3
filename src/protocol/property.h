// A field computed on demand: calling it runs its getter every time, so nothing is cached.
//
// The callable slots (the getter, then a setter and a change notice, which no property of
// this library fills) live in a table that the owning class builds once for all its objects;
// a property holds only a pointer to its row and to its owner. Making or dropping an owner
// object thus builds no callable, yet every call still goes through the getter.
#ifndef FPDSCAN_PROTOCOL_PROPERTY_H
#define FPDSCAN_PROTOCOL_PROPERTY_H

#include <stdexcept>

#include <boost/function.hpp>

template <class Owner, class T>
class Property {
public:
    // One row of an owner's property table.
    struct Slots {
        boost::function<T(const Owner&)> getter;
        boost::function<void(Owner&, T)> setter;
        boost::function<void(Owner&)> changed;
    };

    // A property without slots: every call throws.
    Property() = default;
    // A property of `owner` whose slots are `slots`; both must outlive it.
    Property(const Slots& slots, const Owner& owner) : m_slots(&slots), m_owner(&owner) {}

    // Runs the getter; throws std::runtime_error("property no getter") when there is none.
    T Get() const {
        if (m_slots == nullptr || !m_slots->getter) {
            throw std::runtime_error("property no getter");
        }
        return m_slots->getter(*m_owner);
    }

    T operator()() const { return Get(); }

private:
    const Slots* m_slots = nullptr;
    const Owner* m_owner = nullptr;
};

#endif  // FPDSCAN_PROTOCOL_PROPERTY_H
