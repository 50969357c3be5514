/*
 * Turns the words of a command line into an Invocation, or prints help, option or version text and
 * returns no Invocation. The words are first sorted into options, command and names and joined
 * again in the order CLI11 needs; CLI11 then fills the Invocation through the variables bound to
 * each option. One table of commands drives the subcommands, the argument counts and the help for
 * each command. An option is known both to the word sets used for sorting and to its CLI11
 * registration, and the two have to agree. Bad usage found on the way is thrown as UsageError.
 */
#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <ostream>
#include <set>
#include <sstream>

#include "DllVersions.h"
#include "OptionHelp.h"

namespace arckit::arctool {

const char* const kShortUsage =
    "usage: arctool [-q|-v] COMMAND [OPTIONS] ARCHIVE [ARGS...]   (arctool --help, man arctool)";

namespace {

// Words that stand alone as options, matched whole. A flag registered with CLI11 but absent here
// would still work before the command, but after it the word would be sorted among the archive and
// member names.
const std::set<std::string> kFlags = {"-h",        "--help",           "--version",
                                      "-q",        "--quiet",          "-v",
                                      "--verbose", "--json",           "--flat",
                                      "--exact",   "--follow-links",   "--dereference",
                                      "-k",        "--keep-old-files", "--keep-newer-files",
                                      "-n",        "--no-overwrite",   "-y",
                                      "--yes",     "--no-recursion",   "--help-options",
                                      "-p",        "--password",       "--no-solid"};
// Options whose value may be the next word. One missing here would have its value taken for the
// command when it stands before the command, and for a name when it stands after.
const std::set<std::string> kValued = {"-o", "-C", "-d", "--type", "--password-file", "--insecure-password"};
// Letters that may be grouped, as in -qv. The short options that take a value, o, C and d, are
// left out, because the rest of such a word is their value.
constexpr char kShortFlagLetters[] = "hqvknyp";

// Recognises an option and its value written as one word, such as -Cout or --type=atZip. Any
// longer word that begins with -o, -C or -d counts, so a member called -old.txt is read as -o with
// the value ld.txt unless it comes after "--".
bool IsAttachedValue(const std::string& t) {
    if (t.size() > 2 && (t.rfind("-o", 0) == 0 || t.rfind("-C", 0) == 0 || t.rfind("-d", 0) == 0))
        return true;
    for (const char* prefix : {"--type=", "--password-file=", "--insecure-password="})
        if (t.rfind(prefix, 0) == 0) return true;
    return false;
}

// True for two or more known flag letters behind one dash. A single unknown letter makes the whole
// word something else: -x.txt is no group and can still be a name after the command.
bool IsShortFlagGroup(const std::string& t) {
    return t.size() > 2 && t[0] == '-' && t[1] != '-' && std::all_of(t.begin() + 1, t.end(), [](char c) {
               return std::string_view(kShortFlagLetters).find(c) != std::string_view::npos;
           });
}

// Scripts have always been able to name archives and members that begin with "-" after the command
// (the old parser took every word it did not know as a name). CLI11 would read them as options, so
// the words are put in CLI11's order: options first, then "--" and the names as typed. A value is
// attached to its option, so that a value beginning with "-" stays a value.
// The command word: the first word that is neither an option nor an option's value.
std::string FindCommand(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& t = args[i];
        if (t == "--") return i + 1 < args.size() ? args[i + 1] : "";
        // The value is skipped so that it is not mistaken for the command: in "-C add list a.zip"
        // the command is list, not add.
        if (kValued.count(t)) {
            ++i;
        } else if (t.rfind("-", 0) != 0) {
            return t;
        }
    }
    return "";
}

// -h is bsdtar's: for add and update it follows symlinks; for anything else it asks for help.
bool HIsDereference(const std::string& command) { return command == "add" || command == "update"; }

// A group of short flags in which h is --dereference, one flag a word.
void SplitDereferenceGroup(const std::string& group, std::vector<std::string>& options) {
    // CLI11 knows -h only as help, so the group has to be taken apart: for add, -hv becomes
    // --dereference and -v.
    for (size_t k = 1; k < group.size(); ++k)
        options.push_back(group[k] == 'h' ? std::string("--dereference") : std::string("-") + group[k]);
}

// Sorts each word into options before the command, the command, options after it, or names. For
// example, "extract a.zip -C out -x.txt" becomes "extract -Cout -- a.zip -x.txt". After the
// command an unknown word with a dash is a name, not an error, so a mistyped option ends up among
// the names.
std::vector<std::string> ArrangeForParser(const std::vector<std::string>& args) {
    std::vector<std::string> before, after, names;
    std::string command;
    // The command is looked up before the loop because -h may stand ahead of it, and what -h means
    // depends on that command.
    const bool hFollowsLinks = HIsDereference(FindCommand(args));
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& t = args[i];
        // Groups without h, and all groups for other commands, go to CLI11 whole, which splits
        // them itself.
        if (hFollowsLinks && IsShortFlagGroup(t) && t.find('h') != std::string::npos) {
            SplitDereferenceGroup(t, command.empty() ? before : after);
            continue;
        }
        if (hFollowsLinks && t == "-h") {
            (command.empty() ? before : after).push_back("--dereference");
            continue;
        }
        // Chosen anew for each word: once the command has been seen, options are collected in the
        // second list and so stay behind the command.
        auto& options = command.empty() ? before : after;
        if (t == "--") {
            // Everything after "--" is taken unchecked, so -h or -C there is a name even for add.
            // The names already collected stay in front, which keeps the archive first.
            names.insert(names.end(), args.begin() + long(i) + 1, args.end());
            break;
        }
        if (kFlags.count(t) || IsShortFlagGroup(t) || IsAttachedValue(t)) {
            options.push_back(t);
        } else if (kValued.count(t)) {
            // Checked here because the value is about to be read from the next word; an option at
            // the very end has none.
            if (i + 1 >= args.size()) throw UsageError(t + " needs a value");
            // Long options are joined with "=", short ones directly: --type atZip becomes
            // --type=atZip, and -C out becomes -Cout.
            options.push_back(t.rfind("--", 0) == 0 ? t + "=" + args[++i] : t + args[++i]);
        } else if (command.empty() && t.rfind("-", 0) == 0) {
            options.push_back(t);  // an unknown option before the command: CLI11 says so
        } else if (command.empty()) {
            command = t;
        } else {
            names.push_back(t);
        }
    }
    std::vector<std::string> arranged = before;
    if (!command.empty()) arranged.push_back(command);
    arranged.insert(arranged.end(), after.begin(), after.end());
    if (!names.empty()) {
        // The marker also keeps a member named like a command, such as list, from being read as a
        // subcommand.
        arranged.push_back("--");
        arranged.insert(arranged.end(), names.begin(), names.end());
    }
    return arranged;
}

