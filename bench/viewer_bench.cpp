// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a 12-megapixel photo (4000 x 3000 JPEG in a version-2 vault file) in the
// viewer, from the call that opens it to the first frame that shows the decoded
// picture, next to the anchor: decoding the same plain JPEG file with
// QImageReader::setScaledSize to the screen's width. Goal: under 1.3 x the anchor.
// The screen is a 1920 x 1080 offscreen screen, so both decode to 1920 x 1440.
//
// PageToNextPhoto: Arrow Right / Left between two such photos, from the key to the
// first frame of the other page with its picture (it decodes while the pages slide).
// LoadOnWorker (the decrypt-and-decode job alone) and DecryptOnly show where the
// viewer's time goes.
#include "Await.h"
#include "FixtureVault.h"
#include "PaintWatch.h"
#include "TempDir.h"
#include "VaultBuilder.h"
#include "core/vault/OpenVault.h"
#include "core/vault/PictureLoader.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/PictureView.h"
#include "gui/kit/WindowChrome.h"
#include "gui/vault/VaultPictureViewer.h"
#include "gui/vault/ViewerPage.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QImageWriter>
#include <QScreen>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <memory>

namespace ombrel {
namespace {

const QString kPassword = QStringLiteral("1.618");

// A photo-like 4000 x 3000 JPEG: smooth light and shade with sensor-like grain, so it
// compresses (about 4 MB) and decodes like a camera picture rather than a flat pattern.
QByteArray photoJpeg() {
    QImage image(4000, 3000, QImage::Format_RGB32);
    std::uint32_t x = 2463534242u;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int c = 0; c < image.width(); ++c) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const int grain = int(x % 25) - 12;
            const double light = 0.5 + 0.25 * std::sin(c / 310.0) * std::cos(y / 270.0) +
                                 0.2 * std::sin((c + y) / 90.0);
            auto channel = [&](double base) {
                return std::clamp(int(base * light * 255) + grain, 0, 255);
            };
            line[c] = qRgb(channel(0.95), channel(0.8 + 0.1 * std::sin(y / 500.0)), channel(0.6));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

struct Scene {
    QTemporaryDir dir;
    QByteArray jpeg;
    QString plainPath;
    QString vaultFile;
    std::optional<test::VaultBuilder> vault;
    std::shared_ptr<OpenVault> session;
    std::unique_ptr<VaultFolderModel> folder;
    std::unique_ptr<OmbrelWindow> window;
    QWidget* base = nullptr;

