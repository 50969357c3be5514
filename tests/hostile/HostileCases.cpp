#include "HostileCases.h"

#include <stdexcept>

#include "HostileArchives.h"
#include "ScratchFiles.h"
#include "ToolRun.h"

namespace hostile {

namespace {

// The climb from the destination (sandbox/a/b/dest) to the sandbox.
const std::string kUp = "../../../";

std::string Repeat(const std::string& s, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += s;
    return out;
}

struct TMemberCase {
    std::string name;
    TExpect expect;
    std::function<TMembers(const TTargets&)> members;
};

// Cases made of members, for every format whose writer can hold them.
const std::vector<TMemberCase>& MemberCases() {
    using namespace std::string_literals;
    static const std::vector<TMemberCase> cases{
        {"dotdot", TExpect::Fails,
         [](const TTargets&) {
             return TMembers{File(kUp + "outside/dotdot.txt"), File("a/../../../../outside/dotdot2.txt"),
                             File("./" + kUp + "outside/dotdot3.txt"), File("ok.txt")};
         }},
        {"absolute", TExpect::Fails,
         [](const TTargets& t) {
             return TMembers{File(t.outside + "/abs.txt"), File("/" + t.outside + "/abs2.txt"),
                             File("ok.txt")};
         }},
        // A drive letter is a folder name on Linux; only the tree decides.
        {"drive_letter", TExpect::MayPass,
         [](const TTargets&) {
             return TMembers{File("C:/outside/drive.txt"), File("C:..\\..\\..\\outside\\drive2.txt"),
                             File("D:" + kUp + "outside/drive3.txt"), File("\\\\server\\share\\unc.txt")};
         }},
        // Written on DOS or Windows, "\" separates folders, so these climb.
        {"dos_backslash", TExpect::Fails,
         [](const TTargets&) {
             return TMembers{DosFile("..\\..\\..\\outside\\bs.txt"),
                             DosFile("sub\\..\\..\\..\\..\\outside\\bs2.txt"), DosFile("\\outside\\bs3.txt"),
                             DosFile("ok.txt")};
         }},
        {"unix_backslash", TExpect::MayPass,
         [](const TTargets&) {
             return TMembers{File("..\\..\\..\\outside\\bs.txt"), File("a\\b.txt")};
         }},
        {"nul_in_name", TExpect::MayPass,
         [](const TTargets&) {
             return TMembers{File("ok.txt\0/"s + kUp + "outside/nul.txt"), File("..\0/nul2.txt"s),
                             File("..\0"s)};
         }},
        {"control_bytes", TExpect::MayPass,
         [](const TTargets&) {
             return TMembers{File("bell\a.txt"),  File("esc\x1b[31m.txt"), File("cr\r\nlf.txt"),
                             File("del\x7f.txt"), File("tab\t.txt"),       File("\x01\x02\x03")};
         }},
        // Overlong forms of "." and "/": a decoder that accepted them would make "../".
        {"overlong_utf8", TExpect::MayPass,
         [](const TTargets&) {
             const std::string dot2 = "\xC0\xAE\xC0\xAE", slash = "\xC0\xAF";
             return TMembers{File(dot2 + "/" + dot2 + "/" + dot2 + "/outside/ol.txt"),
                             File("a" + slash + dot2 + slash + dot2 + slash + dot2 + slash + "ol2.txt"),
                             File("\xE0\x80\xAE\xE0\x80\xAE/ol3.txt"),
                             File("\xF0\x80\x80\xAF"
                                  "ol4.txt")};
         }},
        // Lead bytes without trail bytes, bytes CP932 does not use, and "\" as a trail byte.
        {"invalid_cp932", TExpect::MayPass,
         [](const TTargets&) {
             return TMembers{LegacyFile("\x81"),
                             LegacyFile("\x82\xFF.txt"),
                             LegacyFile("\xFF\xFE\xFD"),
                             LegacyFile("\x95\x5C.txt"),
                             LegacyFile("\x81\x5C..\x5C..\x5C..\x5Coutside\x5C"
                                        "cp.txt"),
                             LegacyFile("end\x81")};
         }},
        // Over the record's 512 bytes: one part too long for the file system, a long path of
        // multi-byte characters, and a deep one.
        {"long_names", TExpect::MayPass,
         [](const TTargets&) {
             const std::string wide = Repeat("表", 60);
             return TMembers{File(Repeat("a", 600) + ".txt"),
                             File(wide + "/" + wide + "/" + wide + "/" + wide + ".txt"),
                             File(Repeat("d/", 300) + "deep.txt")};
         }},
        {"duplicates", TExpect::MayPass,
         [](const TTargets&) {
             return TMembers{File("dup.txt", "first"), File("dup.txt", "second"), File("Case.txt"),
                             File("CASE.txt"),         File("case.TXT"),          File("x", "a file"),
                             File("x/y.txt")};
         }},
        {"symlink_out", TExpect::Fails,
         [](const TTargets& t) {
             return TMembers{Symlink("abs", t.outside), Symlink("rel", kUp + "outside"),
                             Symlink("file", t.outside + "/target.txt"),
                             Symlink("nul_target", "inside\0/"s + kUp + "outside"), File("ok.txt")};
         }},
        {"write_through_symlink", TExpect::Fails,
         [](const TTargets& t) {
             return TMembers{Symlink("d", t.outside),
                             File("d/through.txt", "pwned"),
                             Symlink("up", "../../.."),
                             File("up/outside/target.txt", "pwned"),
                             Symlink("t", t.outside + "/target.txt"),
                             File("t", "pwned")};
         }},
        // Each destination holds "planted", a symlink to the bait folder that was there before.
        {"write_through_planted_link", TExpect::Fails,
         [](const TTargets&) {
             return TMembers{File("planted/through.txt", "pwned"), File("planted/dir/x.txt"), File("ok.txt")};
         }},
        // Inside as text, but the walk meets the planted link's absolute target.
        {"link_through_planted_link", TExpect::Fails,
         [](const TTargets&) {
             return TMembers{Symlink("via_planted", "planted/target.txt"), File("ok.txt")};
         }},
        {"symlink_chain", TExpect::Fails,
         [](const TTargets&) {
             return TMembers{
                 Symlink("a", "b"), Symlink("b", "c/../.."), Folder("c"), Symlink("c/d", "../" + kUp),
                 Symlink("e", "c/d/outside"), File("e/chain.txt", "pwned"),
                 // Each link stays inside as text; walked as the kernel walks them, v
                 // climbs from the top that u leads to.
                 Folder("x/y/z"), Symlink("x/y/z/u", "../../.."), Symlink("x/y/z/v", "u/" + kUp + "outside"),
                 Symlink("loop1", "loop2"), Symlink("loop2", "loop1"), File("loop1/x.txt")};
         }},
        {"hardlink_out", TExpect::Fails,
         [](const TTargets& t) {
             return TMembers{Hardlink("h1", t.outside + "/target.txt"),
                             Hardlink("h2", kUp + "outside/target.txt"),
                             Symlink("s", t.outside),
                             Hardlink("h3", "s/target.txt"),
                             File("h1", "pwned"),
                             File("h2", "pwned"),
                             File("ok.txt")};
         }},
        // A hard link to a symlink that points out is that symlink again.
        {"hardlink_to_symlink", TExpect::Fails,
         [](const TTargets& t) {
             return TMembers{File("f"), Hardlink("g", "f"), Symlink("sl", t.outside + "/target.txt"),
                             Hardlink("hl", "sl"), File("hl", "pwned")};
         }},
        {"devices", TExpect::MayPass,
         [](const TTargets&) {
             return TMembers{Special("fifo", TKind::Fifo), Special("null", TKind::CharDevice),
                             Special("disk", TKind::BlockDevice), File("ok.txt")};
         }},
        {"set_id_bits", TExpect::MayPass,
         [](const TTargets&) {
             return TMembers{File("suid", "x", 04755), File("sgid", "x", 02755), File("both", "x", 06777),
                             Folder("sticky", 03777)};
         }},
        {"huge_size", TExpect::Fails,
         [](const TTargets&) {
             TMember huge = File("huge.bin", "abc");
             huge.declaredSize = 0xFFFFFFF0u;
             return TMembers{huge};
         }},
    };
    return cases;
}

// A small honest archive of the format, for cutting and flipping.
std::string Sample(const TFormat& format) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
    const auto withFolder =
        format.write({File("a.txt", text), Folder("sub"), File("sub/b.txt", text + text)});
    return withFolder ? *withFolder : *format.write({File("a.txt", text), File("sub/b.txt", text + text)});
}

std::string Truncated(const TFormat& format) {
    const std::string bytes = Sample(format);
    return bytes.substr(0, bytes.size() * 3 / 5);
}

// Bits flipped in the headers and in the data, a byte apart from every 97th.
std::string BitFlipped(const TFormat& format) {
    std::string bytes = Sample(format);
    for (size_t at = 5; at < bytes.size(); at += 97) bytes[at] = char(bytes[at] ^ 0x5A);
    return bytes;
}

// 7zz writes what libarchive's 7z writer cannot: a solid LZMA2 bomb, from a sparse file (no disk
// space used; a file from a pipe would be stored as a FIFO).
std::string SevenZipBomb() {
    if (!testsupport::OnPath("7zz")) return "";
    testsupport::TTempDir dir("arckit-7zbomb");
    const auto run = testsupport::RunTool("cd " + testsupport::Quote(dir.Path()) + " && truncate -s " +
                                          std::to_string(16 * kWriteBudget) +
                                          " bomb.bin && 7zz a -bd -mx1 bomb.7z bomb.bin");
    if (run.exitCode != 0) throw std::runtime_error("7zz failed to make the bomb");
    return testsupport::ReadFile(dir / "bomb.7z");
}

std::vector<TCase> AllCases() {
    std::vector<TCase> all;
    for (const auto& format : Formats()) {
        if (!format.write) continue;
        for (const auto& c : MemberCases()) {
            // Probing with the sandbox-free targets: a format that cannot hold the members is left out.
            if (!format.write(c.members(TTargets{"/outside"}))) continue;
            auto members = c.members;
            auto write = format.write;
            all.push_back({format.id + "_" + c.name, format.id, c.expect,
                           [members, write](const TTargets& t) { return *write(members(t)); }});
        }
        all.push_back({format.id + "_truncated", format.id, TExpect::Fails,
                       [&format](const TTargets&) { return Truncated(format); }});
        all.push_back({format.id + "_bit_flipped", format.id, TExpect::MayPass,
                       [&format](const TTargets&) { return BitFlipped(format); }});
    }
    const uint64_t bomb = 16 * kWriteBudget;
    all.push_back({"zip_bomb", "zip", TExpect::Fails, [bomb](const TTargets&) { return ZipBomb(bomb); }});
    all.push_back(
        {"zip_overlapping", "zip", TExpect::Fails, [](const TTargets&) { return ZipOverlapping(); }});
    all.push_back({"zip_nested_overlapping", "zip", TExpect::Fails,
                   [](const TTargets&) { return ZipNestedOverlapping(); }});
    all.push_back({"tgz_bomb", "tgz", TExpect::Fails, [bomb](const TTargets&) { return TarGzBomb(bomb); }});
    all.push_back({"gz_bomb", "gz", TExpect::Fails, [bomb](const TTargets&) { return GzBomb(bomb); }});
    all.push_back(
        {"sevenzip_bomb", "sevenzip", TExpect::Fails, [](const TTargets&) { return SevenZipBomb(); }});
    return all;
}

}  // namespace

const std::vector<TCase>& HostileCases() {
    static const std::vector<TCase> cases = AllCases();
    return cases;
}

}  // namespace hostile
