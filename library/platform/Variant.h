// A variant value of the class library: empty, null, integer, Boolean, floating point, string, or a
// one-dimensional array of variants with its own bounds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace arckit {

class TVariant {
public:
    enum class Kind { varEmpty, varNull, varInteger, varBoolean, varDouble, varString, varArray };

    TVariant() = default;
    TVariant(int64_t v) : kind_(Kind::varInteger), integer_(v) {}
    TVariant(int v) : TVariant(int64_t(v)) {}
    TVariant(bool v) : kind_(Kind::varBoolean), integer_(v) {}
    TVariant(double v) : kind_(Kind::varDouble), double_(v) {}
    TVariant(std::string v) : kind_(Kind::varString), string_(std::move(v)) {}
    TVariant(const char* v) : TVariant(std::string(v)) {}

    static TVariant Null();
    // An array whose first element has index lowBound.
    static TVariant Array(int lowBound, std::vector<TVariant> elements);

    Kind VarType() const { return kind_; }
    bool IsArray() const { return kind_ == Kind::varArray; }
    int LowBound() const { return lowBound_; }
    int HighBound() const { return lowBound_ + int(elements_.size()) - 1; }
    // Element by its own index (lowBound..highBound); EVariantError outside.
    const TVariant& operator[](int index) const;

    // The string form; EConvertError for null and arrays, which have none.
    std::string ToString() const;

private:
    Kind kind_ = Kind::varEmpty;
    int64_t integer_ = 0;
    double double_ = 0;
    std::string string_;
    int lowBound_ = 0;
    std::vector<TVariant> elements_;
};

}  // namespace arckit
