// What the format driver of an archive can change: asked of the driver itself (a command it cannot
// build raises), so a format whose DLL gains packing lights up without a change here.
#pragma once

#include <arckit/core/ArchiverTypes.h>

#include <QString>
#include <string>
#include <vector>

namespace arckit::apps {

struct TWritability {
    bool canAdd = false;
    bool canDelete = false;
    QString whyNotAdd;  // the driver's own reason, for a tooltip
    QString whyNotDelete;
};

TWritability WritabilityOf(const std::string& archiveFileName);

// A format a new archive can be made in: its driver builds a pack command.
struct TWritableFormat {
    TArchiverType type;
    QString label;          // "LZH (.lzh)"
    std::string extension;  // ".lzh"
};
std::vector<TWritableFormat> WritableFormats();
// The formats whose driver passes a compression level (0-9) to the DLL. 7z's driver passes none.
bool TakesCompressionLevel(TArchiverType type);
// The formats whose driver and DLL encrypt the members they add with the options' Password: the one
// list to change when another format's writer learns it.
bool WritesEncrypted(TArchiverType type);
// Whether the format offers a choice of encryption (ZIP: AES-256, -192, -128 or ZipCrypto); the
// others encrypt one way (7z: AES-256).
bool ChoosesZipEncryption(TArchiverType type);

}  // namespace arckit::apps
