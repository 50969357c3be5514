#include "ArchiverOptions.h"

#include "ArchiverOptionsTable.h"

const std::string UnsetString(1, '\0');

namespace {

using K = TOptionProperty::Kind;
using O = TArchiverOptions;

std::vector<TOptionProperty> BuildTable() {
    std::vector<TOptionProperty> t;
    auto num = [&](const char* n, ShortInt O::*m) { t.push_back({n, K::SmallInt, m, nullptr, nullptr}); };
    auto str = [&](const char* n, std::string O::*m) { t.push_back({n, K::String, nullptr, m, nullptr}); };
    num("a", &O::a), num("c", &O::c), num("e", &O::e), num("f", &O::f), num("h", &O::h), num("i", &O::i);
    num("l", &O::l), num("m", &O::m), num("n", &O::n), num("o", &O::o), num("p", &O::p), num("r", &O::r);
    num("s", &O::s), num("t", &O::t), num("u", &O::u);
    str("w", &O::w);
    num("x", &O::x), num("y", &O::y), num("z", &O::z);
    num("jc", &O::jc), num("jd", &O::jd), num("je", &O::je), num("jf", &O::jf), num("jh", &O::jh);
    num("ji", &O::ji), num("jm", &O::jm), num("jn", &O::jn);
    str("jo", &O::jo), str("job", &O::job);
    num("jp", &O::jp), num("jr", &O::jr), num("jsb", &O::jsb), num("jsc", &O::jsc), num("jsd", &O::jsd);
    num("jse", &O::jse), num("jsf", &O::jsf), num("jsl", &O::jsl), num("jso", &O::jso), num("jss", &O::jss);
    num("jst", &O::jst), num("jsv", &O::jsv), num("jsz", &O::jsz), num("jw", &O::jw);
    t.push_back({"jx", K::Strings});
    num("jyc", &O::jyc), num("jyd", &O::jyd), num("jyk", &O::jyk), num("jyn", &O::jyn), num("jyo", &O::jyo);
    str("jz", &O::jz);
    num("ga", &O::ga), num("gd", &O::gd), num("ge", &O::ge), num("gf", &O::gf), num("gj", &O::gj);
    num("gm", &O::gm), num("gn", &O::gn), num("go", &O::go), num("gp", &O::gp);
    str("gr", &O::gr);
    num("gs", &O::gs), num("gu", &O::gu), num("gw", &O::gw), num("gya", &O::gya), num("gyc", &O::gyc);
    str("gyd", &O::gyd), str("gye", &O::gye);
    num("gyo", &O::gyo), num("gyq", &O::gyq), num("gys", &O::gys);
    str("gyt", &O::gyt), str("gyw", &O::gyw);
    num("gyx", &O::gyx);
    str("UserOptions", &O::UserOptions), str("UserFileList", &O::UserFileList);
    t.push_back({"PackFilter", K::PackFilter});
    str("ResFileName", &O::ResFileName);
    t.push_back({"ResFileUsage", K::ResFileUsage});
    t.push_back({"IncludeExtraStreams", K::Boolean, nullptr, nullptr, &O::IncludeExtraStreams});
    str("StreamSeparator", &O::StreamSeparator);
    return t;
}

// The string options proper (w … gyw) reset to UnsetString; the free-text ones to empty.
bool IsSwitchString(const TOptionProperty& p) {
    const std::string n = p.name;
    return n != "UserOptions" && n != "UserFileList" && n != "ResFileName" && n != "StreamSeparator";
}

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
    static const std::vector<std::string> names{"pfArchiver", "pfComponent"};
    return names;
}

const std::vector<std::string>& ResFileUseNames() {
    static const std::vector<std::string> names{"ruOnPack", "ruOnUnpack", "ruOnRemoveItem", "ruOnUpdate"};
    return names;
}

TArchiverOptions::TArchiverOptions() : jx_(std::make_unique<TStringList>()) {
    IncludeExtraStreams = true;
    StreamSeparator = ";#";
    Reset();
}

TArchiverOptions::~TArchiverOptions() = default;

void TArchiverOptions::Reset() {
    for (const auto& p : OptionProperties()) {
        switch (p.kind) {
            case K::SmallInt: this->*p.smallInt = -1; break;
            case K::String:
                if (std::string(p.name) != "StreamSeparator") this->*p.string = IsSwitchString(p) ? UnsetString : "";
                break;
            case K::Strings: jx_->Clear(); break;
            case K::PackFilter: PackFilter = TPackFilter::pfComponent; break;
            case K::ResFileUsage:
                ResFileUsage = {TResFileUse::ruOnPack, TResFileUse::ruOnUnpack, TResFileUse::ruOnRemoveItem};
                break;
            case K::Boolean: break;  // IncludeExtraStreams stays
        }
    }
}

void TArchiverOptions::AssignTo(TPersistent* dest) const {
    auto* target = dynamic_cast<TArchiverOptions*>(dest);
    if (!target) {
        TPersistent::AssignTo(dest);
        return;
    }
    if (target == this) return;
    for (const auto& p : OptionProperties()) {
        switch (p.kind) {
            case K::SmallInt: target->*p.smallInt = this->*p.smallInt; break;
            case K::String: target->*p.string = this->*p.string; break;
            case K::Strings: target->jx_->Assign(*jx_); break;
            case K::PackFilter: target->PackFilter = PackFilter; break;
            // A user of Assign expects a full copy, so the response-file choices travel too.
            case K::ResFileUsage: target->ResFileUsage = ResFileUsage; break;
            case K::Boolean: target->*p.boolean = this->*p.boolean; break;
        }
    }
}

void TArchiverOptions::DefineProperties(TFiler& filer) {
    for (const auto& p : OptionProperties()) {
        switch (p.kind) {
            case K::SmallInt: {
                auto member = p.smallInt;
                // jyc has no declared default, so it is always written.
                const std::optional<int64_t> def = std::string(p.name) == "jyc" ? std::nullopt : std::optional<int64_t>(-1);
                filer.Integer(p.name, [this, member] { return int64_t(this->*member); },
                              [this, member](int64_t v) { this->*member = ShortInt(v); }, def);
                break;
            }
            case K::String: {
                auto member = p.string;
                // The reset value is the default, so an empty switch string (a set value) survives.
                std::optional<std::string> def;
                if (std::string(p.name) != "StreamSeparator") def = IsSwitchString(p) ? UnsetString : "";
                filer.String(p.name, [this, member] { return this->*member; },
                             [this, member](const std::string& v) { this->*member = v; }, def);
                break;
            }
            case K::Strings: filer.Strings(p.name, *jx_); break;
            case K::PackFilter:
                filer.Enumeration(p.name, PackFilterNames(), [this] { return int(PackFilter); },
                                  [this](int v) { PackFilter = TPackFilter(v); }, int(TPackFilter::pfComponent));
                break;
            case K::ResFileUsage:
                filer.Set(p.name, ResFileUseNames(), [this] { return ResFileUsage.Bits(); },
                          [this](uint64_t bits) {
                              ResFileUsage = {};
                              for (unsigned i = 0; i < 4; ++i)
                                  if (bits & (1u << i)) ResFileUsage.Include(TResFileUse(i));
                          },
                          std::nullopt);
                break;
            case K::Boolean: {
                auto member = p.boolean;
                filer.Boolean(p.name, [this, member] { return this->*member; },
                              [this, member](bool v) { this->*member = v; }, true);
                break;
            }
        }
    }
}
