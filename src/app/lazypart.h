// A part of the main window made the first time it is used: "->" and the
// conversion to a pointer make it, IfBuilt() answers without making it. Make
// creates the part; Ready then wires it up and may use the holder already.
// Parts are owned by their Qt parents, never by this holder.
#pragma once

#include <functional>
#include <utility>

template <class T> class TLazyPart {
public:
    TLazyPart() = default;
    explicit TLazyPart(std::function<T*()> Make, std::function<void(T*)> Ready = {})
        : FMake(std::move(Make)), FReady(std::move(Ready)) {}

    T* Get() {
        // Asked for again while Make runs, the part is not made a second time.
        if (!FPart && FMake && !FMaking) {
            FMaking = true;
            FPart = FMake();
            FMaking = false;
            if (FPart && FReady) FReady(FPart);
        }
        return FPart;
    }
    T* operator->() { return Get(); }
    operator T*() { return Get(); }
    T* IfBuilt() const { return FPart; }
    bool Built() const { return FPart != nullptr; }

private:
    std::function<T*()> FMake;
    std::function<void(T*)> FReady;
    T* FPart = nullptr;
    bool FMaking = false;
};
