// Loads an archive into the member list view and prints the names of the members it holds.
#include <arckit/controls/ArcCtrls.h>

#include <QApplication>
#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: list-archive-view ARCHIVE\n";
        return 2;
    }
    QApplication application(argc, argv);
    try {
        arckit::TCustomArcListView view;
        view.SetArcFileName(argv[1]);
        view.LoadMembers();
        for (const arckit::TArcMemberInfo& member : view.Members())
            std::cout << member.Info.szFileName << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "list-archive-view: " << e.what() << "\n";
        return 1;
    }
}