    Scene() {
        jpeg = photoJpeg();
        plainPath = test::writeFile(dir.filePath("photo.jpg"), jpeg);
        vault.emplace(dir.filePath("data"), kPassword, test::VaultKind::v3, 2);
        vaultFile = vault->itemPath(
            vault->addFile(vault->name(), QStringLiteral("/sdcard/DCIM/IMG_0001.jpg"), jpeg));
        vault->addFile(vault->name(), QStringLiteral("/sdcard/DCIM/IMG_0002.jpg"), jpeg);
        session = test::openFixtureVault(*vault, kPassword);
        folder = std::make_unique<VaultFolderModel>(session);
        test::await(folder->reloadCurDir([](int, int) {}));
        window = std::make_unique<OmbrelWindow>();
        initDesktopWindow();
        base = new QWidget;
        window->navigator()->push(base);
        QCoreApplication::processEvents();
        const QScreen* screen = window->screen();
        std::cout << "picture: " << jpeg.size() << " bytes; screen: " << screen->geometry().width()
                  << " x " << screen->geometry().height() << " at " << screen->devicePixelRatio()
                  << std::endl;
    }
};

// Made by the first benchmark that needs it; its window must go before the application.
std::unique_ptr<Scene> made;

Scene& scene() {
    if (!made) made = std::make_unique<Scene>();
    return *made;
}

// Ends the vault session of the scene and the scene itself, when a benchmark made it.
void leaveScene() {
    if (!made) return;
    made->session->close();
    made.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int screenPixels() {
    return VaultPictureViewer::decodeWidth(scene().window.get());
}

// From the call that opens the viewer to the first frame with the decoded picture;
// `decoded` is the part until the page has its picture.
struct Opening {
    double seconds = 0;
    double decoded = 0;
    bool atScreenWidth = false;
};

std::optional<Opening> openInViewer() {
    Scene& s = scene();
    Opening result;
    QElapsedTimer timer;
    timer.start();
    QCoro::Task<void> closed = openGallery(s.base, s.folder.get(), 0);
    auto* viewer = s.window->findChild<ViewerPage*>(QStringLiteral("galleryItemWrapper"));
    auto* page = viewer ? qobject_cast<VaultPictureViewer*>(viewer->pages().value(0)) : nullptr;
    if (!page) return std::nullopt;
    PaintWatch watch;
    bool ready = false;
    QObject::connect(page, &VaultPictureViewer::pictureReady, [&] {
        result.decoded = double(timer.nsecsElapsed()) / 1e9;
        ready = true;
        watch.painted = false; // the frame that counts is the first one with the picture
    });
    page->view()->installEventFilter(&watch);
    while (!(ready && watch.painted))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    result.atScreenWidth = page->view()->image().width() == screenPixels();
    page->view()->removeEventFilter(&watch);
    viewer->closeViewer();
    test::await(std::move(closed));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}

// The anchor: the plain file decoded to the screen's width; negative when it failed.
double decodePlainScaled() {
    const int width = screenPixels();
    QElapsedTimer timer;
    timer.start();
    QImageReader reader(scene().plainPath);
    const QSize size = reader.size();
    reader.setScaledSize(QSize(width, qRound(size.height() * double(width) / size.width())));
    const QImage image = reader.read();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return image.width() == width ? seconds : -1;
}

// The two alternate within each iteration, so the load other programs put on the
// machine weighs on both alike. Time = the viewer's; counters in milliseconds.
void OpenInViewerNextToAnchor(benchmark::State& state) {
    double viewer = 0, decoded = 0, anchor = 0;
    for (auto _ : state) {
        const double plain = decodePlainScaled();
        const std::optional<Opening> opening = openInViewer();
        if (!opening || plain < 0 || !opening->atScreenWidth) {
            state.SkipWithError("the picture was not shown at the screen's width");
            break;
        }
        state.SetIterationTime(opening->seconds);
        viewer += opening->seconds;
        decoded += opening->decoded;
        anchor += plain;
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["anchor_ms"] = anchor * 1000 / n;
    state.counters["viewer_ms"] = viewer * 1000 / n;
    state.counters["decoded_ms"] = decoded * 1000 / n;
    state.counters["ratio"] = anchor > 0 ? viewer / anchor : 0;
}

// Paging with Arrow Right / Arrow Left between two such photos: from the key to the
// first frame of the other page with its picture (the page left behind is freed).
void PageToNextPhoto(benchmark::State& state) {
    Scene& s = scene();
    QCoro::Task<void> closed = openGallery(s.base, s.folder.get(), 0);
    auto* viewer = s.window->findChild<ViewerPage*>(QStringLiteral("galleryItemWrapper"));
    if (!viewer) {
        state.SkipWithError("the viewer did not open");
        return;
    }
    auto shownOn = [&](int i) {
        auto* page = qobject_cast<VaultPictureViewer*>(viewer->pages().value(i));
        return page && !page->view()->image().isNull() && viewer->pages().size() == 1;
    };
    while (!shownOn(0))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (s.folder->galleryItems().size() != 2) {
        state.SkipWithError("two photos expected");
        return;
    }
    int at = 0;
    for (auto _ : state) {
        const int to = 1 - at;
        QElapsedTimer timer;
        timer.start();
        viewer->_goTo(to);
        PaintWatch watch;
        bool ready = false;
        QPointer<VaultPictureViewer> page;
        while (!(ready && watch.painted)) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (!page && (page = qobject_cast<VaultPictureViewer*>(viewer->pages().value(to)))) {
                page->view()->installEventFilter(&watch);
                QObject::connect(page, &VaultPictureViewer::pictureReady, [&] {
                    ready = true;
                    watch.painted = false;
                });
            }
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        page->view()->removeEventFilter(&watch);
        while (!shownOn(to))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        at = to;
    }
    viewer->closeViewer();
    test::await(std::move(closed));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void LoadOnWorker(benchmark::State& state) {
    Scene& s = scene();
    const int width = screenPixels();
    for (auto _ : state) {
        LoadedPicture picture =
            test::await(loadVaultPicture(s.session->files(), s.vaultFile, s.session->key(), width));
        if (picture.image.width() != width) state.SkipWithError("decoding failed");
    }
}

void DecryptOnly(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        QByteArray bytes = readVaultPicture(s.vaultFile, *s.session->key());
        benchmark::DoNotOptimize(bytes.data());
        if (bytes.size() != s.jpeg.size()) state.SkipWithError("decryption failed");
    }
}

BENCHMARK(OpenInViewerNextToAnchor)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(4);
BENCHMARK(PageToNextPhoto)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(LoadOnWorker)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(DecryptOnly)->Unit(benchmark::kMillisecond)->MinTime(1);

} // namespace
} // namespace ombrel

int main(int argc, char** argv) {
    // A desktop-sized screen: the viewer decodes to the screen's width.
    QTemporaryDir config;
    const QString screens = config.filePath("screens.json");
    ombrel::test::writeFile(
        screens, R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,
                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ombrel::leaveScene();
    return 0;
}
