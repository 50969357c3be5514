// Text form files: a component's published properties written out and read back.
//
// Format (one object per file, properties in the order the class publishes them):
//
//   object ArchiveFile1: TArchiveFile
//     FileName = '/data/a.lzh'
//     ArchiverType = atLha
//     Options.x = 0
//     Options.jx.Strings = (
//       '*.bak'
//       '*.tmp')
//     Options.w = #0
//     Options.ResFileUsage = [ruOnPack, ruOnUnpack]
//   end
//
// Values: integers in decimal; Booleans True/False; enumerations by name; sets as [a, b]; strings
// in single quotes with '' for a quote, control characters written as #NN outside the quotes
// ('a'#0'b'); sub-object properties by dotted names; string lists as Name.Strings = ( ... ).
// A property equal to its declared default is left out; one without a default is always written,
// except strings, which are left out when empty. Unknown names in a file are ignored.
#pragma once

#include <arckit/platform/Exceptions.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace arckit {

class TStrings;
class TFiler;

// A class whose published properties can be written to and read from a form file.
class IStreamable {
public:
    virtual ~IStreamable() = default;
    virtual void DefineProperties(TFiler& filer) = 0;
};

// Visits published properties; the writer reads each through its getter, the reader sets each that
// the file holds through its setter (so setter rules apply while reading).
class TFiler {
public:
    virtual ~TFiler() = default;
    virtual void Integer(const std::string& name, const std::function<int64_t()>& get,
                         const std::function<void(int64_t)>& set, std::optional<int64_t> defaultValue) = 0;
    virtual void Boolean(const std::string& name, const std::function<bool()>& get,
                         const std::function<void(bool)>& set, std::optional<bool> defaultValue) = 0;
    // A string equal to its default is left out; one without a default is always written.
    virtual void String(const std::string& name, const std::function<std::string()>& get,
                        const std::function<void(const std::string&)>& set,
                        std::optional<std::string> defaultValue) = 0;
    virtual void Enumeration(const std::string& name, const std::vector<std::string>& names,
                             const std::function<int()>& get, const std::function<void(int)>& set,
                             std::optional<int> defaultValue) = 0;
    virtual void Set(const std::string& name, const std::vector<std::string>& names,
                     const std::function<uint64_t()>& get, const std::function<void(uint64_t)>& set,
                     std::optional<uint64_t> defaultValue) = 0;
    // The list's strings are written, and read into the existing list.
    virtual void Strings(const std::string& name, TStrings& list) = 0;
    virtual void Object(const std::string& name, IStreamable& object) = 0;
};

class EFormFileError : public Exception {
public:
    using Exception::Exception;
};

std::string WriteFormText(const std::string& objectName, const std::string& className, IStreamable& object);

// Reads the properties of the file's object into object; returns the object's name from the file.
// EFormFileError for text that is not a form file.
std::string ReadFormText(const std::string& text, IStreamable& object);

// Helpers for the reader's states: called around reading so that setters can tell.
using TReadingHook = std::function<void(bool reading)>;
std::string ReadFormText(const std::string& text, IStreamable& object, const TReadingHook& hook);

}  // namespace arckit
