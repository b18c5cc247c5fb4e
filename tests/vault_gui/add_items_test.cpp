// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeFilePicker.h"
#include "FixtureVault.h"
#include "PhoneLikeFiles.h"
#include "ShellFixture.h"
#include "core/crypto/DecryptStream.h"
#include "core/store/Persistence.h"
#include "core/vault/OpenVault.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/vault/AddDialog.h"
#include "gui/vault/VaultGridPage.h"
#include "gui/vault/VaultScreen.h"
#include "gui/vault/VaultTileDelegate.h"

#include <QCheckBox>
#include <QDialog>
#include <QDirIterator>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

namespace ombrel::test {
namespace {

// What the tests add: two files and a folder with a tree, as a user's disk holds them.
struct Sources {
    QString picture; // beach.jpg, a photo
    QString text;    // notes.txt
    QString folder;  // Album/: hill.png, Inner/list.txt
    QStringList all() const { return {picture, text, folder}; }
};

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

void writePicture(const QString& path, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(20, 40, 160));
    sky.setColorAt(1, QColor(250, 160, 40));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(250, 230, 90));
    painter.drawEllipse(QPoint(size.width() / 3, size.height() / 2), size.height() / 6,
                        size.height() / 6);
    painter.end();
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(image.save(path)) << path.toStdString();
}

// Files under a vault folder that a run writes before they are in place.
QStringList leftovers(const QString& vaultPath) {
    QStringList found;
    for (QDirIterator it(vaultPath, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String("tmp"))) found << path;
    }
    return found;
}

class AddItemsTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        filePicker = std::make_shared<FakeFilePicker>();
        FilePicker::install(filePicker);
        const QString from = otherFolder(QStringLiteral("from"));
        sources.picture = from + QStringLiteral("/beach.jpg");
        sources.text = from + QStringLiteral("/notes.txt");
        sources.folder = from + QStringLiteral("/Album");
        writePicture(sources.picture, QSize(900, 600));
        writeFile(sources.text, "Sunscreen\nTowels\nA good book\n");
        writePicture(sources.folder + QStringLiteral("/hill.png"), QSize(300, 200));
        writeFile(sources.folder + QStringLiteral("/Inner/list.txt"), "one\ntwo\n");
    }

    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FilePicker::install(nullptr);
        ShellFixture::TearDown();
        if (phoneSession) phoneSession->close();
    }

    // Enters the fixture's version-3 vault as the calculator does once the password found
    // it, and waits for its root.
    void enterVault() {
        vault = std::make_unique<FixtureVault>(otherFolder(QStringLiteral("data")), VaultKind::v3);
        openWindow();
        VaultHit hit;
        hit.folderName = QFileInfo(vault->vault.vaultPath()).fileName();
        hit.dataDir = QFileInfo(vault->vault.vaultPath()).path();
        frame->enterVault(FixtureVault::password(VaultKind::v3), std::move(hit));
        screen = find<VaultScreen>("vaultScreen");
        ASSERT_NE(screen, nullptr);
        TRY_COMPARE(screen->folder().curDirItems.size(), 7);
        // The fixture's password is weak: the reminder comes once.
        TRY_VERIFY(find<QDialog>("msgBox") != nullptr);
        clickIn(
            find<QDialog>("msgBox")->findChild<QPushButton*>(QStringLiteral("msgBoxButton_ok")));
        TRY_VERIFY(find<QDialog>("msgBox") == nullptr);
    }

    // The same vault read-only from a phone.
    void enterFromPhone() {
        vault = std::make_unique<FixtureVault>(otherFolder(QStringLiteral("data")), VaultKind::v3);
        openWindow();
        phoneSession = fixtureSession(vault->vault, FixtureVault::password(VaultKind::v3),
                                      std::make_shared<PhoneLikeFiles>());
        screen = new VaultScreen(phoneSession, 0, [] {});
        window->navigator()->push(screen);
        TRY_COMPARE(screen->folder().curDirItems.size(), 7);
        TRY_COMPARE(window->windowTitle(), QStringLiteral("Vault"));
        QCoreApplication::processEvents();
    }

    VaultFolderModel& shown() const { return screen->folder(); }
    OpenVault& session() const { return shown().vault(); }
    QListView* grid() const { return screen->page()->gridView(); }
    QWidget* viewport() const { return grid()->viewport(); }

    // A click as the platform delivers it: to the window the widget is in.
    void clickIn(QWidget* widget, std::optional<QPoint> at = std::nullopt,
                 Qt::MouseButton button = Qt::LeftButton) {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
        QWidget* top = widget->window();
        const QPoint inWindow = widget->mapTo(top, at.value_or(widget->rect().center()));
        QTest::mouseClick(top->windowHandle(), button, {}, inWindow);
        QCoreApplication::processEvents();
    }
    // The bottom bar is rebuilt after each change: its entries show once it has been laid out.
    void clickBar(const char* name) {
        TRY_VERIFY(find(name) != nullptr);
        clickInWindow(name);
    }
    // Chooses a pop-up menu's entry with the mouse.
    void chooseInMenu(const char* key) {
        QMenu* menu = nullptr;
        TRY_VERIFY((menu = find<QMenu>("popupMenu")) != nullptr);
        QAction* action = menu->findChild<QAction*>(QString::fromLatin1(key));
        ASSERT_NE(action, nullptr) << key;
        clickIn(menu, menu->actionGeometry(action).center());
    }
    QStringList menuKeys() {
        QStringList keys;
        if (QMenu* menu = find<QMenu>("popupMenu"))
            for (QAction* action : menu->actions())
                keys << (action->isSeparator() ? QStringLiteral("|") : action->objectName());
        return keys;
    }
    QPoint tileCentre(const QString& fileID) const {
        for (int row = 0; row < grid()->model()->rowCount(); ++row)
            if (shown().curDirItems.value(row) && shown().curDirItems[row]->info->fileID == fileID)
                return grid()->visualRect(grid()->model()->index(row, 0)).center();
        return {};
    }
    // A point of the grid where no tile is.
    QPoint emptyArea() const {
        const QPoint corner(viewport()->width() - 5, viewport()->height() - 5);
        EXPECT_FALSE(grid()->indexAt(corner).isValid());
        return corner;
    }

    // Drags the files from outside the program onto a point of the grid and lets go, as
    // a file manager's drag arrives: a real drag whose pointer moves and release reach
    // the window. The drop's outcome as the drag's source learns it.
    Qt::DropAction dragOnto(const QStringList& paths, QPoint inViewport) {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        auto* data = new QMimeData;
        data->setUrls(urls);
        QObject source;
        auto* drag = new QDrag(&source);
        drag->setMimeData(data);
        QWindow* handle = window->windowHandle();
        const QPoint target = viewport()->mapTo(window.get(), inViewport);
        // The drag runs its own event loop: the pointer moves once it is running.
        QTimer::singleShot(0, handle, [handle, target] {
            QTest::mouseMove(handle, target - QPoint(30, 30));
            QTest::mouseMove(handle, target - QPoint(10, 10));
            QTest::mouseMove(handle, target);
            QTest::mouseRelease(handle, Qt::LeftButton, {}, target);
        });
        return drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    }

    AddDialog* addDialog() const { return find<AddDialog>("addDialog"); }
    template <class T = QWidget> T* inDialog(const char* name) const {
        AddDialog* dialog = addDialog();
        return dialog ? dialog->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    // Starts the shown add dialog's run and waits for its outcome.
    void runAdding(bool removeOriginals = false) {
        TRY_VERIFY(addDialog() != nullptr);
        auto* remove = inDialog<QCheckBox>("addRemoveOriginals");
        ASSERT_NE(remove, nullptr);
        EXPECT_FALSE(remove->isChecked()); // off unless the user ticks it
        if (removeOriginals) clickIn(remove, QPoint(8, remove->height() / 2));
        EXPECT_EQ(remove->isChecked(), removeOriginals);
        clickIn(inDialog("addStart"));
        TRY_VERIFY(inDialog("addDone") && inDialog("addDone")->isVisible());
    }
    QString outcome() const {
        auto* text = inDialog<QLabel>("addText");
        return text ? text->text() : QString();
    }
    void closeDialog() {
        clickIn(inDialog("addDone"));
        TRY_VERIFY(addDialog() == nullptr);
    }

    // The shown folder's items after the first `from`, their records read.
    QList<CurDirEntry> itemsFrom(qsizetype from) const {
        QList<CurDirEntry> items = shown().curDirItems.mid(from);
        for (const CurDirEntry& item : items)
            shown().ensureItemLoaded(item->info);
        return items;
    }
    QByteArray plainBytes(const CurDirEntry& item) const {
        return decryptVaultBytes(readAll(item->path), session().key());
    }
    // Waits until the shown folder, listed again, has `count` items.
    void waitForListing(qsizetype count) {
        TRY_VERIFY(!shown().loading && shown().curDirItems.size() == count);
        QCoreApplication::processEvents();
    }

    // Checks that `items` are the sources added in order: the picture with its
    // thumbnail, the text, and the folder with its tree below it.
    void expectAddedSources(const QList<CurDirEntry>& items, const QByteArray& pictureBytes,
                            const QByteArray& textBytes) {
        ASSERT_EQ(items.size(), 3);
        const CurDirEntry picture = items[0], text = items[1], folder = items[2];
        EXPECT_EQ(picture->info->origPath(), sources.picture);
        EXPECT_EQ(picture->info->fileType(), FileType::pic);
        EXPECT_EQ(picture->info->picW(), 900);
        EXPECT_EQ(picture->info->picH(), 600);
        EXPECT_FALSE(QImage::fromData(picture->info->thumbnail()).isNull());
        EXPECT_EQ(plainBytes(picture), pictureBytes);
        EXPECT_EQ(text->info->origPath(), sources.text);
        EXPECT_EQ(text->info->fileType(), FileType::txt);
        EXPECT_EQ(plainBytes(text), textBytes);
        EXPECT_TRUE(folder->isDir);
        EXPECT_EQ(folder->info->origPath(), QStringLiteral("Album"));
        // Below the folder: its picture, and its inner folder with the list.
        const QList<FileInfoRow> below = session().persistence()->loadCurDirItemStubs(folder->path);
        ASSERT_EQ(below.size(), 2);
        EXPECT_TRUE(QFileInfo(folder->path).isDir());
        EXPECT_TRUE(leftovers(session().path()).isEmpty())
            << leftovers(session().path()).join(' ').toStdString();
    }

    std::shared_ptr<FakeFilePicker> filePicker;
    Sources sources;
    std::unique_ptr<FixtureVault> vault;
    std::shared_ptr<OpenVault> phoneSession;
    QPointer<VaultScreen> screen;
};