const char* const kFooter =
    "Options go before or after the command; \"--\" ends them (names after it may begin with \"-\").\n"
    "Exit status: 0 success, 1 an archive or member failed, 2 bad usage or a request the library\n"
    "cannot serve (unknown type, DLL missing). See arctool(1).";

// One row for each command. The limits count only the arguments after the archive, and size_t(-1)
// means no upper limit. The options column is used for the help text alone: leaving an option out
// hides it there but does not make the parser refuse it.
struct CommandEntry {
    const char* name;
    const char* description;
    const char* restName;  // the arguments after the archive, null for none
    size_t restAtLeast, restAtMost;
    const char* restHelp;  // what those arguments are
    const char* options;   // the options that act on this command, besides -q, -v, -o and --type
};

const CommandEntry kCommands[] = {
    {"list", "list the members (-v: method, CRC, OS, attributes, times; --json)", nullptr, 0, 0, nullptr,
     "--json"},
    {"type", "print the archive type the library picks", nullptr, 0, 0, nullptr, ""},
    {"test", "check every member's data; damaged members are named", nullptr, 0, 0, nullptr,
     "-p --password-file --insecure-password"},
    {"info", "type, DLL, member count, sizes, self-extractor stub (--json)", nullptr, 0, 0, nullptr,
     "--json"},
    {"extract", "extract all or the MEMBERs into -C DIR or -d DIR, else the current folder", "[MEMBER...]", 0,
     size_t(-1), "members to extract: names, or the DLL's wildcards * and ? (all when none)",
     "-C -d -k -n --keep-newer-files -y --flat --exact -p --password-file --insecure-password"},
    {"add", "add FILEs (relative to -C DIR); a member is replaced only by a newer file", "FILE...", 1,
     size_t(-1), "files and folders to add (a folder with its content), relative to -C DIR",
     "-C --no-recursion --dereference --no-solid"},
    {"delete", "delete the MEMBERs", "MEMBER...", 1, size_t(-1), "members to delete: names or wildcards",
     "--exact --no-solid"},
    {"update", "replace members by newer FILEs, add none", "FILE...", 1, size_t(-1),
     "files whose members are replaced when the file is newer", "-C --no-recursion --dereference --no-solid"},
    {"cat", "write each MEMBER's data to standard output, one after the other", "MEMBER...", 1, size_t(-1),
     "members to write, in this order (a wildcard: each member it matches)",
     "--exact -p --password-file --insecure-password"},
    {"sfx", "make a self-extracting file in DIR (default: beside ARCHIVE)", "[DIR]", 0, 1,
     "the folder for the self-extracting file", ""},
};

