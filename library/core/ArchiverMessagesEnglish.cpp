/*
 * Turns a Japanese text raised by the library into English by working back from the catalogue.
 * EnglishForLibraryText makes a regular expression of each Japanese pattern, takes the arguments
 * out of the first one that matches, and puts them by number into the English pattern. The
 * catalogue is built once, on first use, and shared after that. Result codes of the DLLs have a
 * constant table of their own, searched by code, and the locale test uses neither.
 */
#include <arckit/abi/ResultCodes.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverMessagesEnglish.h>

#include <cstdlib>
#include <regex>

namespace arckit {

namespace {

// The one token gives both the key's text and the constant itself, so a wrong key does not
// compile. The English must use the same argument numbers as the Japanese, since a number that the
// Japanese lacks is filled with an empty string.
#define ROW(key, english) \
    { #key, ArchiverMessages::key, english }

std::vector<TEnglishMessage> BuildCatalogue() {
    return {
        ROW(NoArchiverDll, "%0:s need %1:s, which cannot be loaded."),
        ROW(EntryNotFound, "%0:s has no entry %1:s."),
        ROW(AbstractLoadDll, "Abstract method 'TArchiver.LoadDLL' was called"),
        ROW(AbstractFreeDll, "Abstract method 'TArchiver.FreeDLL' was called"),
        ROW(PackNotSupported, "This format cannot create archives."),
        ROW(DeleteNotSupported, "Members cannot be deleted from archives of this format."),
        ROW(UpdateNotSupported, "Archives of this format cannot be updated."),
        ROW(SfxNotSupported, "This format cannot make self-extracting archives."),
        ROW(ExtractMemNotSupported, "This format cannot extract into memory."),
        ROW(SfxNoRequiredFile,
            "A %1:s self-extracting archive made from a %0:s archive needs the file '%2:s'."),
        ROW(ArchiverTypeNotFound, "No driver serves the archive type set."),
        ROW(ArchiverTypeUnknown, "The archive's format cannot be determined."),
        ROW(NameNotOnCommandLine,
            "A name holding a character no command line can carry (\", CR, LF) cannot be used: %0:s"),
        ROW(PasswordNotOnCommandLine, "A password holding \", CR or LF cannot be used."),
        ROW(CannotCreateFile, "Cannot create file \"%0:s\". %1:s"),
        ROW(StreamWriteError, "Stream write error: %0:s %1:s"),
        ROW(ReadExtraStreamSource, "read %0:s"),
        ROW(WriteExtraStream, "write stream %0:s"),
        ROW(LhaDescription, "LHA archives"),
        ROW(LhaJseNotSet, "The jse option is not set."),
        ROW(LhaJsoNotSet, "The jso option is not set."),
        ROW(ArjDescription, "ARJ archives"),
        ROW(CabDescription, "CAB archives"),
        ROW(RarDescription, "RAR archives"),
        ROW(BgaDescription, "BGA archives"),
        ROW(Yz1Description, "YZ1 archives"),
        ROW(Yz1NeedsDll, "YZ1 archives need %0:s."),
        ROW(Yz1DllNameJoint, " or "),
        ROW(Yz1DosSfxNeedsStub, "A DOS self-extracting archive made from a yz1 archive needs %0:s."),
        ROW(Yz1Win32SfxNeedsStub,
            "A Win32 self-extracting archive made from a yz1 archive needs yzw32cui.sfx or yzdec.exe."),
        ROW(TarDescription, "tar/tgz/taz/bz2 archives"),
        ROW(TarBz2NoSfx, "A BZ2 archive cannot be made self-extracting."),
        ROW(SfxOutputIsInput, "The self-extracting file would overwrite its archive or stub: %0:s"),
        ROW(SevenZipDescription, "7z archives"),
        ROW(SevenZipNo16BitSfx, "A 16-bit self-extractor cannot be made."),
        ROW(ZipEntryNotFound, "No ZIP DLL has the entry %0:s."),
        ROW(ZipExtractNeedsDll, "Extracting ZIP archives needs UNZIP32.DLL or LMZIP32.DLL."),
        ROW(ZipPackNeedsDll, "Creating ZIP archives needs ZIP32J.DLL or LMZIP32.DLL."),
        ROW(SfxCannotOpenFile, "Cannot open file \"%0:s\". %1:s"),
        ROW(SfxStreamReadError, "Stream read error: %0:s %1:s"),
    };
}

#undef ROW

// One digit only, so arguments run from %0 to %9. PatternRegex and Fill share this expression and
// so find the same arguments.
const std::regex kArgument(R"(%(\d):s)");

// The pattern as a regular expression that gives each argument as a group, with the argument's
// number for each group in order.
std::regex PatternRegex(const std::string& pattern, std::vector<int>& order) {
    std::string expression;
    size_t from = 0;
    for (std::sregex_iterator it(pattern.begin(), pattern.end(), kArgument), end; it != end; ++it) {
        for (char c : pattern.substr(from, size_t(it->position()) - from)) {
            // Literal characters that mean something in a regular expression get a backslash: the
            // full stop in 'Cannot open file "%0:s". %1:s' must match only a full stop.
            if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) expression += '\\';
            expression += c;
        }
        expression += "(.*)";
        // Groups come in the order of the text, which need not be that of the numbers, so each
        // group's number is noted: '1' - '0' gives 1.
        order.push_back((*it)[1].str()[0] - '0');
        from = size_t(it->position() + it->length());
    }
    // The literal tail after the last argument; for a pattern without arguments this is the whole
    // pattern, which then matches only itself.
    for (char c : pattern.substr(from)) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) expression += '\\';
        expression += c;
    }
    return std::regex(expression);
}

