#pragma once

#include <utility>

namespace db {

// Runs a function when the scope ends, by return or by exception: the one way
// the engine puts back state it changed for the length of a call.
template<class F>
class ScopeExit {
public:
    explicit ScopeExit(F f)
        : m_f(std::move(f))
    {
    }
    ~ScopeExit() { m_f(); }
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;

private:
    F m_f;
};

// Sets a variable for the length of a scope and puts its old value back.
template<class T, class U>
auto setForScope(T &var, U value)
{
    T old = std::move(var);
    var = std::move(value);
    return ScopeExit([&var, old = std::move(old)]() mutable { var = std::move(old); });
}

} // namespace db