// Two files and a folder dragged from the file manager: onto the grid's empty area they
// join the shown folder, onto a folder's tile they go into that folder.
TEST_F(AddItemsTest, DroppedFilesAndFoldersBecomeItemsWhereTheyLand) {
    enterVault();
    const QByteArray pictureBytes = readAll(sources.picture);
    const QByteArray textBytes = readAll(sources.text);

    // Onto the empty area: the root.
    ASSERT_EQ(dragOnto(sources.all(), emptyArea()), Qt::CopyAction);
    TRY_VERIFY(addDialog() != nullptr);
    EXPECT_EQ(outcome(), QStringLiteral("3 item(s) will be encrypted into Vault."));
    runAdding();
    // The folder counts with the picture and the folder below it.
    EXPECT_EQ(outcome(), QStringLiteral("Added 6"));
    closeDialog();
    waitForListing(10);
    EXPECT_EQ(grid()->model()->rowCount(), 10);
    const QList<CurDirEntry> atRoot = itemsFrom(7);
    expectAddedSources(atRoot, pictureBytes, textBytes);
    // The originals stay where they were.
    for (const QString& path : sources.all())
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    // The new picture's tile shows its thumbnail.
    TRY_VERIFY(VaultTileDelegate::tileReady(*atRoot[0], screen->page()->tileSize().itemWidth));

    // Onto the Docs folder's tile: into Docs, the root unchanged.
    ASSERT_EQ(dragOnto(sources.all(), tileCentre(vault->docs)), Qt::CopyAction);
    TRY_VERIFY(addDialog() != nullptr);
    EXPECT_EQ(outcome(), QStringLiteral("3 item(s) will be encrypted into Docs."));
    runAdding();
    closeDialog();
    waitForListing(10);
    clickIn(viewport(), tileCentre(vault->docs));
    TRY_VERIFY(shown().curDir == vault->vault.folderPath(vault->docs) && !shown().loading &&
               shown().curDirItems.size() == 4);
    EXPECT_EQ(shown().curDirItems[0]->info->fileID, vault->letter);
    expectAddedSources(itemsFrom(1), pictureBytes, textBytes);
}

// The bar's Add offers files and a folder from the system's pickers; the originals are
// removed only when the user ticks it, after their items are written.
TEST_F(AddItemsTest, AddInTheBarTakesWhatThePickersChose) {
    enterVault();
    for (const char* name : {"barDecrypt", "barAdd", "barDelete", "barRefresh"})
        EXPECT_NE(find(name), nullptr) << name;
    const QByteArray pictureBytes = readAll(sources.picture);
    const QByteArray textBytes = readAll(sources.text);

    // Cancelled pickers add nothing.
    clickBar("barAdd");
    EXPECT_EQ(menuKeys(), (QStringList{"addFiles", "addFolder"}));
    chooseInMenu("addFiles");
    EXPECT_EQ(filePicker->titles, QStringList{"Choose the files to add to the vault"});
    clickBar("barAdd");
    chooseInMenu("addFolder");
    EXPECT_EQ(picker->titles, QStringList{"Choose a folder to add to the vault"});
    QCoreApplication::processEvents();
    EXPECT_EQ(addDialog(), nullptr);

    filePicker->answer = QStringList{sources.picture, sources.text};
    clickBar("barAdd");
    chooseInMenu("addFiles");
    TRY_VERIFY(addDialog() != nullptr);
    EXPECT_EQ(outcome(), QStringLiteral("2 item(s) will be encrypted into Vault."));
    runAdding(true);
    EXPECT_EQ(outcome(), QStringLiteral("Added 2"));
    closeDialog();
    waitForListing(9);
    EXPECT_EQ(screen->barIndex(), 1);
    EXPECT_FALSE(QFileInfo::exists(sources.picture));
    EXPECT_FALSE(QFileInfo::exists(sources.text));

    picker->answer = sources.folder;
    clickBar("barAdd");
    chooseInMenu("addFolder");
    runAdding();
    closeDialog();
    waitForListing(10);
    // The files are gone from the disk but not from the vault.
    expectAddedSources(itemsFrom(7), pictureBytes, textBytes);
    EXPECT_TRUE(QFileInfo::exists(sources.folder + QStringLiteral("/hill.png")));
}

