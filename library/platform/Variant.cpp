/*
 * Builds null and array variants, reads array elements and turns scalar values into text. The kind
 * set at construction decides which stored field counts, so each operation checks it before
 * touching the data; a request the kind cannot meet ends in EConvertError.
 */
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/Variant.h>

#include <cstdio>

namespace arckit {

namespace {
const char* KindName(TVariant::Kind k) {
    switch (k) {
        case TVariant::Kind::varEmpty:
            return "Empty";
        case TVariant::Kind::varNull:
            return "Null";
        case TVariant::Kind::varInteger:
            return "Int64";
        case TVariant::Kind::varBoolean:
            return "Boolean";
        case TVariant::Kind::varDouble:
            return "Double";
        case TVariant::Kind::varString:
            return "String";
        case TVariant::Kind::varArray:
            return "Array Variant";
    }
    return "Unknown";
}
}  // namespace

TVariant TVariant::Null() {
    TVariant v;
    v.kind_ = Kind::varNull;
    return v;
}

TVariant TVariant::Array(int lowBound, std::vector<TVariant> elements) {
    TVariant v;
    v.kind_ = Kind::varArray;
    v.lowBound_ = lowBound;
    v.elements_ = std::move(elements);
    return v;
}

const TVariant& TVariant::operator[](int index) const {
    // An empty array has HighBound() one below lowBound_, so every index fails here. With
    // lowBound_ 1 and three elements, indexes 1 to 3 pass and index 3 reads elements_[2].
    if (kind_ != Kind::varArray || index < lowBound_ || index > HighBound())
        throw EConvertError("Variant or safe array index out of bounds");
    return elements_[size_t(index - lowBound_)];
}

std::string TVariant::ToString() const {
    switch (kind_) {
        case Kind::varEmpty:
            return {};
        case Kind::varInteger:
            return std::to_string(integer_);
        // Booleans share integer_ with the integers, so only the kind tells true from 1.
        case Kind::varBoolean:
            return integer_ ? "True" : "False";
        case Kind::varDouble: {
            char b[64];
            // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives "0.3".
            std::snprintf(b, sizeof b, "%.15g", double_);
            return b;
        }
        case Kind::varString:
            return string_;
        // Unlike an empty variant, which gives an empty string, null leaves the switch and reaches
        // the throw.
        case Kind::varNull:
        case Kind::varArray:
            break;
    }
    throw EConvertError(std::string("Could not convert variant of type (") + KindName(kind_) +
                        ") into type (String)");
}

}  // namespace arckit