// One command's usage, as bsdtar --help gives it: its arguments, and the options that act on it.
std::string CommandHelp(const CommandEntry& entry, const CLI::App& app) {
    std::ostringstream text;
    text << "usage: arctool " << entry.name << " [OPTIONS] ARCHIVE" << (entry.restName ? " " : "")
         << (entry.restName ? entry.restName : "") << "\n  " << entry.description << "\n\nArguments:\n";
    // Pads the name to 24 columns, so ARCHIVE is followed by 17 spaces; a name of 24 characters or
    // more gets a single space and pushes its help text to the right.
    const auto row = [&](const std::string& name, const std::string& help) {
        text << "  " << name << std::string(name.size() < 24 ? 24 - name.size() : 1, ' ') << help << "\n";
    };
    row("ARCHIVE", std::string("the archive file") + (std::string(entry.name) == "add"
                                                          ? "; - for standard output (tar family)"
                                                          : "; - for standard input"));
    if (entry.restName) row(entry.restName, entry.restHelp);
    text << "\nOptions:\n";
    // The column is split at white space and the options common to all commands are added. Names
    // and descriptions come from the registered CLI11 options, and a name not registered there is
    // silently left out.
    std::istringstream names(std::string(entry.options) + " -q -v -o --type");
    for (std::string name; names >> name;)
        if (const CLI::Option* option = app.get_option_no_throw(name)) {
            // A flag has type size 0 in CLI11, so a type name such as DIR is shown only for
            // options that take a value.
            const std::string typeName = option->get_type_name();
            row(option->get_name(false, true) + (option->get_type_size() != 0 ? " " + typeName : ""),
                option->get_description());
        }
    text << "\n" << kFooter << "\n";
    return text.str();
}

}  // namespace

