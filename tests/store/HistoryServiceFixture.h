#pragma once

#include "BookmarkPolicy.h"
#include "ClipboardContentPolicy.h"
#include "ClipboardService.h"
#include "FakePasteboard.h"
#include "ImageStorageService.h"
#include "SharedModelContainer.h"
#include "TestSandbox.h"
#include "persistence/ModelContext.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

// What the clipboard holds after another application copied plain text.
inline PasteboardSnapshot textSnapshot(const QString &text)
{
    FakePasteboard pasteboard;
    pasteboard.setFormats({ { QStringLiteral("text/plain"), text.toUtf8() } });
    return pasteboard.snapshot();
}

// A history service over an in-memory store (or the store file given) with
// its own Images folder, fresh preferences and fresh policies; set up before
// and torn down after each test function.
class HistoryServiceFixture
{
protected:
    void setUpHistoryService(const QString &storePath = {})
    {
        m_sandbox = std::make_unique<TestSandbox>();
        ClipboardContentPolicy::resetSharedForTesting();
        BookmarkPolicy::resetSharedForTesting();
        m_dir = std::make_unique<QTemporaryDir>();
        auto container = ModelContainer::create(historySchema(),
            storePath.isEmpty() ? ModelConfiguration::inMemory()
                                : ModelConfiguration::atPath(storePath));
        QVERIFY(container);
        m_container = std::move(*container);
        m_images = std::make_unique<ImageStorageService>(m_dir->filePath(QStringLiteral("Images")));
        m_service = std::make_unique<ClipboardService>(*m_images, *m_container);
    }

    void tearDownHistoryService()
    {
        m_service.reset();
        m_images.reset();
        m_container.reset();
        m_dir.reset();
        ClipboardContentPolicy::resetSharedForTesting();
        BookmarkPolicy::resetSharedForTesting();
        m_sandbox.reset();
    }

    ModelContext &context() { return m_container->mainContext(); }

    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ModelContainer> m_container;
    std::unique_ptr<ImageStorageService> m_images;
    std::unique_ptr<ClipboardService> m_service;
};
