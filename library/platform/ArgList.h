// The tagged argument list ("array of const"): an ordered list of values, each tagged with its kind.
// The caller keeps ownership of everything it passes; the list holds pointers for objects, variants
// and character arrays.
#pragma once

#include <arckit/platform/Persistent.h>
#include <arckit/platform/Variant.h>

#include <cstdint>
#include <string>
#include <vector>

namespace arckit {

struct TVarRec {
    enum class Kind {
        // Kinds that carry names.
        vtShortString,
        vtString,
        vtWideString,
        vtPChar,
        vtPPChar,
        vtObject,
        vtVariant,
        // Kinds that are accepted and ignored by the name expansion.
        vtInteger,
        vtBoolean,
        vtChar,
        vtWideChar,
        vtPWideChar,
        vtExtended,
        vtCurrency,
        vtInt64,
        vtClass,
        vtInterface,
    };

    TVarRec(const std::string& s) : kind(Kind::vtString), string(s) {}
    TVarRec(std::string&& s) : kind(Kind::vtString), string(std::move(s)) {}
    TVarRec(const char* p) : kind(Kind::vtPChar), pchar(p) {}
    TVarRec(const std::u16string& w) : kind(Kind::vtWideString), wide(w) {}
    TVarRec(const TPersistent* object) : kind(Kind::vtObject), object(object) {}
    TVarRec(const TPersistent& object) : kind(Kind::vtObject), object(&object) {}
    TVarRec(const TVariant& v) : kind(Kind::vtVariant), variant(&v) {}
    TVarRec(int v) : kind(Kind::vtInteger), integer(v) {}
    TVarRec(bool v) : kind(Kind::vtBoolean), integer(v) {}
    TVarRec(double v) : kind(Kind::vtExtended), real(v) {}
    TVarRec(int64_t v) : kind(Kind::vtInt64), integer(v) {}

    // A length-prefixed string of at most 255 characters (longer text is cut).
    static TVarRec ShortString(const std::string& s);
    // A pointer to a null-terminated array of null-terminated strings.
    static TVarRec PPChar(const char* const* p);
    // One of the ignored kinds, for completeness of a caller's list.
    static TVarRec Ignored(Kind k);

    Kind kind;
    std::string string;
    std::u16string wide;
    const char* pchar = nullptr;
    const char* const* ppchar = nullptr;
    const TPersistent* object = nullptr;
    const TVariant* variant = nullptr;
    int64_t integer = 0;
    double real = 0;

private:
    explicit TVarRec(Kind k) : kind(k) {}
};

using TArgList = std::vector<TVarRec>;

}  // namespace arckit
