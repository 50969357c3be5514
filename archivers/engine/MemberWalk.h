// The one walk over an archive's members that every command, the handle listing and the
// self-extractor share: the reader, which members the caller wants, and one rule of what a damaged
// or unreadable member means for it. The caller visits what the walk hands out.
//
// Damage comes in three kinds: a member whose header libarchive refuses but the format's own
// reader reads (named), a header nobody reads but after which the archive goes on (unnamed), and
// damage that ends the archive (fatal). Members of a method nobody decodes are members: reading
// their data says so.
#pragma once

#include <functional>
#include <string>

#include "ArchiveReader.h"
#include "Member.h"

namespace arc {

enum class TDamageRule {
    // Listing, extraction, test, ExtractMem and the stub: a damaged member that is selected fails
    // the command with its name, one that is not selected does not; unnamed and fatal damage
    // always fails it, since it may hide selected members.
    FailSelected,
    // The handle listing (FindNext): a named damaged member is listed like any other (extracting it
    // fails); an unnamed one is passed over; fatal damage ends the listing.
    ListNamed,
    // Changes and CheckArchive: any damage, selected or not, means the archive is not used (a
    // change would lose what cannot be read).
    RefuseArchive,
};

enum class TWalkStep {
    Member,  // a selected member to visit (the reader is at its data)
    Damage,  // damage that counts for the command: DamageText() says what, Ended() whether more follows
    End,
};

enum class TVisit { Continue, Stop };

// Which members the caller wants; an empty filter wants every member.
using TMemberFilter = std::function<bool(const TMember&)>;

class TMemberWalk {
public:
    TMemberWalk(TArchiveReader& reader, TDamageRule rule, TMemberFilter wanted = {})
        : reader_(reader), rule_(rule), wanted_(std::move(wanted)) {}

    // The next step; End once the archive has ended, or damage has ended the walk.
    [[nodiscard]] TWalkStep Next(TMember& member);
    // After Damage: what is wrong, naming the member when its name is known.
    [[nodiscard]] const std::string& DamageText() const { return damageText_; }
    // After Damage: whether it is a member that the caller wants (named, and selected).
    [[nodiscard]] bool DamagedMemberSelected() const { return damagedMemberSelected_; }
    // Whether damage ended the walk (fatal damage, or any damage under RefuseArchive).
    [[nodiscard]] bool Ended() const { return ended_; }
    [[nodiscard]] TArchiveReader& Reader() { return reader_; }
    // After Member: what libarchive warned of in its header (a malformed pax record), or "" when the header
    // read whole. The member is still read, as bsdtar and GNU tar do, but the header's damage counts for the
    // command.
    [[nodiscard]] const std::string& HeaderDamage() const { return headerDamage_; }

private:
    [[nodiscard]] bool Wanted(const TMember& member) const { return !wanted_ || wanted_(member); }
    // Fatal damage names no member: nothing of the last one read belongs to the damaged place.
    [[nodiscard]] TWalkStep Damage(TMember& member, bool fatal, bool selected = false);

    TArchiveReader& reader_;
    TDamageRule rule_;
    TMemberFilter wanted_;
    std::string damageText_;
    std::string headerDamage_;
    bool damagedMemberSelected_ = false;
    bool ended_ = false;  // by damage
    bool atEnd_ = false;  // the archive's end was reached
};

// Walks to the end: visit for each selected member, onDamage for damage that counts. Either one
// answering Stop ends the walk, and so does damage after which nothing can be read.
void WalkMembers(TMemberWalk& walk, const std::function<TVisit(TMember&)>& visit,
                 const std::function<TVisit(const std::string& damage)>& onDamage);

// Reads the current member's data to its end without keeping it (testing it): End when it decodes
// whole, else Damaged or Unsupported with the reader's ErrorText().
[[nodiscard]] TBlockResult DrainMember(TArchiveReader& reader);

}  // namespace arc
