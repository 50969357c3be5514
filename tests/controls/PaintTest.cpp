// The linked pair painted with a loaded archive, through the real MIME database and icon theme:
// every role the views hand to Qt's painting is asked for. ARCKIT_SCREENSHOT names a PNG file to
// keep the picture in.
#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>

#include "ViewFixture.h"

using namespace arckit;

namespace {

using PaintTest = ViewTest;

TEST_F(PaintTest, LinkedPairPaintsALoadedArchive) {
    TShellIcons::Instance().SetTypeLookup(nullptr);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    // The views belong to the window as widgets and to the fixture as components: the window
    // must not delete them first.
    layout->addWidget(tree.get(), 1);
    layout->addWidget(list.get(), 3);
    window.resize(1000, 360);
    for (const char* name : {"docs/readme.txt", "docs/manual.pdf", "docs/img/logo.png", "src/main.cpp",
                             "src/main.h", "build.sh", "notes.md", "data/table.csv", "archive.tar.gz"})
        Add(name, 12345, 4321);
    list->SetShowFolder(true);
    Load();
    tree->SelectPath("Root/");
    window.show();
    const QPixmap picture = window.grab();
    EXPECT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), window.size());
    EXPECT_GT(list->RowCount(), 0);
    if (const QByteArray file = qgetenv("ARCKIT_SCREENSHOT"); !file.isEmpty()) {
        EXPECT_TRUE(picture.save(QString::fromLocal8Bit(file)));
    }
    layout->removeWidget(tree.get());
    layout->removeWidget(list.get());
    tree->setParent(nullptr);
    list->setParent(nullptr);
}

}  // namespace