// Returns an empty optional when the request was answered here by printing to out; the caller then
// has no command to run. Wrong usage is thrown as UsageError, whether CLI11 or one of the checks
// below finds it.
std::optional<Invocation> ParseCommandLine(const std::vector<std::string>& args, std::ostream& out) {
    Invocation inv;
    CLI::App app{
        "arctool: lists, tests, extracts and changes archives through the ArcKit library and its "
        "archiver DLLs.",
        "arctool"};
    app.footer(kFooter);
    // The options are registered on the top-level app only, so a subcommand must pass those it
    // does not know up to it. Subcommands inherit this setting when they are created, so it has to
    // come before the loop that adds them.
    app.fallthrough();
    // No subcommand is allowed at this stage so that --version and --help-options work alone; a
    // missing command is reported after those two have been handled.
    app.require_subcommand(0, 1);
    bool showVersion = false;
    bool showOptions = false;
    app.add_flag("--help-options", showOptions,
                 "every NAME of -o NAME=VALUE the drivers take, with its meaning");
    app.add_flag("--version", showVersion,
                 "print the program's version (with -v: each DLL found, its version and file)");
    app.add_flag("-q,--quiet", inv.quiet, "no progress, no OK lines");
    app.add_flag("-v,--verbose", inv.verbose, "name each member processed; list: the verbose listing");
    // Without allow_extra_args(false), an option bound to a vector would go on to take the words
    // after its value. Each -o therefore takes exactly one assignment, and repeating it adds
    // another.
    app.add_option("-o", inv.optionAssignments, "set an option of the option set (repeatable)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    app.add_option("--type", inv.forcedType, "use this archiver type (atLha, atZip, ...)")
        ->type_name("atXxx");
    app.add_option("-C", inv.baseDir, "add/update: base folder of the FILEs; extract: destination")
        ->type_name("DIR");
    app.add_option("-d", inv.extractDir, "extract: the destination (as -C)")->type_name("DIR");
    app.add_flag("-k,--keep-old-files", inv.keepOld, "extract: keep files already there");
    // Sets the same field as -k, so the conflict check with -y covers both spellings.
    app.add_flag("-n,--no-overwrite", inv.keepOld, "extract: the same as -k");
    app.add_flag("--keep-newer-files", inv.keepNewer, "extract: keep files newer than the member");
    app.add_flag("-y,--yes", inv.replace, "extract: replace files already there (the default)");
    app.add_flag("--no-recursion", inv.noRecursion, "add, update (zip, cab): a folder without its content");
    app.add_flag("--no-solid", inv.noSolid,
                 "add, update, delete (7z): one block per file; by default 7z is written in solid blocks "
                 "as 7-Zip writes it");
    app.add_flag("-p,--password", inv.askPassword,
                 "extract, test, cat (zip): ask the password (on the terminal without echo, else a line of "
                 "standard input)");
    app.add_option("--password-file", inv.passwordFile,
                   "the password is the first line of FILE (- for standard input)")
        ->type_name("FILE");
    app.add_option("--insecure-password", inv.commandLinePassword,
                   "the password itself: every user can see it in the process list (a warning says so)")
        ->type_name("PW");
    app.add_flag("--json", inv.json, "list, info: JSON output");
    app.add_flag("--flat", inv.flat, "extract: drop the stored folders");
    app.add_flag("--exact", inv.exact, "extract, cat, delete: MEMBER is a name, not a wildcard");
    app.add_flag("--dereference,--follow-links", inv.followLinks,
                 "add, update (-h there): store what symlinks point to, not the links (a link is stored as "
                 "a link without it)");

    // All subcommands share these two variables, which works because at most one subcommand is
    // accepted in a parse.
    std::string archive;
    std::vector<std::string> rest;
    for (const CommandEntry& entry : kCommands) {
        CLI::App* sub = app.add_subcommand(entry.name, entry.description);
        sub->add_option("ARCHIVE", archive, "the archive file")->required();
        // Any number is accepted here; the limits in the table are checked after the parse.
        // Commands without a rest name get no such option, so CLI11 itself rejects a second
        // argument to list.
        if (entry.restName) sub->add_option(entry.restName, rest, "")->expected(0, -1);
        // The callback keeps references to inv and to the table row. Both outlive the parse: inv
        // is declared before app, and the table is static.
        sub->final_callback([&inv, &entry] { inv.command = entry.name; });
    }

    std::vector<std::string> arranged = ArrangeForParser(args);
    std::reverse(arranged.begin(), arranged.end());  // CLI11 takes the words last first
    try {
        app.parse(arranged);
    } catch (const CLI::CallForHelp&) {
        // Holds the subcommands met in this parse: none gives the general help, otherwise the
        // first one selects the help for its command.
        const auto subcommands = app.get_subcommands();
        if (subcommands.empty()) {
            out << app.help();
            return std::nullopt;
        }
        for (const CommandEntry& entry : kCommands)
            if (subcommands[0]->get_name() == entry.name) out << CommandHelp(entry, app);
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }
    // Both information flags win over a command given with them, which is then not run;
    // --help-options wins over --version.
    if (showOptions) {
        PrintOptionHelp(out);
        return std::nullopt;
    }
    if (showVersion) {
        PrintVersions(out, inv.verbose);
        return std::nullopt;
    }
    if (inv.command.empty()) throw UsageError("no command");
    // For example, "delete a.zip" has 0 further arguments where at least 1 is needed, and "sfx
    // a.zip x y" has 2 where at most 1 is allowed.
    for (const CommandEntry& entry : kCommands)
        if (inv.command == entry.name && (rest.size() < entry.restAtLeast || rest.size() > entry.restAtMost))
            throw UsageError("wrong number of arguments for " + inv.command);
    if (inv.replace && (inv.keepOld || inv.keepNewer))
        throw UsageError("-y replaces files that -k, -n or --keep-newer-files keep");
    if (!inv.extractDir.empty() && inv.command != "extract") throw UsageError("-d is for extract");
    // Giving both is accepted when they are the same text. The strings are compared, not the
    // folders, so "-C out -d ./out" is refused.
    if (!inv.extractDir.empty() && !inv.baseDir.empty() && inv.extractDir != inv.baseDir)
        throw UsageError("-C and -d name two destinations");
    // The archive is always the first positional, and the other arguments follow in the order they
    // were typed.
    inv.positional.push_back(archive);
    inv.shownArchive = archive;
    inv.positional.insert(inv.positional.end(), rest.begin(), rest.end());
    return inv;
}

}  // namespace arckit::arctool