// The empty area's menu offers adding and a new folder; Cancel in the middle of a run
// keeps the items done and leaves nothing half written.
TEST_F(AddItemsTest, EmptyAreaMenuAndCancelInTheMiddle) {
    enterVault();
    clickIn(viewport(), emptyArea(), Qt::RightButton);
    EXPECT_EQ(menuKeys(), (QStringList{"addFiles", "addFolder", "newFolder", "|", "cancel"}));
    chooseInMenu("newFolder");
    QLineEdit* name = nullptr;
    TRY_VERIFY((name = find<QLineEdit>("textPromptField")) != nullptr);
    name->setText(QStringLiteral("Holidays"));
    clickIn(find("textPromptOk"));
    waitForListing(8);
    QList<CurDirEntry> made = itemsFrom(7);
    EXPECT_TRUE(made[0]->isDir);
    EXPECT_EQ(made[0]->info->origPath(), QStringLiteral("Holidays"));
    EXPECT_TRUE(QFileInfo(made[0]->path).isDir());
    EXPECT_FALSE(shown().selectionMode);

    // Twelve files of 4 MiB, twice as many as the run works on at once: Cancel as the
    // second one is done, so some have surely not started.
    QStringList big;
    QByteArray bytes(4 << 20, Qt::Uninitialized);
    for (int i = 1; i <= 12; ++i) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                              bytes.size() / 4);
        big << otherFolder(QStringLiteral("big")) + QStringLiteral("/part%1.bin").arg(i);
        writeFile(big.last(), bytes);
    }
    filePicker->answer = big;
    clickIn(viewport(), emptyArea(), Qt::RightButton);
    chooseInMenu("addFiles");
    TRY_VERIFY(addDialog() != nullptr);
    bool cancelled = false;
    // Pressed while the dialog shows the run's report, so the run is surely in the middle.
    QObject::connect(addDialog(), &AddDialog::progressShown, addDialog(),
                     [&](const AddProgress& progress) {
                         if (cancelled || progress.filesDone < 2) return;
                         cancelled = true;
                         clickIn(inDialog("addCancel"));
                     });
    clickIn(inDialog("addStart"));
    TRY_VERIFY(inDialog("addDone") && inDialog("addDone")->isVisible());
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(outcome().startsWith(QStringLiteral("Stopped after adding")))
        << outcome().toStdString();
    closeDialog();
    TRY_VERIFY(!shown().loading && shown().curDirItems.size() > 8);
    const QList<CurDirEntry> kept = itemsFrom(8);
    EXPECT_GE(kept.size(), 2);
    EXPECT_LT(kept.size(), big.size());
    // Files run side by side: each kept item is whole, whichever of them it is.
    for (const CurDirEntry& item : kept) {
        const QString source = item->info->origPath();
        EXPECT_TRUE(big.contains(source)) << source.toStdString();
        EXPECT_EQ(plainBytes(item), readAll(source)) << source.toStdString();
    }
    EXPECT_TRUE(leftovers(session().path()).isEmpty())
        << leftovers(session().path()).join(' ').toStdString();
    EXPECT_EQ(session().persistence()->loadCurDirItemStubs(session().path()).size(),
              8 + kept.size());
}

// A phone's vault is read-only: no Add in the bar, no menu on the empty area, and a drop
// is refused.
TEST_F(AddItemsTest, APhoneVaultOffersNoWayToAdd) {
    enterFromPhone();
    EXPECT_NE(find("barDecrypt"), nullptr);
    EXPECT_EQ(find("barAdd"), nullptr);
    EXPECT_EQ(dragOnto(sources.all(), emptyArea()), Qt::IgnoreAction);
    QCoreApplication::processEvents();
    EXPECT_EQ(addDialog(), nullptr);
    clickIn(viewport(), emptyArea(), Qt::RightButton);
    EXPECT_TRUE(menuKeys().isEmpty());
    EXPECT_EQ(shown().curDirItems.size(), 7);
}

} // namespace
} // namespace ombrel::test
