// A read-only stand-in for the system registry. Linux has none: the values programs read from it
// (the 7-Zip installation folder) come from a settings file in the user's configuration folder,
//
//     $XDG_CONFIG_HOME/arckit/registry.reg     ($HOME/.config/arckit/registry.reg without it)
//
// written in the syntax of an exported registry file:
//
//     [HKEY_LOCAL_MACHINE\SOFTWARE\7-Zip]
//     "Path"="/usr/lib/p7zip"
//
// Key paths and value names match without regard to ASCII case. A value is a quoted string (with
// \\ and \" escapes), dword:<hex> or anything else (read as a value of another type); lines that
// are none of these are skipped. A key the file names is taken whole from the file; a key it does
// not name comes from the defaults found on the machine (HKEY_LOCAL_MACHINE\SOFTWARE\7-Zip "Path":
// the folder of Debian's 7-Zip that holds its self-extractor modules). Values are data only:
// nothing here runs or opens what they name.
#pragma once

#include <arckit/platform/Exceptions.h>
#include <arckit/platform/WinTypes.h>

#include <cstdint>
#include <map>
#include <string>

namespace arckit {

using HKEY = uintptr_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr DWORD KEY_READ = 0x20019;  // 131097

// A value of another type than the one asked for.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

enum class TRegDataType { rdUnknown, rdString, rdInteger, rdBinary };

struct TRegValue {
    TRegDataType type = TRegDataType::rdUnknown;
    std::string text;  // rdString
    DWORD number = 0;  // rdInteger
};

// The values of one key, by lower-cased name ("" is the key's default value).
using TRegKeyValues = std::map<std::string, TRegValue>;

class TRegistry {
public:
    // Only reading is offered, whatever access is asked for.
    explicit TRegistry(DWORD access = KEY_READ) : Access(access) {}

    HKEY RootKey = HKEY_CURRENT_USER;
    DWORD Access;

    // Opens an existing key below RootKey; false when there is none (nothing is ever created, so
    // canCreate changes nothing).
    bool OpenKey(const std::string& key, bool canCreate);
    bool OpenKeyReadOnly(const std::string& key) { return OpenKey(key, false); }
    void CloseKey();

    bool ValueExists(const std::string& name) const;
    TRegDataType GetDataType(const std::string& name) const;
    // The string value of the open key; empty when there is no such value (or no open key).
    // Raises ERegistryException for a value of another type.
    std::string ReadString(const std::string& name) const;

private:
    const TRegValue* Find(const std::string& name) const;

    bool open_ = false;
    TRegKeyValues values_;
};

// Where the settings file is looked for; empty when neither XDG_CONFIG_HOME (absolute) nor HOME
// is set.
std::string RegistrySettingsFile();
// The 7-Zip folder that the registry reports when the settings file does not name the key: the
// first of Debian's 7-Zip folders that holds the console self-extractor "7zCon.sfx"; empty when
// none does.
std::string DefaultSevenZipFolder();

}  // namespace arckit
