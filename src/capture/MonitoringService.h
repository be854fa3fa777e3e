#pragma once

#include "ClipboardItemEntity.h"
#include "DetectedAppInfo.h"
#include "MonitoringPolicyProviding.h"
#include "PasteboardSnapshot.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ExcludedAppsExcluding;
class NotificationCenter;
class Pasteboard;
class PasteboardReading;
class QTimer;

// Watches the clipboard's change count on the main thread: it looks as soon
// as the platform announces another client's change, and polls at the
// policy's interval for changes that come unannounced. When the count has
// moved, the frontmost application is detected and the change is read as a task
// that never holds up the main thread: first the type list (and the
// password-manager hint's value), from which sensitivity and the excluded
// applications are decided; then the addresses and the string that the type
// test needs (the string only when no image type is offered), from which
// the type, the excluded types, white space and an immediate repeat of the
// last recorded content are decided; only then the large flavours the
// accepted change is stored with (the image, or the rich text). A dropped
// change never transfers its image or rich text. Each accepted change goes
// to onClipboardChanged, with everything read of it, and is then announced
// as "clipboardDidDetectNewContent" on the notification centre.
//
// Announcements are answered by a check queued on the main thread, never
// from inside the platform's own signal. Announcements that come while that
// check waits are answered by it; those that come while a check runs make
// one further check, not one each.
//
// One change is read at a time: a newer change ends the read of an older
// one at once, and a read that ends early (the owner went away or another
// change came, the owner stopped answering, it took too long, or the owner
// sent more of a format than its limit, the last three logged) drops its
// change.
//
// Each change holds what the change hold provider gives it from the moment
// it is seen until it has been handed on or dropped, so that the end of the
// program can wait for a copy still being read, or count it.
//
// Whatever is on the clipboard when monitoring starts counts as seen and is
// never recorded. Code that writes the clipboard itself stores the count it
// reads right after its write in lastChangeCount, so that write is never
// captured. Main thread only.
class MonitoringService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isMonitoring READ isMonitoring NOTIFY isMonitoringChanged)
    Q_PROPERTY(qint64 lastChangeCount READ lastChangeCount WRITE setLastChangeCount NOTIFY
            lastChangeCountChanged)
    Q_PROPERTY(
        QString lastClipboardContent READ lastClipboardContent NOTIFY lastClipboardContentChanged)

