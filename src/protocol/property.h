// A field computed on demand: calling it runs its getter every time, so nothing is cached.
// It holds three callable slots: the getter, then a setter and a change notice, which no
// property of this library fills.
#ifndef FPDSCAN_PROTOCOL_PROPERTY_H
#define FPDSCAN_PROTOCOL_PROPERTY_H

#include <stdexcept>
#include <utility>

#include <boost/function.hpp>

template <class T>
class Property {
public:
    using Getter = boost::function<T()>;

    Property() = default;
    explicit Property(Getter getter) : m_getter(std::move(getter)) {}

    // Runs the getter; throws std::runtime_error("property no getter") when there is none.
    T Get() const {
        if (!m_getter) {
            throw std::runtime_error("property no getter");
        }
        return m_getter();
    }

    T operator()() const { return Get(); }

private:
    Getter m_getter;
    boost::function<void(T)> m_setter;
    boost::function<void()> m_changed;
};

#endif  // FPDSCAN_PROTOCOL_PROPERTY_H
