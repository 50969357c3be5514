/*
 * Prints the help for the option set from a table of names and meanings, framed by a heading and a
 * closing paragraph. The text is fixed: nothing is looked up in the drivers, so a change to a
 * switch there has to be repeated here by hand. Entries appear in table order, and the closing
 * paragraph covers the names the table leaves out.
 */
#include "OptionHelp.h"

#include <ostream>

namespace arckit::arctool {

namespace {

// One entry of the help. It holds just pointers, so the texts must outlive the table, as string
// literals do.
struct OptionMeaning {
    // Shown as the entry's heading and not matched against input, so one entry can cover several
    // options, as "jso, jse" does.
    const char* name;
    // Holds no line breaks, since the indent is written once per entry: a break inside would start
    // the next line at the left margin.
    const char* meaning;
};

// From the drivers' command builders (library/drivers): which value gives which switch. -1 (not
// set) gives no switch anywhere.
const OptionMeaning kMeanings[] = {
    {"c",
     "extract: 1 replaces files regardless of their times (zip, cab, bga: -o; 7z: -aoa; rar: without "
     "-u; lzh: -c1; yz1: -cN). arctool extracts into a private folder first, so its -k and -y decide "
     "instead."},
    {"x",
     "extract: 0 drops the stored folders (zip, cab: -j; 7z: e; rar: -e; tar: -use-directory=0; "
     "bga: unless 1; yz1: -xN); the same as --flat."},
    {"r",
     "add: 1 recurses into folders (zip, cab, bga: -r; arctool sets it for zip and cab); 7z: 0 -r-, "
     "2 -r (wildcards in every folder); lzh: -rN."},
    {"n",
     "1 keeps the DLL's own display off (zip: --i, and -q -o when adding; cab, bga: -i; 7z: -hide; "
     "tar: --display-dialog=0; yz1: -i)."},
    {"a",
     "add: zip: 1 system and hidden files (-S), 2 folder entries too (else -D); tar: 1 -AH, 0 -I; "
     "bga: -a."},
    {"u", "add, zip: 1 only members that are newer (-u)."},
    {"l", "add, zip: 1 names each file (-v)."},
    {"jm", "add: the compression level (zip: -0..-9; tgz, bz2: the level; bga: -l)."},
    {"jc", "add, zip: 1 repairs the archive first (-FF)."},
    {"ji", "zip: 1 DOS names (-k); cab: 1 quiet (-q)."},
    {"gd", "add, zip: 1 strips a self-extractor stub (-J)."},
    {"gw", "sfx: 1 a Win32 self-extractor (zip, 7z, yz1); 7z makes no other."},
    {"m",
     "extract, 7z: 2 renames the new file (-aou); rar: 1 answers yes (-y); yz1: the compression level "
     "(-yN)."},
    {"jn", "extract, 7z: 1 skips files already there (-aos)."},
    {"y", "7z: 1 answers yes to every question (-y)."},
    {"w", "a work folder (7z: -w; cab: -h; lzh: -w)."},
    {"o", "tar: 1 -g."},
    {"p", "tar: -check-all-path=N; rar: 1 solid (-s); yz1: -zN."},
    {"jx", "a pattern of names to leave out, repeatable (-o jx=*.bak -o jx=*.tmp; 7z: -x!; lzh: -jx)."},
    {"jso, jse", "lzh: arctool sets both to 1, as the LHA family requires."},
    {"UserOptions", "switches added as typed to every command of the DLL (-o UserOptions=-h)."},
    {"UserFileList", "names added as typed after the names of every command, in every format."},
    {"ResFileName",
     "a file to write the names into, given to the DLL as @FILE for the commands ResFileUsage names "
     "(every format; arctool uses a private one of its own for names that look like switches)."},
    {"ResFileUsage",
     "the commands that use ResFileName, a comma list of ruOnPack, ruOnUnpack, ruOnRemoveItem, "
     "ruOnUpdate (default: the first three)."},
    {"IncludeExtraStreams",
     "true (the default) or false: extract restores the named streams a member carries (stored as "
     "NAME followed by StreamSeparator and the stream's name) as user extended attributes of its file."},
    {"StreamSeparator", "what separates a file's name from a named stream's in member names (default ;#)."},
    {"PackFilter", "pfComponent (the default) or pfArchiver; no driver on this system reads it."},
};

}  // namespace

void PrintOptionHelp(std::ostream& out) {
    out << "Options of the option set, given as -o NAME=VALUE (repeatable), and what each driver makes of "
           "them:\n\n";
    // The entry for u comes out as "u" after two spaces and, on the next line after six, "add,
    // zip: 1 only members that are newer (-u)."
    for (const OptionMeaning& m : kMeanings) out << "  " << m.name << "\n      " << m.meaning << "\n";
    // The adjacent literals form one string, so lines break just where \n stands. The patterns
    // overlap the table: js* and g* mean the names beyond jso, jse, gd and gw. An option that
    // gains an entry above has to leave this list.
    out << "\nEvery other name of the option set (e, f, h, i, s, t, z, jd, je, jf, jh, jo, job, jp, jr, "
           "js*,\n"
           "jw, jy*, jz, g*) is passed only to the LHA family, as the UNLHA32.DLL switch -NAMEVALUE (-o "
           "h=1:\n"
           "-h1); the other formats ignore it. An unknown name, or a value out of range, is a usage error.\n";
}

}  // namespace arckit::arctool