public:
    using ItemType = ClipboardItemEntity::ItemType;
    using PasteboardProvider = std::function<Pasteboard &()>;
    // Sees the type list, the addresses and, unless an image type is
    // offered or the addresses are files, the string.
    using TypeDetector = std::function<ItemType(const PasteboardSnapshot &)>;
    using SourceAppDetectorFunction = std::function<std::optional<DetectedAppInfo>()>;
    // Receives the contents of the accepted change as they were classified.
    using ClipboardChangeHandler = std::function<void(
        const PasteboardSnapshot &, ItemType, const std::optional<DetectedAppInfo> &)>;
    // What a change holds while it is read: released once the change has
    // been handed on (after the handler returned) or dropped.
    using ChangeHold = std::shared_ptr<void>;
    using ChangeHoldProvider = std::function<ChangeHold()>;

    // An empty provider, detector or centre stands for the default: the
    // system clipboard, detectItemType, SourceAppDetector::detect and the
    // default notification centre. Installs the restart handler on the
    // policy; the policy and the excluded-applications service must outlive
    // the monitor.
    MonitoringService(MonitoringPolicyScheduling &monitoringPolicy,
        const ExcludedAppsExcluding &excludedAppsService,
        PasteboardProvider pasteboardProvider = {}, TypeDetector typeDetector = {},
        SourceAppDetectorFunction sourceAppDetector = {},
        NotificationCenter *notificationCenter = nullptr, QObject *parent = nullptr);
    ~MonitoringService() override;

    // "clipboardDidDetectNewContent".
    [[nodiscard]] static const QString &clipboardDidDetectNewContentName();

    // Takes the clipboard as it is now as seen, checks whenever a change is
    // announced and polls at the policy's interval. No effect while
    // monitoring.
    Q_INVOKABLE void startMonitoring();
    // Ends polling and the answering of announcements, and the read of a
    // change that is under way.
    Q_INVOKABLE void stopMonitoring();
    // As the program ends: a change the pasteboard has already counted is
    // looked at now; then polling and the answering of announcements end,
    // while a change being read is read to its end and handed on as usual,
    // keeping its hold until then.
    void finishMonitoring();
    // One poll (what each timer tick and each announcement runs). It returns
    // before the change is read whenever the pasteboard answers
    // asynchronously.
    void checkForChanges();
    // Whether a change is being read.
    [[nodiscard]] bool isReading() const { return m_reading != nullptr; }

    // The detected application, or none when it is this application and
    // copies made here are ignored (such a change is still recorded, with
    // no source application).
    [[nodiscard]] std::optional<DetectedAppInfo> filterSourceApp(
        const std::optional<DetectedAppInfo> &app) const;

    // The comparable content of a change: the string of a text or link (empty
    // when there is none), the path of a file or the full list of paths of
    // several, "[Image]" for an image.
    [[nodiscard]] static QString contentString(const PasteboardSnapshot &pasteboard, ItemType type);
    // A text or link trimmed of surrounding white space and line breaks when
    // the content policy trims; anything else unchanged.
    [[nodiscard]] static QString normalizedContent(const QString &content, ItemType type);

    // Contents normalised to at least this many characters are known by
    // their length and digest, worked out away from the main thread: the
    // monitor keeps no copy of a long text to compare the next one with.
    static constexpr qsizetype kDigestedContentLength = 16 * 1024;

    [[nodiscard]] bool isMonitoring() const { return m_isMonitoring; }
    [[nodiscard]] qint64 lastChangeCount() const { return m_lastChangeCount; }
    void setLastChangeCount(qint64 count);
    // The normalised content of the last accepted change other than an
    // image; empty when it was kDigestedContentLength characters or longer
    // (only its length and digest are kept then).
    [[nodiscard]] QString lastClipboardContent() const { return m_lastContent.text; }
    // The interval of the running timer (ms); 0 when stopped.
    [[nodiscard]] int timerIntervalMs() const;

    // The pasteboard the monitor polls (its provider's answer now).
    [[nodiscard]] Pasteboard &pasteboard() const { return m_pasteboardProvider(); }

    [[nodiscard]] const ClipboardChangeHandler &onClipboardChanged() const
    {
        return m_onClipboardChanged;
    }
    void setOnClipboardChanged(ClipboardChangeHandler handler);
    // Empty: changes hold nothing.
    void setChangeHoldProvider(ChangeHoldProvider provider);

Q_SIGNALS:
    void isMonitoringChanged();
    void lastChangeCountChanged();
    void lastClipboardContentChanged();

private:
    // What is kept of a content to know an immediate repeat of it.
    struct ContentFingerprint
    {
        qsizetype length = 0;
        QString text; // the normalised content, when short
        QByteArray digest; // else the digest of it
        // Only white space and line breaks (not part of the comparison).
        bool isBlank = true;

        // `trimmed`: the content is normalised by trimming it.
        [[nodiscard]] static ContentFingerprint of(const QString &content, bool trimmed);
        [[nodiscard]] bool sameContent(const ContentFingerprint &other) const
        {
            return length == other.length && digest == other.digest && text == other.text;
        }
    };

    static QCoro::Task<> readChange(QPointer<MonitoringService> weak,
        std::unique_ptr<PasteboardReading> reading, std::optional<DetectedAppInfo> detected,
        ChangeHold hold);
    // Whether the change the reading is for is still the one to read.
    [[nodiscard]] bool isCurrent(const PasteboardReading &reading);
    // Drops a change whose read ended early; logs the ends that lose a copy.
    static void readEnded(const PasteboardReading &reading);
    void restartMonitoring();
    // Queues one check for an announced change, unless one is queued.
    void changeAnnounced();
    // Ends polling and the answering of announcements; a read that runs
    // goes on.
    void stopTimer();
    void setIsMonitoring(bool value);
    void setLastContent(ContentFingerprint content);

    MonitoringPolicyScheduling &m_monitoringPolicy;
    const ExcludedAppsExcluding &m_excludedAppsService;
    PasteboardProvider m_pasteboardProvider;
    TypeDetector m_typeDetector;
    SourceAppDetectorFunction m_sourceAppDetector;
    NotificationCenter &m_notificationCenter;

    QTimer *m_timer = nullptr;
    // A check for an announced change is queued and has not begun.
    bool m_checkQueued = false;
    qint64 m_lastChangeCount = 0;
    ContentFingerprint m_lastContent;
    bool m_isMonitoring = false;
    ClipboardChangeHandler m_onClipboardChanged;
    ChangeHoldProvider m_changeHoldProvider;
    // The read of the newest change, while it runs (owned by its task).
    PasteboardReading *m_reading = nullptr;
};
