// Prints the names of an archive's members, one a line. The archive's type is found from its
// contents, and the matching archiver DLL is loaded at run time.
#include <arckit/core/ARCHIVES.h>

#include <exception>
#include <iostream>
#include <string>

namespace {

constexpr int kEndOfArchive = -1;

int ListMembers(const std::string& archiveName) {
    arckit::TArchiveFile archive(nullptr);
    archive.SetFileName(archiveName);
    if (archive.OpenArchive(nullptr, 0) != 0) {
        std::cerr << "list-archive: cannot open " << archiveName << " as an archive\n";
        return 1;
    }
    arckit::TArcMemberInfo member{};
    int result = archive.FindFirst("*.*", member);
    for (; result == 0; result = archive.FindNext(member)) std::cout << member.Info.szFileName << "\n";
    archive.CloseArchive();
    if (result != kEndOfArchive) {
        std::cerr << "list-archive: the archiver returned 0x" << std::hex << result << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: list-archive ARCHIVE\n";
        return 2;
    }
    try {
        return ListMembers(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "list-archive: " << e.what() << "\n";
        return 1;
    }
}
