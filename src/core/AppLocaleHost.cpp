#include "AppLocaleHost.h"

#include "Localization.h"

#include <QQmlContext>
#include <QQmlEngine>

AppLocaleHost::AppLocaleHost(QQuickItem *parent)
    : QQuickItem(parent)
    , m_appSetting(&AppSetting::shared())
{
    installLanguageTranslator();
    applyLocale();
    connect(m_appSetting, &AppSetting::languagePreferenceChanged, this,
        &AppLocaleHost::languageDidChange);
}

AppLocaleHost::~AppLocaleHost()
{
    delete m_contentItem.data();
}

void AppLocaleHost::setContentBuilder(ContentBuilder builder)
{
    m_builder = std::move(builder);
    rebuild();
}

void AppLocaleHost::setContent(QQmlComponent *component)
{
    if (m_content == component)
        return;
    m_content = component;
    Q_EMIT contentChanged();
    if (isComponentComplete())
        rebuild();
}

QLocale AppLocaleHost::locale() const
{
    return m_appSetting ? effectiveLocale(m_appSetting->languagePreference()) : effectiveLocale();
}

QQmlEngine *AppLocaleHost::hostingEngine() const
{
    QQmlEngine *engine = qmlEngine(this);
    if (!engine && m_contentItem)
        engine = qmlEngine(m_contentItem);
    return engine;
}

void AppLocaleHost::applyLocale()
{
    // Qt.locale(), the locale-aware number and date methods of the views'
    // script and the controls' `locale` all start from the default locale;
    // the chosen language is the application's, so it is the process's.
    const QLocale chosen = locale();
    if (QLocale() != chosen)
        QLocale::setDefault(chosen);
    if (QQmlEngine *engine = hostingEngine(); engine && engine->uiLanguage() != chosen.bcp47Name())
        engine->setUiLanguage(chosen.bcp47Name());
}

void AppLocaleHost::componentComplete()
{
    QQuickItem::componentComplete();
    applyLocale();
    if (m_content && !m_contentItem)
        rebuild();
}

void AppLocaleHost::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (m_contentItem && !newGeometry.size().isEmpty())
        m_contentItem->setSize(newGeometry.size());
}

void AppLocaleHost::languageDidChange()
{
    installLanguageTranslator();
    applyLocale();
    if (QQmlEngine *engine = hostingEngine())
        engine->retranslate();
    rebuild();
    Q_EMIT localeChanged();
}

void AppLocaleHost::rebuild()
{
    discardContent();
    QQuickItem *item = nullptr;
    if (m_builder)
        item = m_builder();
    else if (m_content)
        item = buildFromComponent();
    adoptContent(item);
    applyLocale(); // a builder's content may bring the first engine
}

void AppLocaleHost::discardContent()
{
    QQuickItem *old = m_contentItem;
    if (!old)
        return;
    m_contentItem = nullptr;
    // The change may come from a control inside the old tree (the language
    // picker); it is deleted once that control's handler has returned.
    old->setVisible(false);
    old->setParentItem(nullptr);
    old->deleteLater();
}

QQuickItem *AppLocaleHost::buildFromComponent()
{
    QQmlContext *context = m_content->creationContext();
    if (!context)
        context = qmlContext(this);
    QObject *object = m_content->create(context);
    if (!object) {
        qWarning().noquote() << "AppLocaleHost: cannot build the content:"
                             << m_content->errorString();
        return nullptr;
    }
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        qWarning() << "AppLocaleHost: the content is not an Item";
        delete object;
    }
    return item;
}

void AppLocaleHost::adoptContent(QQuickItem *item)
{
    m_contentItem = item;
    if (item) {
        item->setParent(this);
        item->setParentItem(this);
        connect(item, &QQuickItem::implicitWidthChanged, this, &AppLocaleHost::updateImplicitSize);
        connect(item, &QQuickItem::implicitHeightChanged, this, &AppLocaleHost::updateImplicitSize);
        connect(item, &QQuickItem::widthChanged, this, &AppLocaleHost::updateImplicitSize);
        connect(item, &QQuickItem::heightChanged, this, &AppLocaleHost::updateImplicitSize);
        updateImplicitSize();
        if (!size().isEmpty())
            item->setSize(size());
    }
    Q_EMIT contentItemChanged();
}

void AppLocaleHost::updateImplicitSize()
{
    if (!m_contentItem)
        return;
    const qreal w = m_contentItem->implicitWidth() > 0 ? m_contentItem->implicitWidth()
                                                       : m_contentItem->width();
    const qreal h = m_contentItem->implicitHeight() > 0 ? m_contentItem->implicitHeight()
                                                        : m_contentItem->height();
    setImplicitSize(w, h);
}
