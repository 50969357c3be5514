// The linked tree view and list view over archives of 100,000 members in three shapes, read through
// the real path (archive file component, LHA driver, binding) from the scripted test DLL. Each
// timing includes the layout and paint that follow, as the user waits for them.
//
//   QT_QPA_PLATFORM=offscreen build/<dir>/bench/bin/controls_bench
#include <arckit/controls/ArcCtrls.h>
#include <arckit/platform/DynamicLibrary.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ArchiverDoubleControl.h"

namespace {

constexpr int kMembers = 100000;
const char* const kArchive = "/tmp/controls-bench/big.lzh";
const char* const kExtensions[] = {".txt", ".c", ".h", ".png", ".pdf", ".html", ".json", ""};

enum Shape { kFlat = 0, kThousandFolders = 1, kManyFolders = 2 };

// 100,000 file names: one flat folder, 1,000 folders of 100, or 20,000 first-level folders of 5.
std::vector<std::string> MemberNames(Shape shape) {
    std::vector<std::string> names;
    names.reserve(kMembers);
    char name[64];
    for (int i = 0; i < kMembers; ++i) {
        const char* extension = kExtensions[i % 8];
        switch (shape) {
            case kFlat:
                std::snprintf(name, sizeof name, "file%06d%s", i, extension);
                break;
            case kThousandFolders:
                std::snprintf(name, sizeof name, "dir%04d/file%06d%s", i / 100, i, extension);
                break;
            case kManyFolders:
                std::snprintf(name, sizeof name, "d%05d/file%06d%s", i / 5, i, extension);
                break;
        }
        names.emplace_back(name);
    }
    return names;
}

// A folder of each shape that the ShowPath benchmarks open.
const char* SubFolder(Shape shape) {
    switch (shape) {
        case kFlat:
            return "Root/";
        case kThousandFolders:
            return "Root/dir0500/";
        default:
            return "Root/d10000/";
    }
}

const char* ShapeLabel(Shape shape) {
    static const char* labels[] = {"flat", "1000x100", "20000x5"};
    return labels[shape];
}

class Views {
public:
    explicit Views(Shape shape) : shape_(shape), dbl_("UNLHA32.DLL"), names_(MemberNames(shape)) {
        auto* layout = new QHBoxLayout(&window_);
        layout->addWidget(&tree_, 1);
        layout->addWidget(&list_, 3);
        tree_.SetArcListView(&list_);
        list_.SetShowFolder(true);
        window_.resize(1200, 800);
        window_.show();
        Script();
    }
    ~Views() { tree_.SetArcListView(nullptr); }

    // The double keeps a log of every call: start each round with a fresh one.
    void Script() {
        dbl_.Reset();
        for (size_t i = 0; i < names_.size(); ++i)
            dbl_.AddMember(ArchiverDouble::Member(names_[i], DWORD(1000 + i), DWORD(400 + i / 2)));
    }
    void Settle() { QCoreApplication::processEvents(); }

    Shape shape_;
    ArchiverDouble dbl_;
    std::vector<std::string> names_;
    QWidget window_;
    TArcTreeView tree_;
    TArcListView list_;
};

// The widgets are children of the window only for layout; the Views object owns them.
struct ViewsHolder {
    explicit ViewsHolder(Shape shape) : views(std::make_unique<Views>(shape)) {}
    ~ViewsHolder() {
        views->tree_.setParent(nullptr);
        views->list_.setParent(nullptr);
    }
    std::unique_ptr<Views> views;
};

void LoadArchive(benchmark::State& state) {
    ViewsHolder holder(Shape(state.range(0)));
    Views& v = *holder.views;
    for (auto _ : state) {
        state.PauseTiming();
        v.Script();
        state.ResumeTiming();
        // Two reads of 100,000 members, the tree built, every member listed in the list view.
        v.tree_.LoadArchive(kArchive);
        v.Settle();
    }
    state.SetLabel(ShapeLabel(v.shape_));
    state.counters["rows"] = v.list_.RowCount();
    state.counters["nodes"] = double(v.tree_.model()->rowCount());
}

// One fill of the list for a path, the tree's node selected to match.
void ShowPath(benchmark::State& state, const std::string& path) {
    ViewsHolder holder(Shape(state.range(0)));
    Views& v = *holder.views;
    v.tree_.LoadArchive(kArchive);
    for (auto _ : state) {
        v.list_.ShowPath(path);
        v.Settle();
    }
    state.SetLabel(std::string(ShapeLabel(v.shape_)) + " " + path);
    state.counters["rows"] = v.list_.RowCount();
}

void ShowArchive(benchmark::State& state) { ShowPath(state, "big.lzh/"); }
void ShowRoot(benchmark::State& state) { ShowPath(state, "Root/"); }
void ShowSubFolder(benchmark::State& state) { ShowPath(state, SubFolder(Shape(state.range(0)))); }

// A click on a node: the list fills for the new node; alternates between two folders.
void ClickNodes(benchmark::State& state) {
    ViewsHolder holder(Shape(state.range(0)));
    Views& v = *holder.views;
    v.tree_.LoadArchive(kArchive);
    const std::string paths[2] = {"Root/", SubFolder(v.shape_)};
    int next = 0;
    for (auto _ : state) {
        v.tree_.SelectPath(paths[next]);
        next ^= 1;
        v.Settle();
    }
    state.SetLabel(std::string(ShapeLabel(v.shape_)) + " " + paths[0] + " <-> " + paths[1]);
}
void SortAllRows(benchmark::State& state) {
    ViewsHolder holder(Shape(state.range(0)));
    Views& v = *holder.views;
    v.tree_.LoadArchive(kArchive);  // the archive's node: 100,000 file rows
    int column = 0;
    for (auto _ : state) {
        emit v.list_.header()->sectionClicked(column);
        column = (column + 1) % 6;
        v.Settle();
    }
    state.SetLabel(std::string(ShapeLabel(v.shape_)) + " rows=" + std::to_string(v.list_.RowCount()));
}

void SelectEveryFolder(benchmark::State& state) {
    // FindNodeByPath for every folder node, without the list's fill.
    ViewsHolder holder(Shape(state.range(0)));
    Views& v = *holder.views;
    v.tree_.LoadArchive(kArchive);
    v.tree_.SetArcListView(nullptr);
    std::vector<std::string> paths;
    QTreeWidgetItem* root = v.tree_.FindNodeByPath("Root/");
    for (int i = 0; root && i < root->childCount(); ++i) paths.push_back(v.tree_.GetNodePath(root->child(i)));
    for (auto _ : state)
        for (const std::string& path : paths) benchmark::DoNotOptimize(v.tree_.FindNodeByPath(path));
    state.SetLabel(std::string(ShapeLabel(v.shape_)) + " folders=" + std::to_string(paths.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.size()));
}

BENCHMARK(LoadArchive)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(ShowArchive)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(ShowRoot)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(ShowSubFolder)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(ClickNodes)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(SortAllRows)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(SelectEveryFolder)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    SetLibrarySearchDirs({DoubleDirectory("lha")});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
