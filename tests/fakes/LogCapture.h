#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Collects the messages logged while it exists (all categories, all levels)
// and still forwards them to the previous handler.
class LogCapture
{
public:
    struct Line
    {
        QtMsgType type;
        QString category;
        QString message;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    [[nodiscard]] QList<Line> lines() const;
    // Lines of one category and level, e.g. criticals of "Velmora.Storage".
    [[nodiscard]] QStringList messages(
        const QString &category, QtMsgType type = QtCriticalMsg) const;
    void clear();
};
