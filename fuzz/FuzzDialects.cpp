// Every DLL's command-line dialect, and the tokenizer under them. Input: a selector byte (dialect,
// ExtractMem or not), the line, then after a NUL the contents of a response file that the line
// names with "@@".
#include <cstdlib>

#include "CabDialect.h"
#include "CommandLine.h"
#include "FuzzSupport.h"
#include "LhaDialect.h"
#include "SevenZipDialect.h"
#include "TarDialect.h"
#include "UnrarDialect.h"
#include "UnzipDialect.h"

namespace {

constexpr arc::TDialectParser kDialects[] = {arc::ParseLhaCommand, arc::ParseUnzipCommand,
                                             arc::ParseTarCommand, arc::ParseSevenZipCommand,
                                             arc::ParseCabCommand, arc::ParseUnrarCommand};

// Quoting each token again must give the same tokens: what the library writes is what a DLL reads.
void CheckTokenizerRoundTrip(std::string_view line) {
    const auto tokens = arc::Tokenize(line);
    std::string again;
    for (const auto& t : tokens) {
        if (t.text.find('"') != std::string::npos) return;  // a quote inside cannot be written back
        again += " \"" + t.text + "\"";
    }
    const auto back = arc::Tokenize(again);
    if (back.size() != tokens.size()) std::abort();
    for (size_t i = 0; i < tokens.size(); ++i)
        if (back[i].text != tokens[i].text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TInput input(data, size);
    const uint8_t selector = input.Byte();
    const std::string_view line = input.Until('\0');
    const fuzz::TMemoryFile responses(input.Rest());
    const std::string full = fuzz::WithResponseFile(line, responses.Path());

    CheckTokenizerRoundTrip(full);
    const auto parse = kDialects[(selector & 0x7f) % std::size(kDialects)];
    const arc::TParsedCommand parsed = parse(full, (selector & 0x80) != 0);
    // A usable command names its archive; a refused one says why.
    if (parsed.code == 0 && parsed.command.archive.empty()) std::abort();
    if (parsed.code != 0 && parsed.error.empty()) std::abort();
    return 0;
}
