#include <arckit/platform/Component.h>
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/StringList.h>
#include <gtest/gtest.h>

using namespace arckit;

namespace {

struct Probe : TComponent {
    explicit Probe(TComponent* owner, int* destroyed = nullptr) : TComponent(owner), destroyed_(destroyed) {}
    ~Probe() override {
        if (destroyed_) ++*destroyed_;
    }
    TComponent* linked = nullptr;
    void Link(TComponent* other) {
        linked = other;
        FreeNotification(other);
    }

protected:
    // c is only compared with the link, not followed, so it does not matter how much of it is
    // already destroyed.
    void Notification(TComponent* c, TOperation op) override {
        if (op == TOperation::opRemove && c == linked) linked = nullptr;
    }

private:
    int* destroyed_;
};

}  // namespace

TEST(TComponent, OwnerFreesWhatItOwns) {
    int destroyed = 0;
    auto* owner = new Probe(nullptr, &destroyed);
    auto* a = new Probe(owner, &destroyed);
    new Probe(a, &destroyed);
    EXPECT_EQ(owner->ComponentCount(), 1);
    EXPECT_EQ(a->Owner(), owner);
    // Three destructions are counted: owner, a, and the probe that a owns.
    delete owner;
    EXPECT_EQ(destroyed, 3);
}

TEST(TComponent, ChildDeletedFirstLeavesItsOwner) {
    Probe owner(nullptr);
    auto* child = new Probe(&owner);
    delete child;
    EXPECT_EQ(owner.ComponentCount(), 0);
}

TEST(TComponent, RemovalNotificationClearsReferencesOnBothSides) {
    auto* tree = new Probe(nullptr);
    auto* list = new Probe(nullptr);
    tree->Link(list);
    list->Link(tree);
    delete list;
    EXPECT_EQ(tree->linked, nullptr);
    delete tree;  // must not touch the deleted list
}

TEST(TComponent, States) {
    Probe c(nullptr);
    EXPECT_FALSE(c.HasState(csDesigning));
    c.SetState(csReading, true);
    c.SetState(csLoading, true);
    EXPECT_TRUE(c.HasState(csReading));
    c.SetState(csReading, false);
    EXPECT_FALSE(c.HasState(csReading));
    EXPECT_TRUE(c.HasState(csLoading));
}

TEST(TStringList, SortedListIgnoresDuplicates) {
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(TDuplicates::dupIgnore);
    EXPECT_EQ(list.Add("b"), 0);
    // "a" sorts before "b", so it also lands at index 0 and moves "b" to 1.
    EXPECT_EQ(list.Add("a"), 0);
    EXPECT_EQ(list.Add("B"), -1);  // case-insensitive by default
    list.SetCaseSensitive(true);
    EXPECT_GE(list.Add("B"), 0);
    EXPECT_EQ(list.Add("b"), -1);
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"B", "a", "b"}));
    int index;
    EXPECT_TRUE(list.Find("a", index));
    EXPECT_EQ(index, 1);
    // A caller's position could break the sort order, so Insert throws on a sorted list.
    EXPECT_THROW(list.Insert(0, "x"), EStringListError);
}

TEST(TStringList, TextSplitsOnAnyLineBreak) {
    TStringList list;
    list.SetText("a\r\nb\nc\rd");
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"a", "b", "c", "d"}));
    // The last line also gets a "\n", though the input had none.
    EXPECT_EQ(list.Text(), "a\nb\nc\nd\n");
    EXPECT_THROW(list.Get(4), EStringListError);
}
