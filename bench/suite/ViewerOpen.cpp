// viewer_open ARCHIVE [--sort-by-date]
// The viewer path as Arcroam takes it, offscreen, through our real DLLs: the linked tree and list
// views load the archive, the list shows the first folder, then the same archive is opened again
// (a second open can be served from a listing the DLL keeps). Prints one JSON line of
// milliseconds (first_cpu_ms: the process's CPU time from the load to the first folder shown);
// each step includes the layout and paint that follow, as the user waits for them.
// With --sort-by-date, the list then shows every member and is sorted by time, newest first
// (date_sort_ms), a step of its own so that it adds nothing to the figures (and the peak) of the
// open.
#include <arckit/controls/ArcCtrls.h>
#include <arckit/platform/DynamicLibrary.h>
#include <arckit/platform/FileTime.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

using namespace arckit;

namespace {

struct Viewer {
    Viewer() : tree(new TArcTreeView(nullptr, &window)), list(new TArcListView(nullptr, &window)) {
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(tree, 1);
        layout->addWidget(list, 3);
        tree->SetArcListView(list);
        list->SetShowFolder(true);
        window.resize(1200, 800);
        window.show();
        QCoreApplication::processEvents();
    }
    ~Viewer() { tree->SetArcListView(nullptr); }

    // The path of the first folder below the archive's node, else the archive's node itself.
    std::string FirstFolderPath() const {
        const QTreeWidgetItem* top = tree->topLevelItem(0);
        if (!top) return {};
        return tree->GetNodePath(top->childCount() ? top->child(0) : top);
    }

    QWidget window;
    TArcTreeView* tree;  // children of the window
    TArcListView* list;
};

// User and system time of the whole process so far, in milliseconds.
double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double Step(QElapsedTimer& clock, const auto& action) {
    clock.restart();
    action();
    QCoreApplication::processEvents();
    return double(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const bool sortByDate = argc == 3 && std::string(argv[2]) == "--sort-by-date";
    if (argc != 2 && !sortByDate) {
        std::fprintf(stderr, "usage: viewer_open ARCHIVE [--sort-by-date]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    PinSystemTimeZone();  // as Arcroam's main does
    QApplication app(argc, argv);
    SetLibrarySearchDirs({ARCKIT_ARCHIVER_DIR});
    const std::string archive = argv[1];
    // The views show an empty tree for a missing file: a figure for that would mean nothing.
    if (!std::filesystem::is_regular_file(archive)) {
        std::fprintf(stderr, "viewer_open: %s: no such file\n", archive.c_str());
        return 1;
    }
    try {
        Viewer viewer;
        QElapsedTimer clock;
        const double cpuBefore = CpuMs();
        const double load = Step(clock, [&] { viewer.tree->LoadArchive(archive); });
        const int members = viewer.list->RowCount();
        const std::string folder = viewer.FirstFolderPath();
        const double show = Step(clock, [&] { viewer.list->ShowPath(folder); });
        const double firstCpu = CpuMs() - cpuBefore;
        const double again = Step(clock, [&] {
            viewer.tree->LoadArchive(archive);
            viewer.list->ShowPath(folder);
        });
        std::string dateSort;
        if (sortByDate) {
            viewer.list->ShowPath(viewer.tree->GetNodePath(viewer.tree->topLevelItem(0)));
            QCoreApplication::processEvents();
            const double sorted = Step(clock, [&] { viewer.list->SetSortOrder(lcDate, -1); });
            dateSort = ", \"date_sort_ms\": " + std::to_string(sorted);
        }
        std::printf(
            "{\"members\": %d, \"load_ms\": %.2f, \"show_ms\": %.2f, \"first_ms\": %.2f, \"second_ms\": "
            "%.2f, \"first_cpu_ms\": %.2f%s}\n",
            members, load, show, load + show, again, firstCpu, dateSort.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "viewer_open: %s\n", e.what());
        return 1;
    }
    return 0;
}
