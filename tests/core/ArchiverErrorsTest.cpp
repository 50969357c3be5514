/*
 * Checks that the archiver exceptions build their Message by filling a fixed catalogue pattern
 * with the constructor arguments in order, and that the missing-DLL exception can be caught
 * through the common base class.
 */
#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/platform/Format.h>
#include <gtest/gtest.h>

using namespace arckit;

TEST(ArchiverErrors, MessagesAreTheFixedTexts) {
    using namespace ArchiverMessages;
    EXPECT_EQ(ENoArchiverDLL("LHA 形式書庫", "UNLHA32.DLL").Message,
              Format(NoArchiverDll, {"LHA 形式書庫", "UNLHA32.DLL"}));
    EXPECT_EQ(EEntryNotFound("/opt/UNLHA32.DLL", "UnlhaFindNext").Message,
              Format(EntryNotFound, {"/opt/UNLHA32.DLL", "UnlhaFindNext"}));
    // Kept in a variable because the exception also exposes its arguments as fields, which must
    // hold them as passed.
    const ESfxNoRequiredFile sfx("ZIP", "Win32 ", "sfx32gui.dat");
    EXPECT_EQ(sfx.Message, Format(SfxNoRequiredFile, {"ZIP", "Win32 ", "sfx32gui.dat"}));
    EXPECT_EQ(sfx.ArchiveKind, "ZIP");
    // The trailing blank belongs to the argument: the pattern has none after %1:s, so the empty
    // kind below leaves no gap.
    EXPECT_EQ(sfx.SfxKind, "Win32 ");
    EXPECT_EQ(sfx.RequiredFile, "sfx32gui.dat");
    EXPECT_EQ(ESfxNoRequiredFile("TAR", "", "kmtarsef.exe").Message,
              Format(SfxNoRequiredFile, {"TAR", "", "kmtarsef.exe"}));
}

TEST(ArchiverErrors, FamilyDerivesFromTheBase) {
    try {
        throw ENoArchiverDLL("a", "b");
    } catch (const EArchiver& e) {
        EXPECT_EQ(e.what(), Format(ArchiverMessages::NoArchiverDll, {"a", "b"}));
    }
}
