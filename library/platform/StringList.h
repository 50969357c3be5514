// String lists of the class library: TStrings is the abstract list, TStringList the concrete one
// (optionally kept sorted, with a rule for duplicates).
#pragma once

#include <arckit/platform/Persistent.h>

#include <string>
#include <vector>

namespace arckit {

class TStrings : public TPersistent {
public:
    std::string ClassName() const override { return "TStrings"; }
    void Assign(const TPersistent* source) override;
    virtual int Count() const = 0;
    virtual const std::string& Get(int index) const = 0;
    virtual void Put(int index, const std::string& s) = 0;
    // Adds s (at its place when sorted); returns its index, or -1 when a duplicate was ignored.
    virtual int Add(const std::string& s) = 0;
    virtual void Insert(int index, const std::string& s) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    virtual int IndexOf(const std::string& s) const;

    const std::string& operator[](int index) const { return Get(index); }
    // Replaces the contents with those of another list.
    void Assign(const TStrings& source);
    // Lines joined with LF after each; setting splits on LF, CR LF or CR.
    std::string Text() const;
    void SetText(const std::string& text);
    std::vector<std::string> ToVector() const;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TStrings {
public:
    TStringList() = default;
    std::string ClassName() const override { return "TStringList"; }
    TStringList(const TStringList& other)
        : TStrings(),
          items_(other.items_),
          sorted_(other.sorted_),
          duplicates_(other.duplicates_),
          caseSensitive_(other.caseSensitive_) {}
    TStringList& operator=(const TStringList& other) = default;

    int Count() const override { return int(items_.size()); }
    const std::string& Get(int index) const override;
    void Put(int index, const std::string& s) override;
    int Add(const std::string& s) override;
    void Insert(int index, const std::string& s) override;
    void Delete(int index) override;
    void Clear() override { items_.clear(); }
    int IndexOf(const std::string& s) const override;

    // Binary search in a sorted list: true when found; index is where s is or would go.
    bool Find(const std::string& s, int& index) const;
    void Sort();

    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates d) { duplicates_ = d; }
    // Case-insensitive (ASCII) by default, as the class library's list.
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool cs);

private:
    int Compare(const std::string& a, const std::string& b) const;
    std::vector<std::string> items_;
    bool sorted_ = false;
    TDuplicates duplicates_ = TDuplicates::dupIgnore;
    bool caseSensitive_ = false;
};

}  // namespace arckit