// Puts arguments in by number, not by place: SfxNoRequiredFile has %0 first in Japanese but %1
// first in English. A number with no argument leaves nothing in its place.
std::string Fill(const std::string& pattern, const std::vector<std::string>& args) {
    std::string text;
    size_t from = 0;
    for (std::sregex_iterator it(pattern.begin(), pattern.end(), kArgument), end; it != end; ++it) {
        text += pattern.substr(from, size_t(it->position()) - from);
        const size_t n = size_t((*it)[1].str()[0] - '0');
        if (n < args.size()) text += args[n];
        from = size_t(it->position() + it->length());
    }
    return text + pattern.substr(from);
}

// An argument that is itself a catalogued text without arguments (a format's name) in English.
std::string EnglishArgument(const std::string& arg) {
    // Only an argument equal to a whole catalogued text is replaced; a path or a DLL name comes
    // back as it is.
    for (const TEnglishMessage& m : EnglishMessages())
        if (arg == m.japanese) return m.english;
    return arg;
}

const TResultMeaning kResultMeanings[] = {
    {kWarnBufferFull, "メンバーがバッファより大きい", "the member is larger than the buffer"},
    {kWarnUnknownType, "書庫に入れられない種類のファイルを除いた",
     "a file of a kind the format cannot hold was left out"},
    {kWarnMethod, "メンバーの圧縮方式に対応していない", "a member's compression method is not supported"},
    {kWarnPassword, "メンバーが暗号化されていて、パスワードがないか違う",
     "a member is encrypted: no password, or a wrong one, was given"},
    {kWarnFileCrc, "メンバーのデータが壊れている", "a member's data is damaged"},
    {kWarnFileOpen, "ファイルを読めないか、その名前を格納できない",
     "a file could not be read or its name cannot be stored"},
    {kWarnNotExist, "指定したメンバーまたはファイルがない", "a named member or file does not exist"},
    {kWarnAlreadyExist, "既にあるファイルを残した", "an existing file was kept"},
    {kErrMakeDirectory, "フォルダを作れなかった", "a folder could not be made"},
    {kErrCannotWrite, "ファイルを書き込めなかった", "a file could not be written"},
    {kErrHeaderBroken, "書庫が壊れている", "the archive is damaged"},
    {kErrArcFileOpen, "書庫を開けない", "the archive cannot be opened"},
    {kErrNotArcFile, "この形式の書庫ではない", "the file is not an archive of this format"},
    {kErrCommandName, "コマンドラインが正しくない", "bad command line"},
    {kErrNoMemory, "メモリが足りない", "out of memory"},
    {kErrAlreadyRunning, "書庫 DLL が別のコマンドを実行中", "the archiver is busy with another command"},
    {kErrUserCancel, "取り消された", "cancelled"},
    {kErrHarcNotOpened, "書庫ハンドルが開いていない", "the archive handle is not open"},
    {kErrNotSupport, "この書庫 DLL では使えない", "not supported by this archiver"},
    {kErrTmpOpen, "一時ファイルを作れなかった", "a temporary file could not be made"},
    {kErrNoArcFileFound, "書庫名が指定されていない", "no archive name was given"},
    {kErrResponseRead, "レスポンスファイルを読めない", "the response file cannot be read"},
    {kErrUnsafeName, "展開先の外に出るパスのメンバーを拒否した",
     "a member path leaves the destination and was refused"},
};

}  // namespace

const std::vector<TEnglishMessage>& EnglishMessages() {
    // Initialised once, even when several threads make the first call together; later calls get
    // the same vector.
    static const std::vector<TEnglishMessage> catalogue = BuildCatalogue();
    return catalogue;
}

// For example, 'LHA 形式書庫 を扱うには A.DLL が 必要です。' matches NoArchiverDll with the groups 'LHA 形式書庫' and
// 'A.DLL'. The first is a catalogued name, so the result is 'LHA archives need A.DLL, which cannot
// be loaded.' The expressions are compiled anew on each call, up to the matching row.
std::optional<std::string> EnglishForLibraryText(const std::string& text) {
    for (const TEnglishMessage& m : EnglishMessages()) {
        std::vector<int> order;
        const std::regex expression = PatternRegex(m.japanese, order);
        std::smatch found;
        // The pattern must cover the whole text, not just a part of it.
        if (!std::regex_match(text, found, expression)) continue;
        // Ten slots, one for each possible digit, so that order[k] is a valid index. found[0] is
        // the whole match, hence k + 1 below.
        std::vector<std::string> args(10);
        for (size_t k = 0; k < order.size(); ++k)
            args[size_t(order[k])] = EnglishArgument(found[k + 1].str());
        return Fill(m.english, args);
    }
    return std::nullopt;
}

const TResultMeaning* FindResultMeaning(int code) {
    for (const TResultMeaning& meaning : kResultMeanings)
        if (meaning.code == code) return &meaning;
    return nullptr;
}

std::optional<std::string> DllResultMeaning(int code) {
    if (const TResultMeaning* meaning = FindResultMeaning(code)) return meaning->english;
    return std::nullopt;
}

bool LocaleWantsJapanese() {
    // The first variable that is set and not empty decides alone: LC_ALL=C with LANG=ja_JP.UTF-8
    // gives false, while an empty LC_ALL passes the choice on.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return std::string_view(value).rfind("ja", 0) == 0;
    }
    return false;
}

}  // namespace arckit
