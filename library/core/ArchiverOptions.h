// The typed option set of every archive operation. Most options are named after the switches of the
// LHA-family archiver DLLs; -1 marks a small-integer option as not set, UnsetString a string option.
#pragma once

#include <arckit/platform/EnumSet.h>
#include <arckit/platform/FormFile.h>
#include <arckit/platform/Persistent.h>
#include <arckit/platform/StringList.h>

#include <cstdint>
#include <memory>
#include <string>

namespace arckit {

// The "not set" value of string options and of names handed to the command-line builder: one
// character of code 0. The empty string is a set value.
extern const std::string UnsetString;

enum class TPackFilter : uint8_t { pfArchiver, pfComponent };
enum class TResFileUse : uint8_t { ruOnPack, ruOnUnpack, ruOnRemoveItem, ruOnUpdate };
using TResFileUsage = TEnumSet<TResFileUse>;

using ShortInt = int8_t;

class TArchiverOptions : public TPersistent, public IStreamable {
public:
    TArchiverOptions();
    ~TArchiverOptions() override;
    TArchiverOptions(const TArchiverOptions&) = delete;
    TArchiverOptions& operator=(const TArchiverOptions&) = delete;

    std::string ClassName() const override { return "TArchiverOptions"; }

    // Every property back to its reset value; jx emptied; IncludeExtraStreams and StreamSeparator
    // stay as they are.
    void Reset();

    // Published properties for form files: small integers at -1 are left out, except jyc.
    void DefineProperties(TFiler& filer) override;

    // The exclusion patterns: owned by the option set; assigning copies the strings.
    TStringList& jx() { return *jx_; }
    const TStringList& jx() const { return *jx_; }
    void SetJx(const TStrings& patterns) { jx_->Assign(patterns); }

    // Properties in declaration order (the order the LHA driver emits them).
    ShortInt a, c, e, f, h, i, l, m, n, o, p, r, s, t, u;
    std::string w;
    ShortInt x, y, z;
    ShortInt jc, jd, je, jf, jh, ji, jm, jn;
    std::string jo, job;
    ShortInt jp, jr, jsb, jsc, jsd, jse, jsf, jsl, jso, jss, jst, jsv, jsz, jw;
    // (jx: above)
    ShortInt jyc, jyd, jyk, jyn, jyo;
    std::string jz;
    ShortInt ga, gd, ge, gf, gj, gm, gn, go, gp;
    std::string gr;
    ShortInt gs, gu, gw, gya, gyc;
    std::string gyd, gye;
    ShortInt gyo, gyq, gys;
    std::string gyt, gyw;
    ShortInt gyx;
    std::string UserOptions;
    std::string UserFileList;
    TPackFilter PackFilter = TPackFilter::pfComponent;
    std::string ResFileName;
    TResFileUsage ResFileUsage;
    bool IncludeExtraStreams = true;
    std::string StreamSeparator = ";#";
    // The password of the operations of a driver that hands one to its DLL (ZIP, 7z, RAR), and the
    // encryption the members it adds get ("" for the DLL's default, else "AES128", "AES192",
    // "AES256" or "ZipCrypto"). Neither is streamed or assigned; the command line an archive file
    // keeps shows the password masked; it is wiped when reset, when the set goes and by WipePassword.
    std::string Password;
    std::string Encryption;
    void WipePassword();

protected:
    void AssignTo(TPersistent* dest) const override;

private:
    std::unique_ptr<TStringList> jx_;
};

inline constexpr int kSmallIntegerOptionCount = 63;
inline constexpr int kStringOptionCount = 9;

}  // namespace arckit
