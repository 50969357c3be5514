/*
 * Drives the resetting, copying and form-file streaming of the options from one table. Each pass
 * walks the rows and branches on the row's kind, reaching number, string and Boolean fields
 * through the member pointer in the row and the other kinds by name. Reset values and streamed
 * defaults of numbers and strings are worked out from the same row, so the two agree. Password and
 * Encryption have no row: Reset clears them, but AssignTo does not copy them and DefineProperties
 * does not offer them to the filer.
 */
#include <arckit/core/ArchiverOptions.h>
#include <arckit/core/ArchiverOptionsTable.h>
#include <string.h>

#include <optional>

namespace arckit {

// A string of one NUL character marks a switch that is not set, which keeps it apart from the
// empty string, a value that can be set. It is built by count because the literal "\0" would give
// an empty string.
const std::string UnsetString(1, '\0');

namespace {

using P = TOptionProperty;
using K = P::Kind;
using R = P::ResetValue;
using D = P::StreamedDefault;
using L = P::LhaSwitch;
using O = TArchiverOptions;

// The usual rows: a small integer reset to -1, a switch string reset to UnsetString, each left out of
// a form file at that value and passed to the LHA family as the switch of its name.
P Num(const char* name, ShortInt O::*member, L lha = L::Num, D streamed = D::ResetValue) {
    // The values go in by position: the last one fills the number pointer, while Str puts null
    // there and fills the string pointer after it. The switches on kind rely on the pointer for
    // the row's kind being set.
    return {name, K::SmallInt, R::MinusOne, streamed, lha, member};
}
P Str(const char* name, std::string O::*member, L lha = L::Str, R reset = R::Unset,
      D streamed = D::ResetValue) {
    return {name, K::String, reset, streamed, lha, nullptr, member};
}

// A new number or string option with one of the usual resets is handled by the passes below once
// it has a row here. The kinds without a member pointer are tied to one field each, so a second
// Strings row, for example, would act on jx_ again.
std::vector<P> BuildTable() {
    return {
        Num("a", &O::a),
        Num("c", &O::c),
        Num("e", &O::e),
        Num("f", &O::f),
        Num("h", &O::h),
        Num("i", &O::i),
        Num("l", &O::l),
        Num("m", &O::m),
        Num("n", &O::n, L::NumOneWithOwner),
        Num("o", &O::o),
        Num("p", &O::p),
        Num("r", &O::r),
        Num("s", &O::s),
        Num("t", &O::t),
        Num("u", &O::u),
        Str("w", &O::w, L::Path),
        Num("x", &O::x),
        Num("y", &O::y),
        Num("z", &O::z),
        Num("jc", &O::jc),
        Num("jd", &O::jd),
        Num("je", &O::je),
        Num("jf", &O::jf),
        Num("jh", &O::jh),
        Num("ji", &O::ji),
        Num("jm", &O::jm),
        Num("jn", &O::jn),
        Str("jo", &O::jo),
        Str("job", &O::job),
        Num("jp", &O::jp),
        Num("jr", &O::jr),
        Num("jsb", &O::jsb),
        Num("jsc", &O::jsc),
        Num("jsd", &O::jsd),
        Num("jse", &O::jse),
        Num("jsf", &O::jsf),
        Num("jsl", &O::jsl),
        Num("jso", &O::jso),
        Num("jss", &O::jss),
        Num("jst", &O::jst),
        Num("jsv", &O::jsv),
        Num("jsz", &O::jsz),
        Num("jw", &O::jw),
        {"jx", K::Strings, R::Empty, D::None, L::Patterns},
        Num("jyc", &O::jyc, L::Num, D::None),  // no declared default: always written
        Num("jyd", &O::jyd),
        Num("jyk", &O::jyk),
        Num("jyn", &O::jyn),
        Num("jyo", &O::jyo),
        Str("jz", &O::jz),
        Num("ga", &O::ga),
        Num("gd", &O::gd),
        Num("ge", &O::ge),
        Num("gf", &O::gf),
        Num("gj", &O::gj),
        Num("gm", &O::gm),
        Num("gn", &O::gn),
        Num("go", &O::go),
        Num("gp", &O::gp),
        Str("gr", &O::gr),
        Num("gs", &O::gs),
        Num("gu", &O::gu),
        Num("gw", &O::gw),
        Num("gya", &O::gya),
        Num("gyc", &O::gyc),
        Str("gyd", &O::gyd),
        Str("gye", &O::gye),
        Num("gyo", &O::gyo),
        Num("gyq", &O::gyq),
        Num("gys", &O::gys),
        Str("gyt", &O::gyt),
        Str("gyw", &O::gyw),
        Num("gyx", &O::gyx),
        Str("UserOptions", &O::UserOptions, L::None, R::Empty),
        Str("UserFileList", &O::UserFileList, L::None, R::Empty),
        {"PackFilter", K::PackFilter, R::ComponentFilter, D::ResetValue, L::None},
        Str("ResFileName", &O::ResFileName, L::None, R::Empty),
        {"ResFileUsage", K::ResFileUsage, R::PackUnpackRemove, D::None, L::None},
        {"IncludeExtraStreams", K::Boolean, R::Kept, D::True, L::None, nullptr, nullptr,
         &O::IncludeExtraStreams},
        Str("StreamSeparator", &O::StreamSeparator, L::None, R::Kept, D::None),
    };
}

// Gives nothing for R::Kept, as in the StreamSeparator row, which has no value to go back to.
std::optional<std::string> StringResetValue(const P& p) {
    switch (p.reset) {
        case R::Unset:
            return UnsetString;
        case R::Empty:
            return std::string();
        default:
            return std::nullopt;
    }
}

std::optional<int64_t> SmallIntResetValue(const P& p) {
    return p.reset == R::MinusOne ? std::optional<int64_t>(-1) : std::nullopt;
}

// The form file's default: the reset value, or none when the row is always written.
template <class T>
std::optional<T> FormDefault(const P& p, std::optional<T> resetValue) {
    // For a, the default is -1; for jyc, whose row says D::None, there is none, so it is written
    // even at -1.
    return p.streamedDefault == D::ResetValue ? resetValue : std::nullopt;
}

const TResFileUsage kPackUnpackRemove{TResFileUse::ruOnPack, TResFileUse::ruOnUnpack,
                                      TResFileUse::ruOnRemoveItem};

}  // namespace

const std::vector<TOptionProperty>& OptionProperties() {
    static const std::vector<TOptionProperty> table = BuildTable();
    return table;
}

const TOptionProperty* FindOptionProperty(const std::string& name) {
    for (const auto& p : OptionProperties())
        if (name == p.name) return &p;
    return nullptr;
}

const std::vector<std::string>& PackFilterNames() {
    // The filer is given int(PackFilter) with these names, so their order has to follow the
    // enumeration's values.
    static const std::vector<std::string> names{"pfArchiver", "pfComponent"};
    return names;
}

const std::vector<std::string>& ResFileUseNames() {
    // Name i belongs to bit i of the set. The loop in DefineProperties counts these four, so a new
    // use needs a change in both places.
    static const std::vector<std::string> names{"ruOnPack", "ruOnUnpack", "ruOnRemoveItem", "ruOnUpdate"};
    return names;
}

TArchiverOptions::TArchiverOptions() : jx_(std::make_unique<TStringList>()) {
    // Reset skips rows marked R::Kept, so these two get their first values here. jx_ must exist
    // before Reset is called, because Reset clears it.
    IncludeExtraStreams = true;
    StreamSeparator = ";#";
    Reset();
}

TArchiverOptions::~TArchiverOptions() { WipePassword(); }

void TArchiverOptions::WipePassword() {
    // explicit_bzero is not optimised away as a plain memset could be. It must come before clear,
    // which sets the length to 0 and so would leave nothing to overwrite.
    explicit_bzero(Password.data(), Password.size());
    Password.clear();
}

void TArchiverOptions::Reset() {
    WipePassword();
    Encryption.clear();
    for (const auto& p : OptionProperties()) {
        // This test has to come before the switch: StringResetValue gives nothing for a kept row,
        // and dereferencing that would be undefined.
        if (p.reset == R::Kept) continue;
        switch (p.kind) {
            case K::SmallInt:
                this->*p.smallInt = ShortInt(*SmallIntResetValue(p));
                break;
            case K::String:
                this->*p.string = *StringResetValue(p);
                break;
            case K::Strings:
                jx_->Clear();
                break;
            case K::PackFilter:
                PackFilter = TPackFilter::pfComponent;
                break;
            case K::ResFileUsage:
                ResFileUsage = kPackUnpackRemove;
                break;
            case K::Boolean:
                break;  // no Boolean is reset
        }
    }
}

void TArchiverOptions::AssignTo(TPersistent* dest) const {
    auto* target = dynamic_cast<TArchiverOptions*>(dest);
    if (!target) {
        TPersistent::AssignTo(dest);
        return;
    }
    // Keeps jx_ from being assigned to itself.
    if (target == this) return;
    // Kept rows are copied as well: Reset leaves StreamSeparator alone, Assign does not.
    for (const auto& p : OptionProperties()) {
        switch (p.kind) {
            case K::SmallInt:
                target->*p.smallInt = this->*p.smallInt;
                break;
            case K::String:
                target->*p.string = this->*p.string;
                break;
            case K::Strings:
                // Copies the contents, not the pointer, since each object owns its list.
                target->jx_->Assign(*jx_);
                break;
            case K::PackFilter:
                target->PackFilter = PackFilter;
                break;
            // A user of Assign expects a full copy, so the response-file choices travel too.
            case K::ResFileUsage:
                target->ResFileUsage = ResFileUsage;
                break;
            case K::Boolean:
                target->*p.boolean = this->*p.boolean;
                break;
        }
    }
}

// Hands the filer a getter, a setter and perhaps a default for each row, except that the Strings
// row gives its list itself. The callbacks hold this, so they must not be used after the object is
// gone.
void TArchiverOptions::DefineProperties(TFiler& filer) {
    for (const auto& p : OptionProperties()) {
        switch (p.kind) {
            case K::SmallInt: {
                auto member = p.smallInt;
                filer.Integer(
                    p.name, [this, member] { return int64_t(this->*member); },
                    [this, member](int64_t v) { this->*member = ShortInt(v); },
                    FormDefault(p, SmallIntResetValue(p)));
                break;
            }
            case K::String: {
                auto member = p.string;
                // The reset value is the default, so an empty switch string (a set value) survives.
                filer.String(
                    p.name, [this, member] { return this->*member; },
                    [this, member](const std::string& v) { this->*member = v; },
                    FormDefault(p, StringResetValue(p)));
                break;
            }
            case K::Strings:
                filer.Strings(p.name, *jx_);
                break;
            case K::PackFilter:
                filer.Enumeration(
                    p.name, PackFilterNames(), [this] { return int(PackFilter); },
                    [this](int v) { PackFilter = TPackFilter(v); },
                    FormDefault(p, std::optional<int>(int(TPackFilter::pfComponent))));
                break;
            case K::ResFileUsage:
                // The row says D::None, so FormDefault drops the default passed to it here and the
                // set has none.
                filer.Set(
                    p.name, ResFileUseNames(), [this] { return ResFileUsage.Bits(); },
                    [this](uint64_t bits) {
                        // Emptied first, so that uses missing from bits are dropped: 5 gives uses
                        // 0 and 2, whatever was set before.
                        ResFileUsage = {};
                        for (unsigned i = 0; i < 4; ++i)
                            if (bits & (1u << i)) ResFileUsage.Include(TResFileUse(i));
                    },
                    FormDefault(p, std::optional<uint64_t>(kPackUnpackRemove.Bits())));
                break;
            case K::Boolean: {
                auto member = p.boolean;
                // The row is marked R::Kept and has no reset value, so the default of true comes
                // from its D::True.
                filer.Boolean(
                    p.name, [this, member] { return this->*member; },
                    [this, member](bool v) { this->*member = v; },
                    p.streamedDefault == D::True ? std::optional<bool>(true) : std::nullopt);
                break;
            }
        }
    }
}

}  // namespace arckit
