#include "DriverCommands.h"

#include <gtest/gtest.h>

#include <map>

using namespace arckit;

namespace {

enum class TCommand { Extract, Pack, Delete, Update, Sfx, ExtractMem };

const std::map<std::string, TCommand>& CommandNames() {
    static const std::map<std::string, TCommand> names{
        {"x", TCommand::Extract},     {"extract", TCommand::Extract}, {"a", TCommand::Pack},
        {"c", TCommand::Pack},        {"u", TCommand::Pack},          {"pack", TCommand::Pack},
        {"d", TCommand::Delete},      {"delete", TCommand::Delete},   {"f", TCommand::Update},
        {"update", TCommand::Update}, {"s", TCommand::Sfx},           {"sfx", TCommand::Sfx},
        {"mem", TCommand::ExtractMem}};
    return names;
}

}  // namespace

std::string BuildDriverCommand(TArchiver& driver, const std::string& operation, const std::string& archive,
                               TArchiverOptions& options, const std::string& dir, const TArgList& files,
                               bool flag) {
    const auto found = CommandNames().find(operation);
    if (found == CommandNames().end()) {
        ADD_FAILURE() << "no driver operation is named \"" << operation << "\"";
        return {};
    }
    std::string cmd;
    switch (found->second) {
        case TCommand::Extract:
            driver.BuildExtractCommand(nullptr, archive, options, dir, files, flag, cmd);
            break;
        case TCommand::Pack:
            driver.BuildPackCommand(nullptr, archive, options, dir, files, flag, cmd);
            break;
        case TCommand::Delete:
            driver.BuildDeleteCommand(nullptr, archive, options, dir, files, flag, cmd);
            break;
        case TCommand::Update:
            driver.BuildUpdateCommand(nullptr, archive, options, dir, files, flag, cmd);
            break;
        case TCommand::Sfx:
            driver.BuildSfxCommand(nullptr, archive, options, dir, cmd);
            break;
        case TCommand::ExtractMem:
            driver.BuildExtractMemCommand(nullptr, archive, options, "m.txt", cmd);
            break;
    }
    return cmd;
}
