// The library's command-line builder against a DLL's reader: every name TCmdOpt accepts must reach
// the DLL as exactly that one name, on the line or through the response file, whatever its bytes.
// Input: a byte of flags, then names, each a length byte and its bytes.
#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/CmdOpt.h>
#include <arckit/platform/ArgList.h>
#include <arckit/platform/StringList.h>

#include <cstdlib>

#include "FuzzSupport.h"
#include "LhaDialect.h"

using namespace arckit;

namespace {

// The names as the DLL receives them: the line goes through a C string.
std::string AsCString(const std::string& line) { return std::string(line.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TInput input(data, size);
    const uint8_t flags = input.Byte();
    std::vector<std::string> written;
    while (input.Size() > 0) {
        const size_t length = input.Byte();
        const std::string_view rest = input.Rest();
        written.emplace_back(rest.substr(0, length));
        for (size_t i = 0; i < std::min(length, rest.size()); ++i) input.Byte();
    }

    // Half the names as strings, the rest in a string list, as programs pass them.
    TStringList listed;
    TArgList args;
    for (size_t i = 0; i < written.size(); ++i) {
        if ((flags & 1) && i % 2)
            listed.Add(written[i]);
        else
            args.emplace_back(written[i]);
    }
    if (flags & 1) args.emplace_back(static_cast<const TPersistent*>(&listed));

    const auto expected = ArgsToStrings(args);
    TCmdOpt cmd;
    std::unique_ptr<TPrivateResponseFile> responses;
    try {
        cmd.AddStr("", "a.lzh");
        cmd.AddPath("", "dest");
        if ((flags & 2) || cmd.HasNameReadAsSwitch(args)) {
            responses = std::make_unique<TPrivateResponseFile>();
            cmd.AddResponseFile(args, *responses);
        } else {
            cmd.AddFiles("", args);
        }
    } catch (const EArchiver&) {
        return 0;  // refused before anything reached a DLL
    }

    const auto parsed = arc::ParseLhaCommand(AsCString("x" + cmd.CmdText), false);
    if (parsed.code != 0 || parsed.command.archive != "a.lzh" || parsed.command.directory != "dest/")
        std::abort();
    // The not-set marker (a lone NUL) is no name: it never reaches the DLL.
    std::vector<std::string> sent;
    for (int i = 0; i < expected->Count(); ++i)
        if ((*expected)[i] != std::string(1, '\0')) sent.push_back((*expected)[i]);
    if (parsed.command.names != sent) std::abort();
    return 0;
}
