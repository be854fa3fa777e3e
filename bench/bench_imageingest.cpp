// Capturing a 4000 x 3000 screenshot: time until the entry is saved, and the
// longest stretch during which the main thread could not run its event loop
// (the goal is at most 16 ms, one frame).
//
//   main_busy_max_ms: longest gap between two ticks of a 1 ms main-thread
//                     timer, minus the 1 ms, over the whole capture.
//   Arg 0: the owner offers PNG (stored as it stands);
//   Arg 1: the owner offers BMP only (the full-size PNG is encoded here).
#include "BenchMainThread.h"
#include "BenchSmoke.h"
#include "ClipboardService.h"
#include "ImageStorageService.h"
#include "SharedModelContainer.h"
#include "persistence/ModelContext.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

QImage screenshot()
{
    // Flat areas, gradients and fine detail, roughly like a desktop.
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor(30, 60, 90));
    gradient.setColorAt(1, QColor(200, 210, 230));
    painter.fillRect(image.rect(), gradient);
    for (int y = 0; y < 3000; y += 24) {
        for (int x = 0; x < 4000; x += 40)
            painter.fillRect(
                x, y, 30 - (x * 7 + y) % 20, 12, QColor((x * 13) % 256, (y * 7) % 256, 120));
    }
    painter.end();
    return image;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

const PasteboardSnapshot &snapshot(bool bmpOnly)
{
    static const QImage image = screenshot();
    static const PasteboardSnapshot png = [] {
        PasteboardSnapshot::Data data;
        data.types = { NSPasteboardTypePNG };
        data.data.insert(NSPasteboardTypePNG, encoded(image, "png"));
        return PasteboardSnapshot(data);
    }();
    static const PasteboardSnapshot bmp = [] {
        PasteboardSnapshot::Data data;
        data.types = { PasteboardTypeBMP };
        data.data.insert(PasteboardTypeBMP, encoded(image, "bmp"));
        return PasteboardSnapshot(data);
    }();
    return bmpOnly ? bmp : png;
}

} // namespace

static void BM_ImageCapture(benchmark::State &state)
{
    const PasteboardSnapshot &pasteboard = snapshot(state.range(0) == 1);
    QTemporaryDir dir;
    auto container
        = std::move(*ModelContainer::create(historySchema(), ModelConfiguration::inMemory()));
    ImageStorageService images(dir.filePath(QStringLiteral("Images")));
    ClipboardService service(images, *container);

    double worstBusyMs = 0;
    for (auto _ : state) {
        BenchMainThread::GapWatch gaps;
        QEventLoop loop;
        gaps.start();
        QCoro::Task<void> capture
            = service.addItem(pasteboard, ClipboardItemEntity::ItemType::image, std::nullopt);
        // The call itself runs on the main thread up to its first wait.
        gaps.noteNow();
        QCoro::connect(std::move(capture), &loop, [&loop] { loop.quit(); });
        loop.exec();
        gaps.noteNow();
        gaps.stop();

        worstBusyMs = std::max(worstBusyMs, gaps.busyMs());
    }
    state.counters["main_busy_max_ms"] = worstBusyMs;
    state.counters["entries"]
        = double(*container->mainContext().fetchCount(FetchDescriptor<ClipboardItemEntity>()));
}
BENCHMARK(BM_ImageCapture)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(BenchSmoke::iterations(5));

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
