#include "BundleInfo.h"
#include "UnixSignals.h"

#include <QApplication>
#include <QGuiApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(
        BundleInfo::infoValue(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("1.0.0")));
    QGuiApplication::setDesktopFileName(BundleInfo::releaseIdentifier());
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals();
    return app.exec();
}
