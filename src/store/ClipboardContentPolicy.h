#pragma once

#include <QObject>

// Whether captured text is trimmed of surrounding whitespace and line breaks.
// Read once from the preferences ("trimTextWhitespace") when first used;
// every assignment is written back, and only a changed value notifies.
class ClipboardContentPolicy : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool trimTextWhitespace READ trimTextWhitespace WRITE setTrimTextWhitespace NOTIFY
            trimTextWhitespaceChanged)

public:
    static constexpr bool defaultTrimTextWhitespace = false;
    static inline const QString key = QStringLiteral("trimTextWhitespace");

    // The process-wide instance, created on first access and kept until exit.
    static ClipboardContentPolicy &shared();
    // Drops the instance so the next shared() reads the preferences again.
    static void resetSharedForTesting();

    explicit ClipboardContentPolicy(QObject *parent = nullptr);

    [[nodiscard]] bool trimTextWhitespace() const { return m_trimTextWhitespace; }
    void setTrimTextWhitespace(bool value);

Q_SIGNALS:
    void trimTextWhitespaceChanged();

private:
    bool m_trimTextWhitespace;
};
