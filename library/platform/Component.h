// The component base: an owner that frees what it owns, removal notification for components that
// refer to one another, and the design/loading/reading states.
#pragma once

#include <arckit/platform/Persistent.h>

#include <string>
#include <vector>

namespace arckit {

enum class TOperation { opInsert, opRemove };

enum TComponentStateFlag : unsigned {
    csLoading = 1u << 0,
    csReading = 1u << 1,
    csDesigning = 1u << 2,
    csDestroying = 1u << 3,
};

class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    std::string ClassName() const override { return "TComponent"; }

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return int(components_.size()); }
    TComponent* Components(int index) const { return components_[size_t(index)]; }

    std::string Name;

    unsigned ComponentState() const { return state_; }
    bool HasState(TComponentStateFlag flag) const { return (state_ & flag) != 0; }
    // For form reading and the designer (and for tests of what those states change).
    void SetState(TComponentStateFlag flag, bool on);

    // Asks to be told (through Notification) when other goes away; both sides are told.
    void FreeNotification(TComponent* other);
    void RemoveFreeNotification(TComponent* other);

    // The owner takes the component; a component already owned elsewhere moves.
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

protected:
    // Called with opRemove when a component this one refers to is being destroyed, and with
    // opInsert/opRemove for owned components joining or leaving.
    virtual void Notification(TComponent* component, TOperation operation);

private:
    void NotifyAll(TComponent* component, TOperation operation);
    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
    unsigned state_ = 0;
};

}  // namespace arckit
