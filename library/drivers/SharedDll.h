// The one binding that all drivers of a class share (LhaDll, ...): made on first need, freed and
// unloaded by the class's FreeDLL, otherwise kept to the very end of the process.
//
// It is deliberately not destroyed when static objects are: a DLL, once loaded, stays loaded until
// the process ends, so what it keeps for its own lifetime stays valid and reachable (an unload at
// exit would free its code under objects it still holds).
#pragma once

#include <memory>
#include <utility>

namespace arckit {

template <typename TDll>
class TSharedDll {
public:
    constexpr TSharedDll() : dll_() {}
    ~TSharedDll() {}  // keeps the binding and its DLL past the static destructors
    TSharedDll(const TSharedDll&) = delete;
    TSharedDll& operator=(const TSharedDll&) = delete;

    template <typename... TArgs>
    TDll& Emplace(TArgs&&... args) {
        dll_ = std::make_unique<TDll>(std::forward<TArgs>(args)...);
        return *dll_;
    }
    // Frees the binding (which unloads its DLL).
    void reset() { dll_.reset(); }

    TDll* get() const { return dll_.get(); }
    TDll* operator->() const { return dll_.get(); }
    TDll& operator*() const { return *dll_; }
    explicit operator bool() const { return dll_ != nullptr; }

private:
    union {
        std::unique_ptr<TDll> dll_;
    };
};

}  // namespace arckit
