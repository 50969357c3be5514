/*
 * Steps through an archive's members and decides, by the walk's damage rule, which broken ones are
 * reported, listed or passed over. TMemberWalk::Next pulls from the reader until it has a wanted
 * member, damage to report or the end; WalkMembers drives it with callbacks. Once a walk has
 * ended, Next keeps answering End without touching the reader.
 */
#include "MemberWalk.h"

namespace arc {

namespace {

// libarchive reads on past a header part it cannot use and only warns: a malformed pax record,
// an invalid attribute. Its other warnings (a name not convertible to the locale) are no damage.
bool WarnsOfDamage(const std::string& warning) {
    // The first letters are left off so that a capitalised word matches too.
    return warning.find("alformed") != std::string::npos || warning.find("nvalid") != std::string::npos;
}

}  // namespace

TWalkStep TMemberWalk::Damage(TMember& member, bool fatal, bool selected) {
    // Must come before NamedError, or the text could name a member the fatal error has nothing to
    // do with.
    if (fatal) member = TMember{};
    damageText_ = NamedError(member, reader_.ErrorText());
    damagedMemberSelected_ = selected;
    // Only a non-fatal error under another rule lets the caller go on with Next.
    ended_ = fatal || rule_ == TDamageRule::RefuseArchive;
    return TWalkStep::Damage;
}

TWalkStep TMemberWalk::Next(TMember& member) {
    while (!ended_ && !atEnd_) {
        switch (reader_.Next(member)) {
            case TNextResult::End:
                atEnd_ = true;
                return TWalkStep::End;
            case TNextResult::Fatal:
                return Damage(member, true);
            case TNextResult::Member:
                if (!Wanted(member)) continue;
                headerDamage_ = WarnsOfDamage(reader_.ErrorText()) ? reader_.ErrorText() : "";
                return TWalkStep::Member;
            case TNextResult::BrokenMember:
                break;
        }
        // Reached only for a broken member, since the other results return or continue above.
        const bool wanted = !member.name.empty() && Wanted(member);
        switch (rule_) {
            case TDamageRule::RefuseArchive:
                return Damage(member, false, wanted);
            case TDamageRule::ListNamed:
                if (wanted) return TWalkStep::Member;
                continue;
            case TDamageRule::FailSelected:
                // A nameless member cannot be matched to the selection, so it counts as damage,
                // though not as a selected member.
                if (member.name.empty() || wanted) return Damage(member, false, wanted);
                continue;
        }
    }
    return TWalkStep::End;
}

void WalkMembers(TMemberWalk& walk, const std::function<TVisit(TMember&)>& visit,
                 const std::function<TVisit(const std::string& damage)>& onDamage) {
    // One object serves the whole walk, so a visitor must copy whatever it wants to keep.
    TMember member;
    for (;;) {
        switch (walk.Next(member)) {
            case TWalkStep::End:
                return;
            case TWalkStep::Damage:
                if (onDamage(walk.DamageText()) == TVisit::Stop || walk.Ended()) return;
                break;
            case TWalkStep::Member:
                if (visit(member) == TVisit::Stop) return;
                break;
        }
    }
}

// Reads the member's data to its end and discards it; the result tells a proper end from a
// failure.
TBlockResult DrainMember(TArchiveReader& reader) {
    for (;;) {
        TArchiveReader::TBlock block;
        const TBlockResult r = reader.ReadBlock(block);
        if (r != TBlockResult::Data) return r;
    }
}

}  // namespace arc
