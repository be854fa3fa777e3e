#include "StatusBarController.h"

#include "Localization.h"
#include "Logging.h"
#include "StatusBarControllerDelegate.h"
#include "StatusBarSystemTray.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLoggingCategory>
#include <QMenu>
#include <QWindow>

namespace {

const QKeyCombination quitKey(Qt::ControlModifier, Qt::Key_Q);

} // namespace

StatusBarController::StatusBarController(QObject *parent)
    : StatusBarController([] { return std::make_unique<StatusBarSystemTray>(); }, {}, parent)
{
}

StatusBarController::StatusBarController(
    TrayFactory makeTray, StatusBarIconPaths iconPaths, QObject *parent)
    : QObject(parent)
    , m_makeTray(std::move(makeTray))
    , m_iconPaths(std::move(iconPaths))
{
    m_shakeTimer.setTimerType(Qt::PreciseTimer);
    m_shakeTimer.setInterval(1000 / statusBarShakeFramesPerSecond);
    connect(&m_shakeTimer, &QTimer::timeout, this, &StatusBarController::showShakeFrame);
}

StatusBarController::~StatusBarController()
{
    NotificationCenter::defaultCenter().removeObserver(m_languageObserver);
    // The tray must let go of the menu before the menu goes.
    if (m_statusItem)
        m_statusItem->setMenu(nullptr);
}

void StatusBarController::setDelegate(StatusBarControllerDelegate *delegate)
{
    QObject *object = dynamic_cast<QObject *>(delegate);
    m_delegateObject = object;
    m_delegate = object ? delegate : nullptr;
}

StatusBarControllerDelegate *StatusBarController::delegate() const
{
    return m_delegateObject ? m_delegate : nullptr;
}

void StatusBarController::setUpStatusItem()
{
    if (m_statusItem || !m_makeTray)
        return;
    m_statusItem = m_makeTray();
    if (!m_statusItem)
        return;

    refreshIcon();
    // The accessibility name of the item; the application's name in every language.
    m_statusItem->setToolTip(QStringLiteral("Velmora"));

    // The tray host opens the attached menu on a right click; it is filled
    // anew each time it opens, so its titles follow the current language.
    // It is refilled on a language change as well, for hosts that read the
    // menu ahead of opening it.
    m_statusMenu = std::make_unique<QMenu>();
    makeStatusMenu(*m_statusMenu);
    connect(
        m_statusMenu.get(), &QMenu::aboutToShow, this, [this] { makeStatusMenu(*m_statusMenu); });
    m_statusItem->setMenu(m_statusMenu.get());
    m_languageObserver = NotificationCenter::defaultCenter().addObserver(
        appLanguageDidChangeName, this, [this](const QVariantMap &) {
            if (m_statusMenu && !m_statusMenu->isVisible())
                makeStatusMenu(*m_statusMenu);
        });

    connect(m_statusItem.get(), &StatusBarTray::clicked, this, &StatusBarController::handleClick);

    // The menu shows Quit's key, so the key works wherever Velmora has the
    // keyboard: in its open menu and in every one of its windows. The
    // menu's own action cannot take it: Qt looks action keys up for widget
    // windows only, and never for the items of a menu while it is open.
    QCoreApplication::instance()->installEventFilter(this);

    if (!m_statusItem->isSystemTrayAvailable())
        qCInfo(velmoraLog("StatusBar"))
            << "No system tray on this desktop: open Velmora with its global shortcut or by "
               "launching it again. The tray icon appears when a tray starts.";
    m_statusItem->show();
}

QRect StatusBarController::statusItemScreenFrame() const
{
    return m_statusItem ? m_statusItem->geometry() : QRect();
}

void StatusBarController::handleClick(StatusBarTray::Click click)
{
    if (click == StatusBarTray::Click::Right) {
        showStatusMenu();
        return;
    }
    if (StatusBarControllerDelegate *target = delegate())
        target->handleToggleCompactPanel();
}

void StatusBarController::showStatusMenu()
{
    if (!m_statusItem || !m_statusMenu)
        return;
    // An XEmbed tray has opened the attached menu before it reports the
    // click; its aboutToShow filled it.
    if (m_statusMenu->isVisible())
        return;
    m_statusItem->openMenu(m_statusMenu.get());
}

void StatusBarController::makeStatusMenu(QMenu &menu)
{
    menu.clear();
    QAction *settings = menu.addAction(localizedText(QStringLiteral("menu_settings")));
    connect(settings, &QAction::triggered, this, &StatusBarController::showSettings);
    menu.addSeparator();
    QAction *quit = menu.addAction(localizedText(QStringLiteral("menu_quit")));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &StatusBarController::quitApp);
}

bool StatusBarController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    // A key press reaches its window first, then the focus object: judge it
    // once, at the window.
    auto *window = qobject_cast<QWindow *>(watched);
    if (!window)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->keyCombination() != quitKey || key->isAutoRepeat())
        return false;
    // A field that takes the key itself (the shortcut recorder while it
    // records) claims it the way it claims any shortcut.
    if (QObject *focus = window->focusObject(); focus && focus != window) {
        QKeyEvent claim(QEvent::ShortcutOverride, key->key(), key->modifiers(), key->text());
        claim.ignore();
        QCoreApplication::sendEvent(focus, &claim);
        if (claim.isAccepted())
            return false;
    }
    if (!delegate())
        return false;
    if (m_statusMenu && m_statusMenu->isVisible())
        m_statusMenu->hide();
    quitApp();
    return true;
}

void StatusBarController::showSettings()
{
    if (StatusBarControllerDelegate *target = delegate())
        target->showSettingsFromStatusMenu();
}

void StatusBarController::quitApp()
{
    // Ends the program at once, without asking.
    if (delegate())
        QCoreApplication::quit();
}

void StatusBarController::shake()
{
    if (!m_statusItem || m_isShaking)
        return;
    if (m_restingIcon.isNull())
        return; // nothing drawn that could move
    if (m_shakeFrames.isEmpty()) {
        for (const qreal offset : statusBarShakeFrameOffsets())
            m_shakeFrames << statusBarIcon(offset, m_iconPaths);
    }
    setShaking(true);
    m_nextShakeFrame = 0;
    showShakeFrame();
    m_shakeTimer.start();
}

void StatusBarController::showShakeFrame()
{
    if (!m_statusItem)
        return;
    if (m_nextShakeFrame >= m_shakeFrames.size()) {
        // Back at its place.
        m_shakeTimer.stop();
        m_statusItem->setIcon(m_restingIcon);
        setShaking(false);
        return;
    }
    m_statusItem->setIcon(m_shakeFrames[m_nextShakeFrame++]);
}

void StatusBarController::setShaking(bool shaking)
{
    if (m_isShaking == shaking)
        return;
    m_isShaking = shaking;
    Q_EMIT isShakingChanged(shaking);
}

void StatusBarController::refreshIcon()
{
    m_restingIcon = statusBarIcon(0.0, m_iconPaths);
    m_shakeFrames.clear();
    if (m_statusItem && !m_isShaking)
        m_statusItem->setIcon(m_restingIcon);
}
